#pragma once

// Specialized raster shaders, compiled in the background. Every draw submits its description;
// each distinct one is built once on the idle-priority "RO64 Shader" threads and kept by its
// hash. Until it is ready, getSpecialized answers null and the draw takes the ubershader.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ro64/shaders/raster_shader.h"
#include "ro64/shaders/shader_builder.h"

namespace RO64 {

class ShaderCache {
public:
    struct ThreadCounts {
        uint32_t compile = 1;     // "RO64 Shader" threads
        uint32_t ubershader = 1;  // threads that build the ubershader's pipelines
    };

    // The counts for a machine: half its hardware threads compile, all but two build the
    // ubershader; at least one each.
    static ThreadCounts threadCountsFor(uint32_t hardwareThreads);

    // Starts threadCount compile threads (at least one).
    ShaderCache(uint32_t threadCount, uint32_t ubershaderThreadCount, std::unique_ptr<ShaderBuilder> builder);
    // Stops and joins the threads, then releases the shaders and the ubershader.
    ~ShaderCache();

    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

    // Makes the ubershader for a device, format and sampling, and the modules that specialization
    // starts from. Called at set-up and after waitForEmpty and clearSpecialized on a sample-count
    // change.
    void setup(rhi::RenderDevice* device, rhi::RenderShaderFormat format, const ShaderLibrary* library,
               const MultisamplingState& multisampling);

    // Queues a description unless it was requested before (since the last clearSpecialized).
    void submit(const ShaderDescription& description);

    // While held, the compile threads take no request: what is submitted waits in the queue. The
    // application holds them from its set-up until its first frame is drawn, so that they do not
    // take time or the device from the pipelines and uploads that frame waits for.
    void holdCompiles();
    void releaseCompiles();

    // The compiled shader, or null while it is queued, compiling, failed or never submitted.
    RasterShader* getSpecialized(const ShaderDescription& description);

    Ubershader* ubershader();

    // Drops every queued request and returns once no compile is running. Dropped descriptions stay
    // requested until clearSpecialized.
    void waitForEmpty();

    // Destroys every compiled shader and forgets every request.
    void clearSpecialized();

    uint32_t specializedShaderCount();

private:
    struct CompilationThread {
        std::thread thread;
        std::atomic<bool> running{false};
    };

    void compilationThreadLoop(CompilationThread* self);
    void build(const ShaderDescription& description);

    rhi::RenderDevice* device = nullptr;
    std::unique_ptr<ShaderBuilder> builder;  // owns the ubershader
    SpirvShaderSlots spirvShaders;
    std::mutex requestedMutex;
    std::deque<ShaderDescription> requestQueue;
    std::mutex queueMutex;
    int32_t activeThreadCount = 0;            // threads not waiting on the queue
    bool held = false;
    std::condition_variable queueCondition;
    std::condition_variable idleCondition;    // signalled when activeThreadCount reaches 0
    std::unordered_map<uint64_t, bool> requested;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> compiled;
    std::mutex compiledMutex;
    std::vector<std::unique_ptr<CompilationThread>> threads;
    uint32_t threadCount = 1;
    uint32_t ubershaderThreadCount = 1;
    rhi::RenderShaderFormat shaderFormat = rhi::RenderShaderFormat::UNKNOWN;
    ShaderCompiler shaderCompiler;
    MultisamplingState multisampling;
};

} // namespace RO64
