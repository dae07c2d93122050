/*
 * Turns TIME:PATH values into queued requests and releases each one once, when its clock reaches
 * its time. Parsing appends to one of two lists. The tick writes RAM files itself, while a
 * display-list request is only claimed here and its path returned to the caller. The mutex covers
 * the display-list queue alone; the RAM queue has no lock and relies on use from one thread.
 */
#include "frontend/src/startup/dump_requests.h"

#include <cstdio>

ScriptedClockServices scripted_clock;
std::vector<DumpRequest> ram_dump_requests;
std::vector<DumpRequest> dl_dump_requests;
std::mutex dl_dump_lock;

namespace {

double clock_now(const DumpRequest& request, const ScriptedClockServices& clock) {
    // Without a clock the time reads as far in the past, so ordinary requests stay pending.
    if (!clock.press_clock) return -1e9;
    return clock.press_clock(request.clock, request.mark_index, request.mark_count);
}

} // namespace

bool parse_dump_value(const std::string& value, const ScriptedClockServices& clock, DumpRequest& out) {
    const size_t colon = value.find(':');
    const std::string time_text = value.substr(0, colon);
    const std::string path = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    DumpRequest request;
    if (path.empty() || !clock.parse_press_time) return false;
    if (!clock.parse_press_time(time_text, 1, request.time, request.clock, request.mark_index, request.mark_count))
        return false;
    request.path = path;
    // Written only on success, so a failed parse leaves the caller's request untouched.
    out = request;
    return true;
}

bool add_dump_request(bool display_list, const std::string& value) {
    DumpRequest request;
    if (!parse_dump_value(value, scripted_clock, request)) return false;
    if (display_list) {
        std::lock_guard guard(dl_dump_lock);
        dl_dump_requests.push_back(request);
    } else {
        ram_dump_requests.push_back(request);
    }
    return true;
}

void ram_dump_tick(std::vector<DumpRequest>& requests, const uint8_t* rdram, const ScriptedClockServices& clock) {
    for (DumpRequest& request : requests) {
        if (request.done) continue;
        if (clock_now(request, clock) < request.time) continue;
        // Marked before the file is opened, so a path that cannot be opened is tried once, not on
        // every pass.
        request.done = true;
        if (std::FILE* file = std::fopen(request.path.c_str(), "wb")) {
            std::fwrite(rdram, 1, ram_dump_size, file);
            std::fclose(file);
        }
        std::fprintf(stderr, "RAMDUMP poll=%u vi=%u %s\n", clock.poll_count ? clock.poll_count() : 0u,
                     clock.vi_count ? clock.vi_count() : 0u, request.path.c_str());
    }
}

void ram_dump_tick(const uint8_t* rdram) { ram_dump_tick(ram_dump_requests, rdram, scripted_clock); }

std::string take_due_dl_dump(std::vector<DumpRequest>& requests, const ScriptedClockServices& clock) {
    for (DumpRequest& request : requests) {
        if (request.done || clock_now(request, clock) < request.time) continue;
        request.done = true;
        // Stops at the first match: two requests due together come out on successive calls, in
        // list order.
        return request.path;
    }
    return {};
}

std::string take_due_dl_dump() {
    // Held across both the search and the marking, so two callers cannot claim the same request.
    std::lock_guard guard(dl_dump_lock);
    return take_due_dl_dump(dl_dump_requests, scripted_clock);
}
