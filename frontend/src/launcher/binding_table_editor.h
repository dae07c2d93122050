// The CONTROLS page's binding editor over the front end's binding table.
#pragma once

#include "frontend/src/input/input_bindings.h"
#include "frontend/src/launcher/launcher_services.h"

// Owns one BindingTable that starts with the defaults. Edits change only this table until
// store_into writes it to a settings map; load_from and reset_to_defaults replace its contents.
class BindingTableEditor : public BindingEditor {
public:
    BindingTableEditor() : table_(default_bindings()) {}
    std::vector<Control> controls() const override;
    std::string game_action_label(const std::string& id) const override;
    std::string keyboard_binding_text(const std::string& id) const override;
    std::string gamepad_binding_label(const std::string& id) const override;
    void bind_key(const std::string& id, SDL_Scancode key) override;
    void bind_gamepad_input(const std::string& id, const std::string& input_name) override;
    // A reference into table_, so writing through it edits the table directly; a reset or load
    // changes the value it shows.
    int& deadzone() override { return table_.deadzone; }
    void reset_to_defaults() override { table_ = default_bindings(); }
    void load_from(const std::map<std::string, std::string>& settings_keys) override;
    void store_into(std::map<std::string, std::string>& settings_keys) const override;
    std::string pressed_gamepad_input_name(SDL_GameController* pad) const override;

    // Shows later edits too, and is valid only while the editor exists.
    const BindingTable& table() const { return table_; }

private:
    BindingTable table_;
};
