// The synthetic game module: hand-written guest functions that follow the recompiled
// calling convention and reach the program only through its exported interface.
// Guest addresses of its functions and data, shared with the tests.
#pragma once

#include <cstdint>

namespace synthetic_game {

// Section 0 (vram 0x80001000): small functions.
constexpr uint32_t kSection0 = 0x80001000u;
constexpr uint32_t kAddArgs = 0x80001000u;       // r2 = r4 + r5
constexpr uint32_t kIndirectCall = 0x80001010u;  // calls the function at r4 with r4 = r5, r5 = r6; keeps its r2
constexpr uint32_t kToPhysical = 0x80001020u;    // r2 = osVirtualToPhysical(r4)
constexpr uint32_t kStoreMarker = 0x80001030u;   // guest word kMarkerWord = r4

// Section 1 (vram 0x80100000): one function at the section start.
constexpr uint32_t kSection1 = 0x80100000u;
constexpr uint32_t kSection1First = 0x80100000u; // guest word kMarkerWord = r4 + 1

constexpr uint32_t kMarkerWord = 0x80010000u;

// Section 2 (vram 0x80002000): scheduler scenarios. The test's thread plays the Game
// Start Thread and calls kBoot with the scenario number in r4; kBoot starts the idle
// thread (id 1, priority 1), which starts the scenario's main thread (id 2, priority 10)
// and then idles in pause_self. A scenario ends by raising kDoneWord.
constexpr uint32_t kSection2 = 0x80002000u;
constexpr uint32_t kBoot = 0x80002000u;

enum Scenario : uint32_t {
    kEqualPriority = 1,      // equal priority never switches
    kHigherPriority = 2,     // a higher priority switches at once
    kNewestFirst = 3,        // newest first among equals
    kJamOrder = 4,           // send, send, jam; full and empty queues; null receive
    kRequeue = 5,            // external messages to a full queue (the test posts them)
    kSelfDestroyByZero = 6,  // a thread destroys itself with argument 0
    kSelfDestroyByAddress = 7, // ... with its own address
    kDestroyWaiter = 8,      // destroying a thread in the middle of a wait list
    kNoThreadsLeft = 9,      // the only thread returns (no idle thread)
    kSafePointDelivery = 10, // a posted message arrives at a safe point (the test posts it)
    kSafePointInterruptsOff = 11, // safe points with interrupts disabled never deliver
    kRspTaskEvents = 20,     // a graphics task, then an audio task; traces the SP and DP messages
    kViMessages = 21,        // counts VI messages (retrace count 1) in kViCountWord until kGoWord
    kTimerMessages = 22,     // a 20 ms timer set after a 400 ms one, then a 10 ms periodic timer
};

// Guest data of the scenarios.
constexpr uint32_t kDoneWord = 0x8002FFF0u;  // 1 when the scenario has finished
constexpr uint32_t kReadyWord = 0x8002FFF4u; // 1 when the guest waits for the test
constexpr uint32_t kGoWord = 0x8002FFF8u;    // set by the test to let the guest go on
constexpr uint32_t kTraceWord = 0x80030000u; // entry count, then the entries
constexpr uint32_t kViCountWord = 0x8002FFE0u; // VI messages received so far (kViMessages)
constexpr uint32_t kTraceNumberTag = 0x6E756D20u; // "num ": the next entry is a number

constexpr uint32_t thread_record(uint32_t index) { return 0x80050000u + index * 0x200u; }
constexpr uint32_t queue_record(uint32_t index) { return 0x80040000u + index * 0x40u; }
constexpr uint32_t stack_top(uint32_t index) { return 0x80400000u + (index + 1) * 0x10000u; }

// Records of the event scenarios.
constexpr uint32_t kGfxTaskRecord = 0x80060000u;   // OSTask, type 1
constexpr uint32_t kAudioTaskRecord = 0x80060040u; // OSTask, type 2
constexpr uint32_t kGfxDisplayList = 0x80123450u;  // the graphics task's data pointer
constexpr uint32_t timer_record(uint32_t index) { return 0x80061000u + index * 0x20u; }
constexpr uint32_t kCountsPerMs = 46875;

constexpr uint32_t kIdleThread = thread_record(1);
constexpr uint32_t kMainThread = thread_record(2);

} // namespace synthetic_game
