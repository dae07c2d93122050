// Graphics tasks captured from a running game, so that renderer tests can replay real
// frames: a renderer context whose send_dl writes the task record and the first 8 MiB of
// guest memory to a file, and the reader of those files.
//
// File format (numbers in host byte order; 0x800050 bytes):
//   0   8 bytes  "KESTCAP1"
//   8   u32      the task's number in the run (0 for the first graphics task)
//   12  u32      the guest-memory byte count that follows the record (0x800000)
//   16  64 bytes the task record as send_dl received it (16 words as RDRAM holds them)
//   80  guest memory from offset 0, as RDRAM holds it (every 32-bit word in host order)
// The file is written under a temporary name and renamed, so it is whole or absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "guestos/src/callbacks.h"
#include "guestos/src/renderer_context.h"

namespace test_support {

constexpr uint32_t kCaptureRdramSize = 0x800000;

struct FrameCapture {
    uint32_t task_number = 0;
    guestos::renderer::TaskRecordCopy task{};
    std::vector<uint8_t> rdram; // kCaptureRdramSize bytes
};

bool write_frame_capture(const std::filesystem::path& path, uint32_t task_number,
                         const guestos::renderer::TaskRecordCopy& task, const uint8_t* rdram, std::string& error);

// Empty with a reason when the file is missing, not a regular file, of another size or
// without the format's mark.
std::optional<FrameCapture> read_frame_capture(const std::filesystem::path& path, std::string& error);

// Which graphics tasks of the run the capture context writes, and where: tasks number
// `first` to `first + count - 1` (counted from 0 in the order send_dl receives them) to
// `folder` / "task_<n>.bin".
struct CaptureSettings {
    std::filesystem::path folder;
    uint32_t first = 1;
    uint32_t count = 2;
};

// Renderer callbacks whose context behaves as the fake renderer context (it logs to
// callback_log()) and captures the chosen tasks. The settings hold for every context that
// the callbacks create afterwards.
guestos::RendererCallbacks capture_renderer_callbacks(const CaptureSettings& settings);

// Tasks written so far, and the last write error (empty when every write succeeded).
uint32_t captured_task_count();
std::string capture_error();

} // namespace test_support
