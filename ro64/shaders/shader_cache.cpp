// The shader cache's request bookkeeping and its compile threads.
#include "ro64/shaders/shader_cache.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "ro64/common/system/thread_control.h"

namespace RO64 {

ShaderCache::ThreadCounts ShaderCache::threadCountsFor(uint32_t hardwareThreads) {
    ThreadCounts counts;
    counts.compile = std::max<uint32_t>(1, hardwareThreads / 2);
    counts.ubershader = hardwareThreads > 2 ? hardwareThreads - 2 : 1;
    return counts;
}

ShaderCache::ShaderCache(uint32_t threadCount, uint32_t ubershaderThreadCount, std::unique_ptr<ShaderBuilder> builder)
    : builder(std::move(builder)), threadCount(std::max<uint32_t>(1, threadCount)),
      ubershaderThreadCount(std::max<uint32_t>(1, ubershaderThreadCount)) {
    // Every thread counts as busy until it first waits on the queue; starting from the thread
    // count keeps waitForEmpty from returning before a thread that is just starting has settled.
    activeThreadCount = int32_t(this->threadCount);
    for (uint32_t i = 0; i < this->threadCount; i++) {
        auto record = std::make_unique<CompilationThread>();
        // Set before the thread starts, so that a cache destroyed at once still stops it.
        record->running = true;
        record->thread = std::thread(&ShaderCache::compilationThreadLoop, this, record.get());
        threads.push_back(std::move(record));
    }
}

ShaderCache::~ShaderCache() {
    // Every thread is told at once, so that none goes on with the queue while another is joined;
    // the flags are cleared under the queue's lock, so that a thread about to wait cannot miss it.
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        for (std::unique_ptr<CompilationThread>& thread : threads) {
            thread->running = false;
        }
    }
    queueCondition.notify_all();
    for (std::unique_ptr<CompilationThread>& thread : threads) {
        thread->thread.join();
    }
    threads.clear();
}

void ShaderCache::setup(rhi::RenderDevice* newDevice, rhi::RenderShaderFormat format, const ShaderLibrary* library,
                        const MultisamplingState& newMultisampling) {
    device = newDevice;
    shaderFormat = format;
    multisampling = newMultisampling;
    ShaderCacheSetup setup;
    setup.device = device;
    setup.shaderFormat = format;
    setup.library = library;
    setup.multisampling = multisampling;
    setup.ubershaderThreadCount = ubershaderThreadCount;
    builder->setup(setup, spirvShaders);
}

void ShaderCache::submit(const ShaderDescription& description) {
    const uint64_t hash = description.hash();
    {
        std::lock_guard<std::mutex> lock(requestedMutex);
        bool& wasRequested = requested[hash];
        if (wasRequested) {
            return;
        }
        wasRequested = true;
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        requestQueue.push_back(description);
    }
    queueCondition.notify_all();
}

void ShaderCache::holdCompiles() {
    std::lock_guard<std::mutex> lock(queueMutex);
    held = true;
}

void ShaderCache::releaseCompiles() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        held = false;
    }
    queueCondition.notify_all();
}

RasterShader* ShaderCache::getSpecialized(const ShaderDescription& description) {
    const uint64_t hash = description.hash();
    std::lock_guard<std::mutex> lock(compiledMutex);
    const auto found = compiled.find(hash);
    return found != compiled.end() ? found->second.get() : nullptr;
}

Ubershader* ShaderCache::ubershader() {
    return builder->ubershader();
}

void ShaderCache::waitForEmpty() {
    std::unique_lock<std::mutex> lock(queueMutex);
    requestQueue.clear();
    idleCondition.wait(lock, [this] { return activeThreadCount <= 0; });
}

void ShaderCache::clearSpecialized() {
    {
        std::lock_guard<std::mutex> lock(compiledMutex);
        compiled.clear();
    }
    std::lock_guard<std::mutex> lock(requestedMutex);
    requested.clear();
}

uint32_t ShaderCache::specializedShaderCount() {
    std::lock_guard<std::mutex> lock(compiledMutex);
    return uint32_t(compiled.size());
}

void ShaderCache::compilationThreadLoop(CompilationThread* self) {
    setCurrentThreadName("RO64 Shader");
    // Specialized shaders only replace the ubershader's pipelines: they must never take time
    // from the threads that record and present frames.
    setCurrentThreadPriority(ThreadPriority::Idle);
    while (self->running) {
        ShaderDescription description;
        bool taken = false;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            if (--activeThreadCount == 0) {
                idleCondition.notify_all();
            }
            queueCondition.wait(lock, [&] { return !self->running || (!held && !requestQueue.empty()); });
            activeThreadCount++;
            if (!held && !requestQueue.empty()) {
                description = requestQueue.front();
                requestQueue.pop_front();
                taken = true;
            }
        }
        if (taken) {
            build(description);
        }
    }
}

void ShaderCache::build(const ShaderDescription& description) {
    RasterShaderRequest request;
    request.device = device;
    request.description = description;
    request.shaderFormat = shaderFormat;
    request.multisampling = &multisampling;
    request.compiler = &shaderCompiler;
    request.spirvShaders = &spirvShaders;
    std::unique_ptr<RasterShader> shader;
    // A failed build leaves the description requested, so it is not tried again until
    // clearSpecialized; its draws keep the ubershader. It must not end the process.
    try {
        shader = builder->build(request);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "RO64 Shader: building the shader of description %016" PRIx64 " failed: %s\n",
                     description.hash(), error.what());
    } catch (...) {
        std::fprintf(stderr, "RO64 Shader: building the shader of description %016" PRIx64 " failed\n",
                     description.hash());
    }
    if (shader != nullptr) {
        std::lock_guard<std::mutex> lock(compiledMutex);
        compiled[description.hash()] = std::move(shader);
    }
}

} // namespace RO64
