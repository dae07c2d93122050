/*
 * Implements the editor's operations on its own table_, mostly by forwarding to free functions of
 * the same or similar names.
 */
#include "frontend/src/launcher/binding_table_editor.h"

std::vector<BindingEditor::Control> BindingTableEditor::controls() const {
    std::vector<Control> list;
    for (const N64Control& control : n64_control_labels()) list.push_back({control.id, control.label});
    return list;
}

// The leading :: is needed: without it the name would find this member and call itself.
std::string BindingTableEditor::game_action_label(const std::string& id) const { return ::game_action_label(id); }

std::string BindingTableEditor::keyboard_binding_text(const std::string& id) const {
    return ::keyboard_binding_text(table_, id);
}

std::string BindingTableEditor::gamepad_binding_label(const std::string& id) const {
    return ::gamepad_binding_label(table_, id);
}

// Assigning a one-element list replaces what the control had, so earlier keys do not stay bound
// beside the new one.
void BindingTableEditor::bind_key(const std::string& id, SDL_Scancode key) { table_.keys[id] = {key}; }

void BindingTableEditor::bind_gamepad_input(const std::string& id, const std::string& input_name) {
    table_.pads[id] = {input_name};
}

void BindingTableEditor::load_from(const std::map<std::string, std::string>& settings_keys) {
    // Starting from the defaults keeps earlier unsaved edits from surviving a load.
    table_ = default_bindings();
    load_bindings(table_, settings_keys);
}

void BindingTableEditor::store_into(std::map<std::string, std::string>& settings_keys) const {
    store_bindings(table_, settings_keys);
}

std::string BindingTableEditor::pressed_gamepad_input_name(SDL_GameController* pad) const {
    return ::pressed_gamepad_input_name(pad);
}
