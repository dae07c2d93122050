/*
 * Sorts routine names into three kinds: those replaced by an export, those internal to the console
 * library, and everything else. libultra_kind looks the name up in a hash map that table() builds
 * on the first call and hands out by const reference afterwards. The map is the only state, and
 * nothing changes it once it is built.
 */
#include "kit/guestrecomp/src/libultra_names.h"

#include <string_view>
#include <unordered_map>

namespace guestrecomp {

namespace {

// The keys are views, not copies. They stay valid because each points into a string literal, which
// lives as long as the program; a key taken from a temporary string would dangle.
const std::unordered_map<std::string_view, LibultraKind>& table() {
    static const std::unordered_map<std::string_view, LibultraKind> t = [] {
        std::unordered_map<std::string_view, LibultraKind> m;
        // A name added here also needs a matching `<name>_recomp` export, since calls to it are
        // redirected there.
        for (std::string_view n : {
                 "osInvalDCache", "osPiStartDma", "osRecvMesg", "osCreateMesgQueue", "osAiSetFrequency",
                 "osVirtualToPhysical", "osAiSetNextBuffer", "osAiGetLength", "osInitialize",
                 "osCreateThread", "osStartThread", "osSetThreadPri", "osSetEventMesg", "osViSetEvent",
                 "osSpTaskYield", "osSpTaskYielded", "osWritebackDCacheAll", "osSpTaskLoad",
                 "osSpTaskStartGo", "osViSetMode", "osViSetSpecialFeatures", "osViBlack",
                 "osViSwapBuffer", "osSetIntMask", "osCreateViManager", "osCreatePiManager",
                 "osWritebackDCache", "osGetTime", "osContStartReadData", "osContGetReadData",
                 "osContInit", "osJamMesg", "osSendMesg", "__osDisableInt", "__osRestoreInt",
                 "__osEnqueueAndYield", "__osEnqueueThread", "__osPopThread", "__osSetFpcCsr",
                 "osInvalICache", "__osSpSetPc", "osGetThreadPri", "osGetCount", "__osPiRawStartDma",
                 "__osSiGetAccess", "__osSiRelAccess", "__osSiRawStartDma", "osSetTimer",
                 "osDestroyThread"})
            m.emplace(n, LibultraKind::Shim);
        // emplace keeps an existing entry, so a name placed in both lists would stay Shim.
        for (std::string_view n : {
                 "viMgrMain", "__osPackReadData", "__osContGetInitData", "__osPackRequestData",
                 "osPiGetCmdQueue", "__osDequeueThread", "__osException", "send_mesg",
                 "__osDispatchThread", "__osViInit", "__osProbeTLB", "__osAiDeviceBusy", "__osSetSR",
                 "__osGetSR", "__osSiRawReadIo", "__osSiRawWriteIo", "osUnmapTLBAll", "__osPiRawReadIo",
                 "__osSpSetStatus", "__osSpGetStatus", "__osSpRawStartDma", "__osSpDeviceBusy",
                 "__osTimerServicesInit", "__osTimerInterrupt", "__osSetTimerIntr", "__osInsertTimer",
                 "__osViGetCurrentContext", "__osViSwapContext", "__osPiCreateAccessQueue",
                 "__osPiGetAccess", "__osPiRelAccess", "__osDevMgrMain", "__osSiCreateAccessQueue",
                 "__osSiDeviceBusy", "__osSetCompare"})
            m.emplace(n, LibultraKind::Internal);
        return m;
    }();
    return t;
}

}  // namespace

// Matches the whole name, case included: "osSendMesg" gives Shim, "send_mesg" gives Internal, and
// a name in neither list, such as an empty one, gives None.
LibultraKind libultra_kind(const std::string& name) {
    auto it = table().find(name);
    return it == table().end() ? LibultraKind::None : it->second;
}

}  // namespace guestrecomp
