/*
 * Turns a guest address into the name the recompiler configuration uses for the function there.
 * guest_function_name tries the two replaced routines first, then the library map, and finally
 * makes a name from the address itself, so it has an answer for any address. The map is built once
 * from the constant table during static initialisation and is only read afterwards.
 */
#include "gamemodule/function_names.h"

#include <cstdio>

namespace gamemodule {

namespace {

struct NamedAddress {
    uint32_t address;
    // Points to a string literal, which lives as long as the program, so the map can keep the bare
    // pointer.
    const char* name;
};

// The game's copies of the console OS library, by address.
constexpr NamedAddress libultra_entries[] = {
    {0x80068D60u, "osInvalDCache"},
    {0x80068E10u, "osPiStartDma"},
    {0x80068F20u, "osRecvMesg"},
    {0x80069060u, "osCreateMesgQueue"},
    {0x80069090u, "osAiSetFrequency"},
    {0x80069310u, "osVirtualToPhysical"},
    {0x80069390u, "osAiSetNextBuffer"},
    {0x80069440u, "osAiGetLength"},
    {0x8006A620u, "osInitialize"},
    {0x8006A8C0u, "osCreateThread"},
    {0x8006AA10u, "osStartThread"},
    {0x8006AB60u, "osSetThreadPri"},
    {0x8006AC40u, "osSetEventMesg"},
    {0x8006ACB0u, "osViSetEvent"},
    {0x8006AD20u, "osSpTaskYield"},
    {0x8006AD40u, "osSpTaskYielded"},
    {0x8006ADC0u, "osWritebackDCacheAll"},
    {0x8006AF0Cu, "osSpTaskLoad"},
    {0x8006B06Cu, "osSpTaskStartGo"},
    {0x8006B0F0u, "osViSetMode"},
    {0x8006B160u, "osViSetSpecialFeatures"},
    {0x8006B320u, "osViBlack"},
    {0x8006B390u, "osViSwapBuffer"},
    {0x8006B420u, "osSetIntMask"},
    {0x8006B4C0u, "osCreateViManager"},
    {0x8006B648u, "viMgrMain"},
    {0x8006B820u, "osCreatePiManager"},
    {0x8006B9B0u, "osWritebackDCache"},
    {0x8006BA30u, "osGetTime"},
    {0x8006BAC0u, "osContStartReadData"},
    {0x8006BB84u, "osContGetReadData"},
    {0x8006BC2Cu, "__osPackReadData"},
    {0x8006BD20u, "osContInit"},
    {0x8006BF18u, "__osContGetInitData"},
    {0x8006BFE8u, "__osPackRequestData"},
    {0x8006EA80u, "osJamMesg"},
    {0x8006EBD0u, "osPiGetCmdQueue"},
    {0x8006EC00u, "osSendMesg"},
    {0x8006ED50u, "__osDisableInt"},
    {0x8006ED70u, "__osRestoreInt"},
    {0x8006ED90u, "__osDequeueThread"},
    {0x8006EDD0u, "__osException"},
    {0x8006F304u, "send_mesg"},
    {0x8006F3ECu, "__osEnqueueAndYield"},
    {0x8006F4ECu, "__osEnqueueThread"},
    {0x8006F534u, "__osPopThread"},
    {0x8006F544u, "__osDispatchThread"},
    {0x8006F6D0u, "__osViInit"},
    {0x8006F830u, "__osProbeTLB"},
    {0x8006F8F0u, "__osAiDeviceBusy"},
    {0x80072BF0u, "__osSetSR"},
    {0x80072C00u, "__osGetSR"},
    {0x80072C10u, "__osSetFpcCsr"},
    {0x80072C20u, "__osSiRawReadIo"},
    {0x80072C70u, "__osSiRawWriteIo"},
    {0x80072CC0u, "osInvalICache"},
    {0x80072D40u, "osUnmapTLBAll"},
    {0x80072DA0u, "__osPiRawReadIo"},
    {0x80073710u, "__osSpSetStatus"},
    {0x80073720u, "__osSpGetStatus"},
    {0x80073A40u, "__osSpSetPc"},
    {0x80073A80u, "__osSpRawStartDma"},
    {0x80073B10u, "__osSpDeviceBusy"},
    {0x80073B40u, "__osTimerServicesInit"},
    {0x80073BCCu, "__osTimerInterrupt"},
    {0x80073D44u, "__osSetTimerIntr"},
    {0x80073DB8u, "__osInsertTimer"},
    {0x80073F40u, "osGetThreadPri"},
    {0x80073F60u, "__osViGetCurrentContext"},
    {0x80073F70u, "__osViSwapContext"},
    {0x800742D0u, "osGetCount"},
    {0x800742E0u, "__osPiCreateAccessQueue"},
    {0x80074330u, "__osPiGetAccess"},
    {0x80074374u, "__osPiRelAccess"},
    {0x80074480u, "__osPiRawStartDma"},
    {0x80074560u, "__osDevMgrMain"},
    {0x80074910u, "__osSiCreateAccessQueue"},
    {0x80074960u, "__osSiGetAccess"},
    {0x800749A4u, "__osSiRelAccess"},
    {0x800749D0u, "__osSiRawStartDma"},
    {0x80074A80u, "osSetTimer"},
    {0x80076020u, "osDestroyThread"},
    {0x80077B70u, "__osSiDeviceBusy"},
    {0x80077C90u, "__osSetCompare"},
};

// The map does the sorting, so lookups do not depend on the order of the table's rows.
std::map<uint32_t, const char*> make_libultra_names() {
    std::map<uint32_t, const char*> names;
    for (const NamedAddress& e : libultra_entries) names.emplace(e.address, e.name);  // first name wins
    return names;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage. It is filled at run
// time before main, so initialisers of globals in other source files must not count on it.
const std::map<uint32_t, const char*> libultra_function_names = make_libultra_names();

std::string guest_function_name(uint32_t address) {
    // hooks_text in hook_table.cpp writes these two names literally into its ignored list, so a
    // change of spelling has to be made in both places.
    if (address == main_context_restore_address) return "main_context_restore";
    if (address == main_stack_enter_address) return "main_stack_enter";
    // Only a routine's exact start matches: 0x80068D60 gives "osInvalDCache", while 0x80068D64,
    // inside it, gives "func_80068D64".
    auto it = libultra_function_names.find(address);
    if (it != libultra_function_names.end()) return it->second;
    // The longest result is 5 characters of prefix, 8 digits and the terminator, 14 bytes in all.
    char text[16];
    std::snprintf(text, sizeof text, "func_%08X", address);
    return text;
}

}  // namespace gamemodule
