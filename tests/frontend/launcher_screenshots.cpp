// Draws the launcher's home screen, each of its pages and each in-game menu section into
// PNG files: launcher_screenshots OUTPUT_FOLDER [WIDTH HEIGHT].
#include "frontend/src/launcher/launcher.h"
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/menu/ingame_menu_pages.h"
#include "gamemodule/updater/update_status.h"
#include "launcher_fakes.h"
#include "temp_folder.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Writes what the renderer has drawn so far to a PNG file and returns false if reading or writing
// fails. It has to be called before the frame is presented, or while the frame is known to be
// still there.
bool save_png(SDL_Renderer* renderer, const std::filesystem::path& file) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
    // On a little-endian machine ABGR8888 lies in memory as red, green, blue, alpha, the byte
    // order that the PNG writer expects for four channels.
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4) != 0) {
        std::fprintf(stderr, "read pixels: %s\n", SDL_GetError());
        return false;
    }
    // Alpha is every fourth byte, starting at 3. Setting it to 255 keeps leftover blending values
    // from making parts of the picture transparent.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return stbi_write_png(file.string().c_str(), w, h, 4, pixels.data(), w * 4) != 0;
}

// Draws a few frames so that focus and popups settle, then keeps the last one on screen.
void settle(LauncherRun& run, int frames = 4) {
    for (int i = 0; i < frames; ++i) launcher_pass_uncapped(run);
}

} // namespace

// Returns 2 for missing arguments and 1 if SDL or the launcher window fails or a picture could not
// be saved. A failed picture only clears ok, so the remaining ones are still drawn.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // The launcher saves its settings when it closes: into a scratch data folder, never
    // into the program's folder, where every other test program would find them.
    const TempFolder data;
    setenv("YARROWGATE_DATA", data.path.c_str(), 1);
    // The size counts only when both numbers are given; a width alone is ignored.
    const int width = argc >= 4 ? std::atoi(argv[2]) : 1600;
    const int height = argc >= 4 ? std::atoi(argv[3]) : 900;
    // The hint has to be set before a renderer is created. Software drawing needs no graphics
    // card.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    set_launcher_services(fake_launcher_services(KESTRUNE_UI_FONT_FILE));

    Settings settings;
    // The update check is off here and in the options below, so the update pictures show only the
    // status stored by hand.
    settings.other_keys["update_check"] = "0";
    settings.rom = KESTRUNE_DEMO_ROM_FILE;
    LauncherOptions options;
    options.width = width;
    options.height = height;
    options.start_update_check = false;
    options.read_script = false;
    LauncherRunPtr run = open_launcher(settings, options);
    if (!run) {
        std::fprintf(stderr, "no launcher window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Renderer* renderer = launcher_renderer(*run);
    LauncherUiState& state = launcher_ui_state(*run);
    bool ok = true;
    SDL_WarpMouseInWindow(state.window, 2, 2);   // no hover highlight in the pictures
    settle(*run);
    ok &= save_png(renderer, out / "launcher_home.png");
    // Pages are numbered from 1 here, so the empty first name just fills index 0.
    const char* names[] = {"", "graphics", "controls", "cheats", "audio", "game_files", "about"};
    for (int page = 1; page <= 6; ++page) {
        state.page = page;
        state.page_focus_request = true;
        settle(*run);
        ok &= save_png(renderer, out / ("launcher_" + std::string(names[page]) + ".png"));
    }
    // A release found by the update check: the home screen's update tile and the UPDATE page.
    UpdateStatus found;
    found.state = UpdateStateAvailable;
    found.latest = "v0.2.0";
    found.asset_name = "KestruneRecomp-linux-x64-v0.2.0.zip";
    found.asset_size = 48234496;
    found.notes = "- Smoother frame pacing on 120 Hz displays\n- Controller hot-plug fixes";
    store_update_status(found);
    state.page = PageHome;
    state.selected = 8;
    settle(*run);
    ok &= save_png(renderer, out / "launcher_home_update.png");
    state.page = PageUpdate;
    state.focus_request = true;
    settle(*run);
    ok &= save_png(renderer, out / "launcher_update.png");
    // The made-up release is cleared again so that nothing drawn later shows it.
    store_update_status(UpdateStatus{});
    state.page = PageHome;
    settle(*run, 1);
    // The launcher is closed before the menu gets its own window and ImGui context; renderer and
    // state are not used after this.
    close_launcher(std::move(run));

    // The in-game menu over a plain frame, drawn as the glue does.
    SDL_Window* window = SDL_CreateWindow("menu", 0, 0, width, height, 0);
    SDL_Renderer* menu_renderer = SDL_CreateRenderer(window, -1, 0);
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    menu_reset_state();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(menu_renderer);
    Settings menu_settings = settings;
    menu_reset_bindings(menu_settings);
    const char* sections[] = {"resume", "graphics", "controls", "audio", "cheats", "about"};
    for (int s = 0; s < 6; ++s) {
        // Section 0 is drawn just as the reset leaves the menu, without being selected.
        if (s) menu_select_section(s);
        for (int frame = 0; frame < 4; ++frame) {
            // A true result means that the fonts have to be uploaded again, which must happen
            // before the new frame starts using them.
            if (menu_prepare_frame(static_cast<float>(width), static_cast<float>(height))) {
                upload_ui_fonts();
            }
            ImGui_ImplSDLRenderer_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            // The SDL backend's NewFrame writes its own display size, so this one has to come
            // after it and before ImGui::NewFrame reads it.
            ImGui::GetIO().DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
            ImGui::NewFrame();
            menu_draw(static_cast<float>(width), static_cast<float>(height), menu_settings);
            ImGui::Render();
            SDL_SetRenderDrawColor(menu_renderer, 40, 90, 50, 255);
            SDL_RenderClear(menu_renderer);
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
            // Only the fourth frame is saved, once the layout has settled. It is read before the
            // present call, because SDL does not keep the back buffer's contents after that.
            if (frame == 3) ok &= save_png(menu_renderer, out / ("menu_" + std::string(sections[s]) + ".png"));
            SDL_RenderPresent(menu_renderer);
        }
    }
    // The backends keep their data in the ImGui context, so they are shut down before it is
    // destroyed, and SDL goes last.
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    SDL_Quit();
    std::printf("screenshots in %s\n", out.string().c_str());
    return ok ? 0 : 1;
}
