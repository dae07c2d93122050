/*
 * Tests the memory allocator directly, through allocate, map, free and pools, and indirectly
 * through the buffers and textures that the device places with it. A request ends up as a range of
 * a shared block or in dedicated memory, and the tests compare offsets, block fields and the
 * allocator's statistics to see that live ranges stay apart and freed memory is accounted for.
 * Some tests run several threads against one device. Several expect an allocation count of zero at
 * their end, so they rely on starting with no live allocation. The copy test records raw Vulkan
 * commands instead of using a render command list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "rhi/vulkan/memory_allocator.h"
#include "rhi/vulkan/vulkan_buffer.h"
#include "vulkan_test_device.h"

using namespace rhi;
using rhi_test::VulkanDeviceTest;

namespace {

struct Placed {
    MemoryAllocation* allocation;
    VkDeviceSize alignment;
};

// Ranges are half-open, so neighbours that touch do not overlap: with 256 bytes at offset 0 and
// 256 bytes at offset 256, the test 256 < 0 + 256 is false. Ranges in different device memories
// cannot overlap, whatever their offsets.
bool overlaps(const MemoryAllocation* a, const MemoryAllocation* b) {
    return a->memory() == b->memory() && a->offset < b->offset + b->size && b->offset < a->offset + a->size;
}

} // namespace

TEST_F(VulkanDeviceTest, AllocatorFuzzKeepsPlacementsApartAndAligned) {
    MemoryAllocator& allocator = *vulkanDevice->allocator;
    // The fixed seed repeats the same sequence of requests on each run, so the step printed by a
    // failure can be reached again.
    std::mt19937 random(7);
    std::vector<Placed> live;
    const uint32_t typeBits = (1u << allocator.memoryProperties().memoryTypeCount) - 1;
    for (int step = 0; step < 3000; step++) {
        // Frees in about 45 of 100 steps and allocates in the others. The live set grows by
        // roughly one allocation in ten steps, to around 300 by the end, which leaves gaps of many
        // sizes to be reused.
        if (!live.empty() && random() % 100 < 45) {
            const size_t index = random() % live.size();
            // The pointer is dead after the free, so its entry leaves the list in the same step;
            // otherwise a later overlap check would read it.
            allocator.free(live[index].allocation);
            live.erase(live.begin() + long(index));
            continue;
        }
        VkMemoryRequirements requirements = {};
        // Mostly small resources, now and then one large enough for memory of its own.
        requirements.size = random() % 50 == 0 ? (VkDeviceSize(40) << 20) : 1 + random() % 100000;
        // Powers of two from 1 to 65536, as Vulkan requires an alignment to be a power of two.
        requirements.alignment = VkDeviceSize(1) << (random() % 17);
        requirements.memoryTypeBits = typeBits;
        MemoryAllocationDesc desc;
        // Draws the usages with the values 1 to 3 and leaves out 0, so renumbering the enumeration
        // changes what this test covers.
        desc.usage = MemoryUsage(1 + random() % 3);
        desc.flags = random() % 20 == 0 ? MemoryAllocationFlag::DEDICATED : MemoryAllocationFlag::NONE;
        MemoryAllocation* allocation = nullptr;
        ASSERT_EQ(allocator.allocate(requirements, desc, MemoryResourceKind::LINEAR, &allocation), VK_SUCCESS);
        ASSERT_NE(allocation->memory(), VkDeviceMemory(VK_NULL_HANDLE));
        ASSERT_EQ(allocation->offset % requirements.alignment, 0u) << "step " << step;
        // The live allocations are already known to be apart from one another, so comparing the
        // new one with each of them keeps the whole set free of overlaps.
        for (const Placed& other : live) {
            ASSERT_FALSE(overlaps(allocation, other.allocation)) << "step " << step;
        }
        live.push_back({allocation, requirements.alignment});
    }
    const MemoryAllocatorStats during = allocator.stats();
    EXPECT_EQ(during.allocationCount, live.size());
    for (const Placed& placed : live) {
        allocator.free(placed.allocation);
    }
    const MemoryAllocatorStats after = allocator.stats();
    EXPECT_EQ(after.allocationCount, 0u);
    EXPECT_EQ(after.allocatedBytes, 0u);
    // Dedicated memory went back; at most one empty block per list stays for reuse.
    EXPECT_LE(after.deviceMemoryCount, after.blockCount);
}

TEST_F(VulkanDeviceTest, AllocatorIsSafeAcrossThreads) {
    MemoryAllocator& allocator = *vulkanDevice->allocator;
    std::vector<std::thread> threads;
    // Has its four elements before a thread starts. Each thread appends to its own element, so no
    // lock is needed and no element moves.
    std::vector<std::vector<MemoryAllocation*>> results(4);
    for (int t = 0; t < 4; t++) {
        // The index is captured by value, because the loop changes it while earlier threads are
        // already running.
        threads.emplace_back([&, t] {
            std::mt19937 random(uint32_t(100 + t));
            for (int i = 0; i < 500; i++) {
                // Now and then a request too large for the small blocks of a thread's own list.
                const VkDeviceSize size = i % 250 == 0 ? (5ull << 20) : 1 + random() % 5000;
                // The type mask 1 allows memory type 0 alone, so all threads compete for the same
                // kind of memory. The 5 MiB size comes up at i = 0 and i = 250, twice in each
                // thread.
                VkMemoryRequirements requirements = {size, 256, 1};
                MemoryAllocation* allocation = nullptr;
                if (allocator.allocate(requirements, {MemoryUsage::UPLOAD}, MemoryResourceKind::LINEAR,
                                       &allocation) == VK_SUCCESS) {
                    void* data = nullptr;
                    if (allocator.map(allocation, &data) == VK_SUCCESS) {
                        // Nothing compares these bytes later; overlaps are judged from the
                        // placements once the threads are done.
                        std::memset(data, t, requirements.size);
                    }
                    // Also keeps an allocation whose mapping failed, so that it is freed at the
                    // end. A failed allocation leaves its thread with fewer than the 500 expected.
                    results[t].push_back(allocation);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<MemoryAllocation*> all;
    for (auto& r : results) {
        EXPECT_EQ(r.size(), 500u);
        all.insert(all.end(), r.begin(), r.end());
    }
    // Compares each pair once, close to two million pairs for 2000 allocations. All of them are
    // still live, so no two may share a byte.
    for (size_t i = 0; i < all.size(); i++) {
        EXPECT_FALSE(all[i]->block->dedicated) << "placed in a block, whatever the thread";
        for (size_t j = i + 1; j < all.size(); j++) {
            ASSERT_FALSE(overlaps(all[i], all[j]));
        }
    }
    // The main thread frees what the other threads allocated, so a free must not depend on the
    // thread that made the allocation.
    for (MemoryAllocation* allocation : all) {
        allocator.free(allocation);
    }
    EXPECT_EQ(allocator.stats().allocationCount, 0u);
}

// Binding a new buffer in a block while another thread maps a buffer of that block.
TEST_F(VulkanDeviceTest, BuffersAreMadeInABlockThatAnotherThreadMaps) {
    auto mapped = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
    std::atomic<bool> done{false};
    std::thread mapper([&] {
        while (!done) {
            void* data = mapped->map();
            std::memset(data, 1, 256);
            mapped->unmap();
        }
    });
    for (int i = 0; i < 3000; i++) {
        auto made = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
        // The test means something only while both buffers sit in the same block, hence the check
        // in each round. The new buffer is destroyed at the end of the round, so its space can be
        // used again and 3000 rounds do not pile up in the block.
        ASSERT_EQ(static_cast<VulkanBuffer*>(made.get())->allocation->block,
                  static_cast<VulkanBuffer*>(mapped.get())->allocation->block);
    }
    done = true;
    mapper.join();
}

// Buffers of one block map into the block's one lasting mapping, which outlives every unmap.
TEST_F(VulkanDeviceTest, HostVisibleBlocksStayMapped) {
    auto a = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
    auto b = device->createBuffer(RenderBufferDesc::UploadBuffer(256));
    auto* va = static_cast<VulkanBuffer*>(a.get());
    auto* vb = static_cast<VulkanBuffer*>(b.get());
    ASSERT_EQ(va->allocation->block, vb->allocation->block) << "small buffers share a block";
    const MemoryBlock* block = va->allocation->block;
    ASSERT_NE(block->mapped, nullptr) << "mapped when allocated";
    auto* pa = static_cast<uint8_t*>(a->map());
    auto* pb = static_cast<uint8_t*>(b->map());
    // A mapping is the block's base pointer plus the allocation's offset, so buffers of one block
    // get different addresses within the same mapping.
    EXPECT_EQ(pa, block->mapped + va->allocation->offset);
    EXPECT_EQ(pb, block->mapped + vb->allocation->offset);
    std::memset(pa, 0xA5, 256);
    a->unmap();
    b->unmap();
    EXPECT_NE(block->mapped, nullptr);
    // Reads the last of the 256 bytes through a new mapping, which shows that the unmap discarded
    // nothing.
    EXPECT_EQ(static_cast<uint8_t*>(a->map())[255], 0xA5);
    a->unmap();
    auto gpuOnly = device->createBuffer(RenderBufferDesc::DefaultBuffer(256));
    // The software device has only host-visible memory, so even GPU-only buffers map.
    EXPECT_NE(gpuOnly->map(), nullptr);
    gpuOnly->unmap();
}

TEST_F(VulkanDeviceTest, CommittedAndLargeBuffersGetMemoryOfTheirOwn) {
    const uint32_t before = vulkanDevice->allocator->stats().deviceMemoryCount;
    RenderBufferDesc committed = RenderBufferDesc::DefaultBuffer(1024);
    // The flag earns this small buffer its own memory, while the 48 MiB buffer below gets its own
    // through size alone.
    committed.committed = true;
    auto own = device->createBuffer(committed);
    auto large = device->createBuffer(RenderBufferDesc::DefaultBuffer(48ull << 20));
    EXPECT_TRUE(static_cast<VulkanBuffer*>(own.get())->allocation->block->dedicated);
    EXPECT_TRUE(static_cast<VulkanBuffer*>(large.get())->allocation->block->dedicated);
    EXPECT_EQ(vulkanDevice->allocator->stats().deviceMemoryCount, before + 2);
    // Dedicated memory has to go back to the driver as soon as its buffer dies, so the count
    // returns to where it began and nothing is held for reuse.
    own.reset();
    large.reset();
    EXPECT_EQ(vulkanDevice->allocator->stats().deviceMemoryCount, before);
}

TEST_F(VulkanDeviceTest, PoolKeepsItsBlockLimit) {
    MemoryAllocator& allocator = *vulkanDevice->allocator;
    MemoryPoolDesc desc;
    // The mask 1 leaves memory type 0 as the only candidate, and the index found is written
    // straight into the pool description.
    ASSERT_EQ(allocator.findMemoryTypeIndex(1, MemoryUsage::UPLOAD, &desc.memoryType), VK_SUCCESS);
    desc.blockSize = 1 << 20;
    desc.minBlockCount = 1;
    desc.maxBlockCount = 2;
    MemoryPool* pool = nullptr;
    ASSERT_EQ(allocator.createPool(desc, &pool), VK_SUCCESS);
    EXPECT_EQ(pool->list.blocks.size(), 1u);  // the minimum is there from the start
    std::vector<MemoryAllocation*> taken;
    MemoryAllocationDesc allocationDesc;
    allocationDesc.pool = pool;
    // Two requests of 600 KiB need 1200 KiB and cannot share a block of 1024 KiB. The first takes
    // the block made with the pool, the second adds another, and the third would need one more
    // than the maximum.
    const VkMemoryRequirements requirements = {600 << 10, 256, 1u << desc.memoryType};
    for (int i = 0; i < 2; i++) {
        MemoryAllocation* allocation = nullptr;
        ASSERT_EQ(allocator.allocate(requirements, allocationDesc, MemoryResourceKind::LINEAR, &allocation),
                  VK_SUCCESS);
        taken.push_back(allocation);
    }
    MemoryAllocation* third = nullptr;
    // The refusal comes from the pool's limit and not from a shortage on the device. The request
    // must not fall back to memory outside the pool, and the output pointer stays null.
    EXPECT_EQ(allocator.allocate(requirements, allocationDesc, MemoryResourceKind::LINEAR, &third),
              VK_ERROR_OUT_OF_DEVICE_MEMORY);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(pool->list.blocks.size(), 2u);
    // The allocations lie in the pool's blocks, so they are returned before the pool is destroyed.
    for (MemoryAllocation* allocation : taken) {
        allocator.free(allocation);
    }
    allocator.destroyPool(pool);
}

TEST_F(VulkanDeviceTest, DeviceAddressesOfBuffersAreDistinct) {
    auto a = device->createBuffer(RenderBufferDesc::DefaultBuffer(4096, RenderBufferFlag::CONSTANT));
    auto b = device->createBuffer(RenderBufferDesc::DefaultBuffer(4096, RenderBufferFlag::CONSTANT));
    const uint64_t addressA = a->getDeviceAddress();
    const uint64_t addressB = b->getDeviceAddress();
    EXPECT_NE(addressA, 0u);
    EXPECT_NE(addressB, 0u);
    // One buffer has to end at or before the start of the other. Unequal addresses alone would
    // still allow the two ranges of 4096 bytes to overlap.
    EXPECT_TRUE(addressA + 4096 <= addressB || addressB + 4096 <= addressA);
}

// Upload bytes, copy them on the device into a GPU-only buffer and back into a readback
// buffer, and compare.
TEST_F(VulkanDeviceTest, UploadCopyReadbackRoundTripIsByteExact) {
    // 196731 bytes, an odd size just past three times 64 KiB, so a copy that rounded down to a
    // larger unit would lose the tail.
    constexpr uint64_t size = 3 * 65536 + 123;
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
    auto middle = device->createBuffer(RenderBufferDesc::DefaultBuffer(size));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(size));
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(42);
    for (uint8_t& byte : bytes) {
        byte = uint8_t(random());
    }
    void* mapped = upload->map();
    ASSERT_NE(mapped, nullptr);
    std::memcpy(mapped, bytes.data(), size);
    upload->unmap();

    VkDevice vk = vulkanDevice->vk;
    const uint32_t family = vulkanDevice->queueFamilyIndices[0];
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateCommandPool(vk, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(vk, &allocateInfo, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(commands, &beginInfo);
    const VkBufferCopy region = {0, 0, size};
    vkCmdCopyBuffer(commands, static_cast<VulkanBuffer*>(upload.get())->vk,
                    static_cast<VulkanBuffer*>(middle.get())->vk, 1, &region);
    // Both copies are in one command buffer, where Vulkan does not order them by itself. The
    // barrier makes the writes of the first copy visible to the reads of the second.
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
    vkCmdCopyBuffer(commands, static_cast<VulkanBuffer*>(middle.get())->vk,
                    static_cast<VulkanBuffer*>(readback.get())->vk, 1, &region);
    // Reuses the barrier with the transfer write still as its source. Waiting for the queue does
    // not by itself make device writes visible to the host, so this second barrier has to be
    // recorded as well.
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                         nullptr, 0, nullptr);
    vkEndCommandBuffer(commands);
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    VkQueue queue = vulkanDevice->queues[family][0].vk;
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // No fence was given to the submission, so idling the queue is what marks the copies as
    // finished. This has to come before the pool is destroyed, since its command buffer must not
    // be pending, and before the result is read.
    ASSERT_EQ(vkQueueWaitIdle(queue), VK_SUCCESS);
    vkDestroyCommandPool(vk, pool, nullptr);

    const void* read = readback->map();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(read, bytes.data(), size), 0);
    readback->unmap();
}

// The renderer's stream threads create, fill and drop buffers and textures at once on one
// device: eight threads do so for a few seconds, and every byte a thread wrote reads back.
TEST_F(VulkanDeviceTest, EightThreadsCreateMapWriteAndDestroyAtOnce) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(3);
    // The threads only count their problems in these atomics; the main thread checks the totals
    // after joining them.
    std::atomic<uint32_t> corrupted{0};
    std::atomic<uint32_t> failed{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            // Runs until the time is up but for at least 20 rounds, so a slow machine still does a
            // minimum of work.
            for (uint32_t round = 0; round < 20 || Clock::now() < until; round++) {
                const uint64_t size = 16 + random() % 20000;
                auto buffer = device->createBuffer(RenderBufferDesc::UploadBuffer(size));
                // Sides of 4, 8, 16, 32 or 64 texels.
                const uint32_t side = 4u << (random() % 5);
                auto texture = device->createTexture(
                    RenderTextureDesc::Texture2D(side, side, 1, RenderFormat::R8G8B8A8_UNORM));
                if (buffer == nullptr || texture == nullptr) {
                    failed++;
                    continue;
                }
                RenderTextureViewDesc viewDesc;
                viewDesc.format = RenderFormat::R8G8B8A8_UNORM;
                viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
                // Declared after the texture and therefore destroyed before it at the end of the
                // round.
                auto view = texture->createTextureView(viewDesc);
                auto* bytes = static_cast<uint8_t*>(buffer->map());
                if (bytes == nullptr || view == nullptr) {
                    failed++;
                    continue;
                }
                // In any one round the eight threads write different marks, from 0, 31 and 62 up
                // to 217 in round 0, so bytes from a neighbour working in the same round stand
                // out.
                const uint8_t mark = uint8_t(t * 31 + round);
                std::memset(bytes, mark, size);
                buffer->unmap();
                // Gives other threads a chance to write between the two mappings, when a wrongly
                // shared range would be overwritten.
                std::this_thread::yield();
                bytes = static_cast<uint8_t*>(buffer->map());
                // Samples one byte in 97, starting with the first, and counts a damaged buffer
                // once.
                for (uint64_t i = 0; i < size; i += 97) {
                    if (bytes[i] != mark) {
                        corrupted++;
                        break;
                    }
                }
                buffer->unmap();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failed.load(), 0u);
    EXPECT_EQ(corrupted.load(), 0u);
    // Buffers, textures and views live no longer than their round, so after the join nothing may
    // remain allocated.
    EXPECT_EQ(vulkanDevice->allocator->stats().allocationCount, 0u);
}
