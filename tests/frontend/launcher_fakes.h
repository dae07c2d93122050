// Stand-ins for the parts the launcher pages use: a small binding table, a few cheat
// rows and two display adapters.
#pragma once

#include "frontend/src/launcher/launcher_services.h"

#include <SDL2/SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class FakeBindingEditor : public BindingEditor {
public:
    FakeBindingEditor() { reset_to_defaults(); }
    std::vector<Control> controls() const override {
        return {{"SU", "Stick up"}, {"SD", "Stick down"}, {"CD", "C-Down"}, {"CR", "C-Right"}, {"A", "A"},
                {"START", "Start"}, {"B", "B"},           {"Z", "Z"}};
    }
    std::string game_action_label(const std::string& id) const override {
        if (id == "CD") return "Shoot / Jump / Block";
        if (id == "CR") return "Pass / Steal";
        if (id == "A") return "Turbo";
        if (id == "START") return "Start / Menus";
        return id[0] == 'S' && id != "START" ? "Move" : "";
    }
    std::string keyboard_binding_text(const std::string& id) const override {
        std::string text;
        auto found = keys.find(id);
        if (found == keys.end()) return text;
        for (SDL_Scancode key : found->second) text += (text.empty() ? "" : ",") + std::string(SDL_GetScancodeName(key));
        return text;
    }
    std::string gamepad_binding_label(const std::string& id) const override {
        auto found = pads.find(id);
        if (found == pads.end() || found->second.empty()) return "-";
        std::string text;
        for (const std::string& name : found->second) text += (text.empty() ? "" : ", ") + name;
        return text;
    }
    void bind_key(const std::string& id, SDL_Scancode key) override { keys[id] = {key}; }
    void bind_gamepad_input(const std::string& id, const std::string& name) override { pads[id] = {name}; }
    int& deadzone() override { return dead; }
    void reset_to_defaults() override {
        keys = {{"SU", {SDL_SCANCODE_UP}}, {"SD", {SDL_SCANCODE_DOWN}}, {"CD", {SDL_SCANCODE_S}},
                {"CR", {SDL_SCANCODE_D}},  {"A", {SDL_SCANCODE_X, SDL_SCANCODE_SPACE}}, {"START", {SDL_SCANCODE_RETURN}},
                {"B", {SDL_SCANCODE_C}},   {"Z", {SDL_SCANCODE_Z}}};
        pads = {{"SU", {"-lefty"}}, {"SD", {"+lefty"}}, {"CD", {"a", "+righty"}}, {"CR", {"b", "+rightx"}},
                {"A", {"rightshoulder"}}, {"START", {"start"}}, {"B", {"x"}}, {"Z", {"back", "+lefttrigger"}}};
        dead = 15;
    }
    void load_from(const std::map<std::string, std::string>& map) override {
        reset_to_defaults();
        for (const Control& control : controls()) {
            auto key = map.find("key." + control.id);
            if (key != map.end()) {
                keys[control.id].clear();
                const SDL_Scancode code = SDL_GetScancodeFromName(key->second.c_str());
                if (code != SDL_SCANCODE_UNKNOWN) keys[control.id].push_back(code);
            }
            auto pad = map.find("pad." + control.id);
            if (pad != map.end()) pads[control.id] = {pad->second};
        }
        auto found = map.find("deadzone");
        if (found != map.end()) dead = std::atoi(found->second.c_str());
    }
    void store_into(std::map<std::string, std::string>& map) const override {
        for (const Control& control : controls()) {
            map["key." + control.id] = keyboard_binding_text(control.id);
            auto pad = pads.find(control.id);
            map["pad." + control.id] = pad == pads.end() || pad->second.empty() ? "" : pad->second.front();
        }
        map["deadzone"] = std::to_string(dead);
    }
    std::string pressed_gamepad_input_name(SDL_GameController* pad) const override {
        if (!pad) return "";
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)))
                return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b));
        return "";
    }

    std::map<std::string, std::vector<SDL_Scancode>> keys;
    std::map<std::string, std::vector<std::string>> pads;
    int dead = 15;
};

inline std::vector<CheatPageRow> fake_cheat_rows() {
    return {
        {"unlimited_turbo", "Unlimited Turbo", "Turbo meter never drains", 0, 0, "Matchup code 461", true,
         "measured: meter stays full under held turbo"},
        {"hyper_speed", "Hyper Speed", "Players run faster", 0, 0, "Matchup code 552", true, "effect not yet measured"},
        {"max_speed", "Maximum Speed", "Speed attribute at maximum", 0, 0, "Matchup code 284", false,
         "in this ROM only the tip-off announcement reads its flag"},
        {"big_head", "Big Head Mode", "Player 1 has a big head", 0, 1, "Hold Up + Pass + Turbo", true, "measured"},
        {"huge_head", "Huge Head Mode", "Player 1 has a huge head", 0, 1, "Up, Up, Pass, Turbo", true, "measured"},
        {"no_music", "No Music", "Music off during the match", 0, 2, "Matchup code 048", true, "measured"},
        {"always_on_fire", "Always On Fire (player 1)", "Player 1 stays on fire all match", 1, 0, "", true,
         "measured; holds the game's own 3-basket streak"},
    };
}

// The defaults with the fakes, the build's font, and no network or browser.
inline LauncherServices fake_launcher_services(const std::filesystem::path& font_file) {
    LauncherServices services = default_launcher_services();
    services.make_binding_editor = [] { return std::make_unique<FakeBindingEditor>(); };
    services.cheat_rows = fake_cheat_rows;
    services.display_adapters = [] { return std::vector<std::string>{"llvmpipe (LLVM 15.0.6, 256 bits)", "Test GPU"}; };
    services.open_url = [](const std::string&) {};
    services.pick_rom_file = [] { return std::optional<std::filesystem::path>{}; };
    services.font_file = font_file;
    return services;
}
