#pragma once

// Helpers shared by the Direct3D 12 backend's objects: error lines, releasing COM objects and
// per-thread scratch arrays.

#include <cstdio>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"

namespace rhi {

// Prints "<call> failed with error code 0x%X.\n" with the HRESULT as an unsigned number.
inline void printD3D12Error(const char* call, HRESULT result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

// Prints "<call> skipped: <reason>.\n" for a call given nothing to work on.
inline void printSkipped(const char* call, const char* reason) {
    std::fprintf(stderr, "%s skipped: %s.\n", call, reason);
}

// Prints "<call> refused: <reason>.\n" for a description this backend does not pass on.
void printRefused(const char* call, const char* reasonFormat, ...) __attribute__((format(printf, 2, 3)));

template <typename T>
void releaseCom(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// A per-thread vector that is cleared, never freed, before each use; distinct tags keep
// vectors of one type that are in use at once apart.
template <typename T, int Tag = 0>
std::vector<T>& scratchVector() {
    thread_local std::vector<T> vector;
    vector.clear();
    return vector;
}

} // namespace rhi
