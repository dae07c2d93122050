// The renderer context that the runtime's Gfx Thread drives: it makes the renderer from the
// run options, hands every graphics task of the game to it (with the display-list dumps and
// race checks on the way), turns every retrace into a screen update or a counted skip, and
// writes the periodic lines that the outside launcher and the developers read in the log.
// Every slot runs on the Gfx Thread.
#pragma once

#include "guestos/src/renderer_context.h"
#include "integration/src/context/game_mode_report.h"
#include "integration/src/context/ro64_context_services.h"
#include "integration/src/display_lists/display_list_ranges.h"
#include "ro64/render/application.h"
#include "ro64/tools/editor/application_game_editor.h"

#include <cstdint>
#include <memory>
#include <vector>

class RO64Context final : public guestos::renderer::RendererContext {
public:
    // Makes and sets up the renderer; a failed set-up is reported by get_setup_result.
    RO64Context(uint8_t* rdram, guestos::WindowHandle window, const RO64ContextServices& services);
    ~RO64Context() override;

    bool valid() override { return setupResult_ == guestos::renderer::RendererSetupResult::Success; }
    guestos::renderer::RendererSetupResult get_setup_result() const override { return setupResult_; }
    guestos::renderer::GraphicsApi get_chosen_api() const override { return guestos::renderer::GraphicsApi::Vulkan; }
    bool update_config(const guestos::renderer::GraphicsConfig&, const guestos::renderer::GraphicsConfig&) override {
        return true;
    }
    void reserved() override {}
    void send_dl(const guestos::renderer::TaskRecordCopy* task) override;
    bool finish_dl(bool wait) override;
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override { return 60; }
    float get_resolution_scale() const override { return 1.0f; }

    RO64::Application& application() { return *application_; }
    uint32_t presentSkips() const { return presentSkips_; }
    uint32_t raceListCount() const { return raceListCount_; }

private:
    void writeDueDump(uint32_t taskData, uint32_t listAddress, uint32_t drawnList);
    void checkRaces();
    void takeVideoSettings();
    void switchWidescreen();
    bool presentationBehind();
    void reportGameMode();
    void reportProgress();

    RO64ContextServices services_;
    uint8_t* rdram_;
    guestos::renderer::RendererSetupResult setupResult_ = guestos::renderer::RendererSetupResult::Success;
    uint8_t dmem_[4096] = {};
    uint8_t imem_[4096] = {};
    uint8_t romHeader_[64] = {};
    uint32_t dpcRegisters_[8] = {};
    // Before the application: the State points at it until the application is gone.
    std::unique_ptr<RO64::ApplicationGameEditor> gameEditor_;
    std::unique_ptr<RO64::Application> application_;
    uint32_t displayListCount_ = 0;
    uint32_t viCount_ = 0;
    GameModeReport modeReport_;
    std::vector<DisplayListRange> raceRanges_;
    uint32_t raceListCount_ = 0;
    uint32_t presentSkips_ = 0;
    int64_t displayListMicros_ = 0;
    int64_t presentMicros_ = 0;
};

// The renderer callback group's factory: a context on the program's own services. It never
// fails by returning null; the flag byte is not used.
void create_ro64_context(std::unique_ptr<guestos::renderer::RendererContext>& out, uint8_t* rdram,
                         guestos::WindowHandle window, bool developer_mode);

// The interrupt callback: the runtime raises its interrupts itself, so the renderer's MI
// interrupt bits are only cleared.
void ro64_check_interrupts();
