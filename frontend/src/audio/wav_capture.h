// Capture of the game's sound output to a WAV file (--wav PATH): 16-bit stereo PCM,
// header sizes patched after every write so that the file is whole at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opens PATH for writing; a failed open leaves the capture off, silently.
bool open_wav_capture(const std::string& path);
void close_wav_capture();
bool wav_capture_open();

// Appends the samples (left then right, host order); the header is written first, with
// the rate, when nothing has been written yet. Samples that would take the file past
// what the header's 32-bit sizes can say are left out.
void wav_capture_write(const int16_t* samples, size_t sample_count, uint32_t rate);
uint32_t wav_data_bytes();

// The 44-byte header for `data_bytes` bytes of samples at `rate`.
void make_wav_header(uint8_t out[44], uint32_t rate, uint32_t data_bytes);
