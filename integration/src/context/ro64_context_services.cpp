/*
 * Connects the renderer context to the running program by filling one record with functions and
 * with pointers to process-wide options and change flags. The context keeps its own copy of the
 * record, but the pointers still lead to the shared objects, so a flag raised elsewhere is seen at
 * a later retrace.
 */
#include "integration/src/context/ro64_context_services.h"

#include "frontend/src/input/poll_counters.h"
#include "frontend/src/startup/dump_requests.h"
#include "frontend/src/startup/frontend_flags.h"
#include "guestos/src/events.h"
#include "integration/src/menu/ingame_menu.h"
#include "platform/guest_memory.h"
#include "runtime/src/guest_process.h"
#include "runtime/src/rom_image.h"

RO64ContextServices program_context_services() {
    RO64ContextServices services;
    services.viRegisters = guestos::get_vi_registers;
    services.rom = runtime::get_rom;
    services.liveProcesses = runtime::live_process_count;
    services.peakProcesses = runtime::peak_process_count;
    services.pollCount = current_poll_count;
    services.takeDueDisplayListDump = [] { return take_due_dl_dump(); };
    services.menuOpen = ingame_menu_open;
    services.menuRenderDevice = set_menu_render_device;
    services.options = &run_options;
    services.videoSettingsChanged = &video_settings_changed;
    services.widescreenChanged = &widescreen_changed;
    // send_dl compares this size with the end of the widescreen list area to decide whether a
    // rewrite has room.
    services.rdramSize = platform::kGuestMemoryCommit;
    return services;
}
