/*
 * Writes one WAV file at a time, held in a file-level handle with a running count of its sample
 * bytes. Opening only creates the file; the first write adds the header, and later ones append
 * samples and rewrite the two size fields. There is no locking here, so callers must not open,
 * write and close at the same time.
 */
#include "frontend/src/audio/wav_capture.h"

#include <cstdio>
#include <cstring>

namespace {

std::FILE* capture_file = nullptr;
// Zero also means that the header has not been written yet.
uint32_t data_bytes = 0;

// Shifts put the low byte first whatever the host's byte order, as WAV requires.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void write_size_at(long offset, uint32_t value) {
    uint8_t bytes[4];
    put32(bytes, value);
    std::fseek(capture_file, offset, SEEK_SET);
    std::fwrite(bytes, 1, 4, capture_file);
}

} // namespace

void make_wav_header(uint8_t out[44], uint32_t rate, uint32_t data) {
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(out + 4, data + 36);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 2);
    put32(out + 24, rate);
    // Bytes per second, at 4 bytes per stereo frame: 32000 Hz gives 128000.
    put32(out + 28, rate * 4);
    put16(out + 32, 4);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data);
}

bool open_wav_capture(const std::string& path) {
    // Closing first releases any earlier capture and zeroes data_bytes, so the new file gets its
    // own header.
    close_wav_capture();
    capture_file = std::fopen(path.c_str(), "wb");
    return capture_file != nullptr;
}

void close_wav_capture() {
    if (capture_file) std::fclose(capture_file);
    capture_file = nullptr;
    data_bytes = 0;
}

bool wav_capture_open() { return capture_file != nullptr; }

void wav_capture_write(const int16_t* samples, size_t count, uint32_t rate) {
    if (!capture_file || rate == 0) return;
    // The header's sizes are 32-bit: a capture stops growing where they would wrap.
    if (uint64_t{data_bytes} + 2 * uint64_t{count} + 36 > 0xFFFFFFFFull) return;
    if (data_bytes == 0) {
        uint8_t header[44];
        make_wav_header(header, rate, 0);
        std::fseek(capture_file, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, capture_file);
    }
    std::fseek(capture_file, 0, SEEK_END);
    for (size_t i = 0; i < count; ++i) {
        uint8_t le[2];
        put16(le, static_cast<uint16_t>(samples[i]));
        std::fwrite(le, 1, 2, capture_file);
    }
    data_bytes += static_cast<uint32_t>(count * 2);
    // After 8 bytes of samples, offset 4 holds 44 and offset 40 holds 8.
    write_size_at(4, data_bytes + 36);
    write_size_at(40, data_bytes);
    std::fseek(capture_file, 0, SEEK_END);
    std::fflush(capture_file);
}

uint32_t wav_data_bytes() { return data_bytes; }
