// Guest functions written by hand as the recompiler would emit them: each takes the
// RDRAM base and the register record, reads its arguments from r4 on, and calls the
// program's exports by name with arguments in r4 to r7 and on its guest stack.
#include "tests/support/synthetic_game/synthetic_game.h"

#include <cstring>
#include <initializer_list>

#include <kestrune/game_module_api.h>
#include <kestrune/recomp.h>

#include "runtime/src/guest_interface.h"

namespace {

using namespace synthetic_game;

constexpr uint32_t kNoBlock = 0;
constexpr uint32_t kBlock = 1;
constexpr uint32_t kNoFrame = 0; // as the frame of a receive that keeps no message

// Guest registers are 64 bits wide and hold 32-bit values sign-extended: 0x80300000 becomes
// 0xFFFFFFFF80300000.
uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// The mask drops the segment bits, so 0x80001234 and 0xA0001234 both reach offset 0x1234. Words
// are kept in host byte order, and memcpy avoids any alignment or aliasing demand.
uint32_t mem_r32(const uint8_t* rdram, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, rdram + (address & 0x1FFFFFFFu), 4);
    return v;
}

void mem_w32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + (address & 0x1FFFFFFFu), &value, 4);
}

// For words shared with the test's own thread. The acquire load here and the release store in
// atomic_w32 order the plain memory accesses around them; mem_r32 and mem_w32 give no such order.
uint32_t atomic_r32(uint8_t* rdram, uint32_t address) {
    return __atomic_load_n(reinterpret_cast<uint32_t*>(rdram + (address & 0x1FFFFFFFu)), __ATOMIC_ACQUIRE);
}

void atomic_w32(uint8_t* rdram, uint32_t address, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(rdram + (address & 0x1FFFFFFFu)), value, __ATOMIC_RELEASE);
}

// Packs four characters with the first in the top byte, the order in which ScenarioRunner::trace
// unpacks them: "A go" is 0x4120676F. The array length of five counts the terminator, so a literal
// of any other length does not compile.
constexpr uint32_t tag(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

// One guest thread's view: its RDRAM and registers, with the libultra calls it makes.
struct Guest {
    uint8_t* rdram;
    recomp_context* ctx;

    // Passes the first four arguments in r4 to r7 and the rest on the guest stack, then returns
    // the low half of r2. It overwrites r4 and up, so a guest function must read its own arguments
    // before its first call.
    uint32_t call(recomp_func_t shim, std::initializer_list<uint32_t> args) {
        ctx->r29 -= 0x28; // a frame with room for the outgoing stack arguments
        uint64_t* registers[4] = {&ctx->r4, &ctx->r5, &ctx->r6, &ctx->r7};
        uint32_t i = 0;
        for (uint32_t a : args) {
            if (i < 4) {
                *registers[i] = sext(a);
            } else {
                // The first 16 bytes of the frame are left for the four register arguments, so the
                // fifth goes to r29 + 16 and the sixth to r29 + 20. The 0x28 byte frame has room
                // for ten arguments in all.
                mem_w32(rdram, static_cast<uint32_t>(ctx->r29) + 16u + 4u * (i - 4), a);
            }
            ++i;
        }
        shim(rdram, ctx);
        ctx->r29 += 0x28;
        return static_cast<uint32_t>(ctx->r2);
    }

    // The index picks the thread record and the stack, while the id is only a number given to the
    // thread. Two live threads must therefore not share an index.
    void create_thread(uint32_t index, int32_t id, uint32_t entry, uint32_t arg, int32_t priority) {
        call(osCreateThread_recomp, {thread_record(index), static_cast<uint32_t>(id), entry, arg, stack_top(index),
                                     static_cast<uint32_t>(priority)});
    }
    void start_thread(uint32_t index) { call(osStartThread_recomp, {thread_record(index)}); }
    void destroy_thread(uint32_t t) { call(osDestroyThread_recomp, {t}); }
    void set_priority(uint32_t t, int32_t p) { call(osSetThreadPri_recomp, {t, static_cast<uint32_t>(p)}); }
    void create_queue(uint32_t index, uint32_t capacity) {
        // The message buffer begins 0x20 bytes after the start of the queue record, so a larger
        // capacity reaches further past it.
        call(osCreateMesgQueue_recomp, {queue_record(index), queue_record(index) + 0x20u, capacity});
    }
    int32_t send(uint32_t index, uint32_t msg, uint32_t flag) {
        return static_cast<int32_t>(call(osSendMesg_recomp, {queue_record(index), msg, flag}));
    }
    int32_t jam(uint32_t index, uint32_t msg, uint32_t flag) {
        return static_cast<int32_t>(call(osJamMesg_recomp, {queue_record(index), msg, flag}));
    }
    // The received message, or the call's result when it fails.
    int32_t receive(uint32_t index, uint32_t flag, uint32_t* message) {
        const uint32_t slot = static_cast<uint32_t>(ctx->r29) - 0x40u; // a local below the frame
        const int32_t r = static_cast<int32_t>(call(osRecvMesg_recomp, {queue_record(index), message ? slot : kNoFrame, flag}));
        // A failed receive leaves the caller's variable as it was, since the slot then holds no
        // new message.
        if (message != nullptr && r == 0) {
            *message = mem_r32(rdram, slot);
        }
        return r;
    }

    // Appends a word and then raises the count, so with a count of 2 the entry goes to offset 12
    // and the count becomes 3. The count is not updated atomically, so this relies on guest
    // threads running one at a time.
    void trace(uint32_t entry) {
        const uint32_t count = mem_r32(rdram, kTraceWord);
        mem_w32(rdram, kTraceWord + 4u + 4u * count, entry);
        mem_w32(rdram, kTraceWord, count + 1);
    }
    // Three characters and one decimal digit (or '-' for a negative value).
    void trace_digit(const char (&prefix)[4], int32_t value) {
        // Only the last decimal digit is kept: 13 shows as 3, and -1 as a dash.
        const char digit = value < 0 ? '-' : static_cast<char>('0' + value % 10);
        const char text[5] = {prefix[0], prefix[1], prefix[2], digit, 0};
        trace(tag(text));
    }
    // Takes two entries, which the reader joins into one. They must stay adjacent, so no other
    // trace may come between them.
    void trace_number(uint32_t value) {
        trace(kTraceNumberTag);
        trace(value);
    }

    // The scenario is over: tell the test, then wait for good (the idle thread runs).
    [[noreturn]] void finish() {
        // The release store comes after the scenario's last trace, so a test that sees this word
        // set can read the whole trace.
        atomic_w32(rdram, kDoneWord, 1);
        // Queue 15 is used by no scenario, so nothing here sends to it and the receive stays
        // blocked.
        create_queue(15, 1);
        while (true) {
            receive(15, kBlock, nullptr);
        }
    }
};

// ---- Section 0 -------------------------------------------------------------------

void add_args(uint8_t*, recomp_context* ctx) {
    // The sum wraps at 32 bits before it is sign-extended: 0x7FFFFFFF plus 1 gives
    // 0xFFFFFFFF80000000.
    ctx->r2 = sext(static_cast<uint32_t>(ctx->r4) + static_cast<uint32_t>(ctx->r5));
}

void indirect_call(uint8_t* rdram, recomp_context* ctx) {
    // The target must be looked up before r4 is overwritten. The remaining arguments then move
    // down one register, so calling add_args this way with 2 in r5 and 3 in r6 returns 5.
    recomp_func_t target = get_function(static_cast<uint32_t>(ctx->r4));
    ctx->r4 = ctx->r5;
    ctx->r5 = ctx->r6;
    target(rdram, ctx);
}

void to_physical(uint8_t* rdram, recomp_context* ctx) { osVirtualToPhysical_recomp(rdram, ctx); }

void store_marker(uint8_t* rdram, recomp_context* ctx) {
    mem_w32(rdram, kMarkerWord, static_cast<uint32_t>(ctx->r4));
}

// Stores one more than its argument, so the marker tells it apart from store_marker: for 7 it
// holds 8 instead of 7.
void section1_first(uint8_t* rdram, recomp_context* ctx) {
    mem_w32(rdram, kMarkerWord, static_cast<uint32_t>(ctx->r4) + 1u);
}

// ---- Section 2: scheduler scenarios ------------------------------------------------

constexpr uint32_t kIdleEntry = kSection2 + 0x10;
constexpr uint32_t kScenarioMain = kSection2 + 0x20;
constexpr uint32_t kReturnAtOnce = kSection2 + 0x30;
constexpr uint32_t kEqualA = kSection2 + 0x40;
constexpr uint32_t kHigherB = kSection2 + 0x50;
constexpr uint32_t kTraceArg = kSection2 + 0x60;
constexpr uint32_t kSelfDestroyer = kSection2 + 0x70;
constexpr uint32_t kWaiter = kSection2 + 0x80;

// Starts the chain that leads to a scenario: boot makes thread 1 at priority 1, which makes thread
// 2 at priority 10, which runs scenario_main. The scenario number travels along as the thread
// argument. kNoThreadsLeft leaves out the idle thread, so once its one thread returns there is no
// other to run.
void boot(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    const uint32_t scenario = static_cast<uint32_t>(ctx->r4);
    if (scenario == kNoThreadsLeft) {
        g.create_thread(2, 2, kReturnAtOnce, 0, 10);
        g.start_thread(2);
        return;
    }
    g.create_thread(1, 1, kIdleEntry, scenario, 1);
    g.start_thread(1);
}

// Creates the scenario thread and then stays behind at the lowest priority used here, so that
// there is a thread to run whenever the scenario's threads all block.
void idle_entry(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    g.create_thread(2, 2, kScenarioMain, static_cast<uint32_t>(ctx->r4), 10);
    g.start_thread(2);
    pause_self(rdram);
}

void return_at_once(uint8_t*, recomp_context*) {}

// Runs at the scenario thread's own priority. The place of "A sn" against "M rx" shows whether
// waking an equal thread takes the processor from the sender.
void equal_a(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    g.trace(tag("A go"));
    g.send(0, 1, kNoBlock);
    g.trace(tag("A sn"));
}

void higher_b(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    g.trace(tag("B go"));
    g.receive(0, kBlock, nullptr);
    g.trace(tag("B rx"));
}

void trace_arg(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    g.trace_digit("C  ", static_cast<int32_t>(ctx->r4));
}

// The argument is either 0, meaning the calling thread, or the thread's own record address; both
// must end it inside the call.
void self_destroyer(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    g.trace(tag("D go"));
    g.destroy_thread(static_cast<uint32_t>(ctx->r4));
    g.trace(tag("D !!")); // never reached
}

void waiter(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    // Must be read before the receive, which puts its own arguments in r4.
    const int32_t index = static_cast<int32_t>(ctx->r4);
    g.receive(0, kBlock, nullptr);
    g.trace_digit("W  ", index);
}

// Spins without making a guest call, so no safe point passes while the test posts its message. The
// count that follows thus starts from the first safe point after the go word.
void wait_for_test(Guest& g) {
    atomic_w32(g.rdram, kReadyWord, 1);
    while (atomic_r32(g.rdram, kGoWord) == 0) {
    }
}

// Calls ordinary safe points until the queue holds a message: the call number, or
// "none" after `limit` calls.
void count_safe_points_until_delivery(Guest& g, uint32_t queue, uint32_t limit) {
    for (uint32_t i = 1; i <= limit; ++i) {
        kestrune_safe_point(g.rdram, g.ctx, 0x80001234u);
        // Looks at the queue's message count instead of receiving, so the check itself gives the
        // scheduler no chance to deliver. The message stays in the queue.
        if (mem_r32(g.rdram, queue_record(queue) + 0x08) != 0) {
            g.trace_number(i);
            return;
        }
    }
    g.trace(tag("none"));
}

void write_task(uint8_t* rdram, uint32_t task, uint32_t type, uint32_t data_ptr) {
    for (uint32_t i = 0; i < 16; ++i) {
        mem_w32(rdram, task + 4 * i, 0x1000u + i); // distinct words, copied as they are
    }
    // The type and the data pointer replace words 0 and 12 of the pattern, so they must be written
    // after the loop.
    mem_w32(rdram, task, type);
    mem_w32(rdram, task + 0x30, data_ptr);
}

// The zero after the timer fills r5, because a 64-bit argument starts at an even register. The
// countdown then lies in r6 and r7, high word first, the interval at r29 + 16 and + 20, the queue
// at + 24 and the message at + 28.
void arm_timer(Guest& g, uint32_t index, uint64_t countdown, uint64_t interval, uint32_t message) {
    g.call(osSetTimer_recomp, {timer_record(index), 0, static_cast<uint32_t>(countdown >> 32),
                               static_cast<uint32_t>(countdown), static_cast<uint32_t>(interval >> 32),
                               static_cast<uint32_t>(interval), queue_record(0), message});
}

uint32_t receive_one(Guest& g) {
    uint32_t m = 0;
    g.receive(0, kBlock, &m);
    return m;
}

// All events arrive on queue 0, which is created first and is large enough to hold several unread
// messages. Messages are tags, so a received one can go straight into the trace.
void event_scenario(Guest& g, uint32_t scenario) {
    uint8_t* rdram = g.rdram;
    g.create_queue(0, 8);
    switch (scenario) {
    case kRspTaskEvents:
        // Both events are registered before the task starts, so neither can be missed. The
        // graphics task is followed by two receives and the audio task by one, and the trace keeps
        // the order of arrival.
        g.call(osSetEventMesg_recomp, {4, queue_record(0), tag("SP  ")});
        g.call(osSetEventMesg_recomp, {9, queue_record(0), tag("DP  ")});
        write_task(rdram, kGfxTaskRecord, 1, kGfxDisplayList);
        g.call(osSpTaskStartGo_recomp, {kGfxTaskRecord});
        g.trace(receive_one(g));
        g.trace(receive_one(g));
        write_task(rdram, kAudioTaskRecord, 2, 0x80124000u);
        g.call(osSpTaskStartGo_recomp, {kAudioTaskRecord});
        g.trace(receive_one(g));
        break;
    case kViMessages:
        g.call(osViSetEvent_recomp, {queue_record(0), tag("VI  "), 1});
        // The go word is checked only between messages, so the loop ends after the blocked receive
        // returns. The load and the store of the count are separate steps, which is enough while
        // this thread is its only writer.
        while (atomic_r32(rdram, kGoWord) == 0) {
            if (receive_one(g) == tag("VI  ")) {
                atomic_w32(rdram, kViCountWord, atomic_r32(rdram, kViCountWord) + 1);
            }
        }
        break;
    case kTimerMessages: {
        const uint32_t start = g.call(osGetCount_recomp, {});
        // The long timer is armed first, so the first message shows whether the 20 ms timer, armed
        // later, overtakes it. The long one stays armed through the periodic part, which at about
        // 30 ms ends well before 400 ms.
        arm_timer(g, 0, 400 * kCountsPerMs, 0, tag("LONG"));
        arm_timer(g, 1, 20 * kCountsPerMs, 0, tag("TM20"));
        g.trace(receive_one(g));
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 0x20
        // counts.
        g.trace_number(g.call(osGetCount_recomp, {}) - start);
        const uint32_t periodic_start = g.call(osGetCount_recomp, {});
        // A countdown of 0 leaves the first tick to the interval. With ticks at 10, 20 and 30 ms,
        // the time traced after the third is about 30 ms.
        arm_timer(g, 2, 0, 10 * kCountsPerMs, tag("PER "));
        for (int i = 0; i < 3; ++i) {
            g.trace(receive_one(g));
        }
        g.trace_number(g.call(osGetCount_recomp, {}) - periodic_start);
        break;
    }
    default:
        break;
    }
}

// Runs as thread 2 at priority 10, and the priorities given to the other threads are chosen
// against that: 20 runs ahead of it, 10 shares its level and 5 waits for it.
void scenario_main(uint8_t* rdram, recomp_context* ctx) {
    Guest g{rdram, ctx};
    uint32_t m = 0;
    switch (static_cast<uint32_t>(ctx->r4)) {
    case kEqualPriority:
        g.create_queue(0, 4);
        g.create_thread(3, 3, kEqualA, 0, 10);
        g.start_thread(3);
        g.trace(tag("M st"));
        g.receive(0, kBlock, nullptr);
        g.trace(tag("M rx"));
        break;
    // If a higher priority takes over at once, the trace is B go, M st, B rx, M sn: B runs inside
    // start_thread until it blocks, and again inside send.
    case kHigherPriority:
        g.create_queue(0, 4);
        g.create_thread(3, 3, kHigherB, 0, 20);
        g.start_thread(3);
        g.trace(tag("M st"));
        g.send(0, 1, kNoBlock);
        g.trace(tag("M sn"));
        break;
    case kNewestFirst:
        for (uint32_t i = 1; i <= 3; ++i) {
            g.create_thread(2 + i, static_cast<int32_t>(2 + i), kTraceArg, i, 5);
            g.start_thread(2 + i);
        }
        g.trace(tag("M st"));
        // Thread 0 means the caller. Dropping to 1 puts it below the three waiting threads at 5,
        // so they run before "M en", and the digits they trace give the order in which they were
        // picked.
        g.set_priority(0, 1);
        g.trace(tag("M en"));
        break;
    // A jam puts its message at the front, so with room for three the trace is full, rx 3, rx 1,
    // rx 2, empt. The last steps check that a receive without a message slot still takes the
    // message: took, then empt.
    case kJamOrder:
        g.create_queue(0, 3);
        g.send(0, 1, kNoBlock);
        g.send(0, 2, kNoBlock);
        g.jam(0, 3, kNoBlock);
        g.trace(g.send(0, 4, kNoBlock) == -1 ? tag("full") : tag("room"));
        for (int i = 0; i < 3; ++i) {
            g.receive(0, kNoBlock, &m);
            g.trace_digit("rx ", static_cast<int32_t>(m));
        }
        g.trace(g.receive(0, kNoBlock, &m) == -1 ? tag("empt") : tag("more"));
        g.send(0, 5, kNoBlock);
        g.trace(g.receive(0, kNoBlock, nullptr) == 0 ? tag("took") : tag("fail"));
        g.trace(g.receive(0, kNoBlock, &m) == -1 ? tag("empt") : tag("more"));
        break;
    case kRequeue:
        g.create_queue(0, 1);
        g.create_queue(1, 1);
        g.send(0, 7, kNoBlock);
        // Set only once both queues exist and queue 0 is full, so the test's message to queue 0
        // meets a queue without room.
        atomic_w32(rdram, kReadyWord, 1);
        g.receive(1, kBlock, nullptr); // the test posts to queue 0, then to queue 1
        // The first receive takes 7 and frees the only slot. The next two show whether the test's
        // message was kept and delivered later.
        for (int i = 0; i < 3; ++i) {
            if (g.receive(0, kNoBlock, &m) == 0) {
                g.trace_digit("rx ", static_cast<int32_t>(m));
            } else {
                g.trace(tag("empt"));
            }
        }
        break;
    case kSelfDestroyByZero:
    case kSelfDestroyByAddress:
        // The arguments are worked out before the call inside create_thread changes r4, so r4
        // still holds the scenario number here. At priority 20 the new thread runs and destroys
        // itself before "M af".
        g.create_thread(3, 3, kSelfDestroyer,
                        static_cast<uint32_t>(ctx->r4) == kSelfDestroyByZero ? 0 : thread_record(3), 20);
        g.start_thread(3);
        g.trace(tag("M af"));
        g.trace(mem_r32(rdram, thread_record(3) + 0x20) == 0 && mem_r32(rdram, thread_record(3) + 0x24) == 0
                    ? tag("ctx0")
                    : tag("ctx!"));
        break;
    case kDestroyWaiter:
        g.create_queue(0, 4);
        // Each waiter has a higher priority than this thread, so it runs and blocks on queue 0
        // before the next is made. Threads 3, 4 and 5 are then all waiting.
        for (uint32_t i = 1; i <= 3; ++i) {
            g.create_thread(2 + i, static_cast<int32_t>(2 + i), kWaiter, 2 + i, 20);
            g.start_thread(2 + i);
        }
        g.destroy_thread(thread_record(4));
        // Follows the wait list from the queue's first word through the first word of each thread
        // record to a zero link. With thread 4 unlinked it traces 3 and 5 but not 4.
        for (uint32_t t = mem_r32(rdram, queue_record(0)); t != 0; t = mem_r32(rdram, t)) {
            g.trace_digit("wl ", static_cast<int32_t>(mem_r32(rdram, t + 0x14)));
        }
        // Three messages for two remaining waiters: a destroyed thread that was still linked would
        // be woken and leave a "W  4" entry.
        g.send(0, 1, kNoBlock);
        g.send(0, 2, kNoBlock);
        g.send(0, 3, kNoBlock);
        g.trace(tag("M en"));
        break;
    case kSafePointDelivery:
        g.create_queue(0, 4);
        for (int i = 0; i < 3; ++i) {
            kestrune_safe_point(rdram, ctx, 0x800555B4u); // an idle site: nothing is waiting yet
        }
        wait_for_test(g);
        count_safe_points_until_delivery(g, 0, 5000);
        break;
    case kSafePointInterruptsOff:
        g.create_queue(0, 4);
        wait_for_test(g);
        // Cleared after the test has given the go, so the message is already on its way while
        // delivery is held back. If nothing comes through, the count below ends with "none" after
        // 3000 calls.
        ctx->status_reg &= ~1u;
        count_safe_points_until_delivery(g, 0, 3000);
        // The idle site is tried on its own, since it could deliver where an ordinary safe point
        // does not; "idl0" means that the queue is still empty.
        kestrune_safe_point(rdram, ctx, 0x800555B4u);
        g.trace(mem_r32(rdram, queue_record(0) + 0x08) == 0 ? tag("idl0") : tag("idl1"));
        ctx->status_reg |= 1u;
        count_safe_points_until_delivery(g, 0, 5000);
        break;
    case kRspTaskEvents:
    case kViMessages:
    case kTimerMessages:
        event_scenario(g, static_cast<uint32_t>(ctx->r4));
        break;
    default:
        g.trace(tag("????"));
        break;
    }
    g.finish();
}

// Functions are listed by their offset from the section's start. A guest address used as a thread
// entry or call target needs a row here to be found.
const GameModuleFunction kSection0Functions[] = {
    {add_args, kAddArgs - kSection0, 0},
    {indirect_call, kIndirectCall - kSection0, 0},
    {to_physical, kToPhysical - kSection0, 0},
    {store_marker, kStoreMarker - kSection0, 0},
};

const GameModuleFunction kSection1Functions[] = {
    {section1_first, kSection1First - kSection1, 0},
};

const GameModuleFunction kSection2Functions[] = {
    {boot, kBoot - kSection2, 0},
    {idle_entry, kIdleEntry - kSection2, 0},
    {scenario_main, kScenarioMain - kSection2, 0},
    {return_at_once, kReturnAtOnce - kSection2, 0},
    {equal_a, kEqualA - kSection2, 0},
    {higher_b, kHigherB - kSection2, 0},
    {trace_arg, kTraceArg - kSection2, 0},
    {self_destroyer, kSelfDestroyer - kSection2, 0},
    {waiter, kWaiter - kSection2, 0},
};

// Takes the length from the array's type, so the counts below follow when a row is added, and a
// plain pointer does not compile.
template <typename T, size_t N>
constexpr uint64_t count_of(const T (&)[N]) {
    return N;
}

const GameModuleSection kSections[] = {
    {0x1000, kSection0, 0x100, 0, kSection0Functions, count_of(kSection0Functions), {}},
    {0x2000, kSection1, 0x100, 1, kSection1Functions, count_of(kSection1Functions), {}},
    {0x3000, kSection2, 0x100, 2, kSection2Functions, count_of(kSection2Functions), {}},
};

// Constant data with static storage, so the pointer handed out stays valid while the module is
// loaded. The boot function is given here directly as well as in its section's table.
const GameModuleApi kApi = {
    KESTRUNE_GAME_MODULE_API_VERSION,
    0,
    "0000000000000000000000000000000000000000000000000000000000000000",
    kSections,
    count_of(kSections),
    boot,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

// C linkage and default visibility keep the plain name in the dynamic symbol table, where dlsym
// looks it up.
extern "C" __attribute__((visibility("default"))) const GameModuleApi* kestrune_game_api() {
    return &kApi;
}
