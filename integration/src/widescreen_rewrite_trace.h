// The widescreen rewrite's diagnostics: the switches taken from the environment, and the
// copy of the last floor frame's sprite calls that the clamp dumps write out.
#pragma once

#include <cstdio>

#include "integration/src/widescreen_frame.h"

struct WidescreenRewriteDiagnostics {
    bool trace = false;    // KESTRUNE_WS_TRACE: keep the trace copy, write bad-clamp dumps
    bool logClamp = false; // KESTRUNE_WS_LOGCLAMP: a WSCLAMP line for every floor frame
};

// The switches, read from the environment on first use; tests may change them.
WidescreenRewriteDiagnostics& widescreen_rewrite_diagnostics();

// Replaces the trace copy with a rewritten floor frame (sprite calls in call order).
void keep_widescreen_trace(const WidescreenFrame& frame);
// Writes the trace copy in the clamp-dump format to `out`.
void print_widescreen_trace(std::FILE* out);
// With the trace on, writes the trace copy to ws_bad_clamp_1.txt, _2 and _3 in the current
// directory for the first three frames whose need exceeds 80 pixels.
void note_widescreen_need(int need);

// Writes the trace copy to `path`; nothing when the file cannot be created.
void write_widescreen_clamp_dump(const char* path);
