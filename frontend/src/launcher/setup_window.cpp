/*
 * Runs the first build of the game files while a small SDL and Dear ImGui window follows it.
 * run_setup_window starts the build, opens the window and hands both to show_progress, which polls
 * the build's snapshot once a frame until it reports done. The window is optional: without one the
 * code goes straight on to finish, whose result decides success once the build has started. A quit
 * request comes back as show_progress's return value and is queued again after the window is gone.
 */
#include "frontend/src/launcher/setup_window.h"

#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_services.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <system_error>

namespace {

// Shows the build until it ends; true when a quit request (Ctrl+C, closing the window)
// arrived meanwhile. The build itself cannot be stopped.
bool show_progress(SDL_Window* window, SDL_Renderer* renderer, SetupBuild& build) {
    // Once set it stays set, and the loop goes on drawing: only the end of the build leaves it.
    bool quit = false;
    ImGuiContext* context = ImGui::CreateContext();
    // CreateContext leaves a context that is already current in place, so the new one has to be
    // selected before GetIO.
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    const std::filesystem::path font = launcher_services().font_file;
    std::error_code missing;
    // Checked first because ImGui may assert on a font file it cannot open; the error_code form
    // does not throw. Without a usable file the built-in font serves.
    if (!std::filesystem::is_regular_file(font, missing) ||
        !io.Fonts->AddFontFromFileTTF(font.string().c_str(), 26.0f))
        io.Fonts->AddFontDefault();
    ImGui::StyleColorsDark();
    ImGui::GetStyle().Colors[ImGuiCol_PlotHistogram] = palette::vec(palette::orange);
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);

    for (SetupBuildSnapshot progress = build.snapshot(); !progress.done; progress = build.snapshot()) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT) quit = true;
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImVec2 size = io.DisplaySize;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("##setup", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground);
        const float left = size.x * 0.08f;
        ImGui::SetCursorPos(ImVec2(left, size.y * 0.20f));
        ImGui::TextColored(palette::vec(palette::gold), "Preparing the game from your ROM");
        ImGui::SetCursorPosX(left);
        ImGui::TextColored(palette::vec(palette::muted), "One time only. The game code is generated on this computer;");
        ImGui::SetCursorPosX(left);
        ImGui::TextColored(palette::vec(palette::muted), "nothing is downloaded and your ROM is not changed.");
        ImGui::SetCursorPos(ImVec2(left, size.y * 0.55f));
        ImGui::ProgressBar(progress.fraction, ImVec2(size.x * 0.84f, 0));
        ImGui::SetCursorPosX(left);
        ImGui::TextUnformatted(progress.stage.c_str());
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 8, 12, 30, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
        SDL_Delay(16);   // where vsync does not pace the loop
    }
    // The backends keep their state in the current context and the renderer's textures, so they go
    // before the context, and before the caller destroys the renderer.
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    return quit;
}

} // namespace

bool run_setup_window(Settings& settings, std::string& error) {
    const LauncherServices& services = launcher_services();
    std::unique_ptr<SetupBuild> build = services.make_setup_build ? services.make_setup_build(settings.rom) : nullptr;
    std::string build_error;
    if (!build || !build->start()) {
        error = "The game files could not be prepared.\n\nThe build could not be started.";
        return false;
    }
    SDL_DisplayMode mode{};
    SDL_GetDesktopDisplayMode(0, &mode);
    // 60% of the desktop's height, at most 540: a height of 1080 gives 648, cut to 540, and a
    // width of 960; 720 gives 432 and 768.
    const int h = std::min(mode.h * 6 / 10, 540);
    SDL_Window* window = SDL_CreateWindow("KestruneRecomp - preparing game files", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, h * 16 / 9, h, SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
    // The second try no longer asks for hardware acceleration, so a software renderer will do.
    if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    const bool quit = window && renderer && show_progress(window, renderer, *build);
    // Called after every successful start, even when no window could be made; build_error is used
    // only if it returns false.
    const bool ok = build->finish(build_error);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // The quit is the caller's to act on once the build has ended.
    if (quit) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    }
    if (!ok) error = "The game files could not be prepared.\n\n" + build_error;
    return ok;
}
