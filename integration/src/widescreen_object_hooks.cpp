// The hooks that tell which sprite call and which object the game is drawing.
#include "guestos/src/rdram.h"
#include "integration/src/widescreen_game_memory.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_settings.h"

namespace {

// Object-drawing routines by entry address.
constexpr uint32_t kScreenSpaceDrawSite = 0x8006243Cu;  // always screen space (HUD)
constexpr uint32_t kFlaggedObjectDrawSite = 0x8005FFACu; // screen space when the object says so

constexpr uint32_t kObjectModeWordPointer = 44; // object offset of the mode word's address
constexpr uint16_t kModeScreenSpace = 0x400;

// The object's mode word marks screen space. The object address comes from a register and
// the word's address from guest memory: an address outside the game's RDRAM reads as
// world space.
bool object_marked_screen_space(const uint8_t* rdram, uint32_t object) {
    const uint32_t pointer_address = object + kObjectModeWordPointer;
    if (!guest_record_in_rdram(pointer_address, 4)) return false;
    const uint32_t mode_address = guestos::load_u32(rdram, pointer_address);
    if (!guest_record_in_rdram(mode_address, 2)) return false;
    return (guestos::load_u16(rdram, mode_address) & kModeScreenSpace) != 0;
}

} // namespace

extern "C" void kestrune_ws_caller(uint32_t call_site) { widescreen_hook_state().currentCaller = call_site; }

extern "C" bool kestrune_ws_object(uint8_t* rdram, uint64_t object_register, uint32_t site) {
    if (!widescreen_enabled()) return false;
    WidescreenHookState& state = widescreen_hook_state();
    const uint32_t object = static_cast<uint32_t>(object_register);
    state.currentObject = object;
    state.objectUnculled = false;
    bool screen_space = false;
    if (site == kScreenSpaceDrawSite) {
        screen_space = true;
    } else if (site == kFlaggedObjectDrawSite) {
        screen_space = object_marked_screen_space(rdram, object);
    }
    state.objectScreenSpace = screen_space;
    return screen_space;
}
