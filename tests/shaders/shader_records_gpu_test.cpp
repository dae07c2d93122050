// On lavapipe: a compute shader reads records that the C++ side wrote, through the shaders'
// declarations of them, and writes every member back; the words must be the C++ members' words.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ro64/common/gpu/descriptor_set_builder.h"
#include "ro64/shaders/modules/fixtureRecordEchoCS.h"
#include "ro64/shaders/shader_records.h"
#include "tests/rhi/render_test_fixture.h"

namespace RO64 {
namespace {

using namespace rhi;

// Values that tell every member apart: each float and integer written is distinct.
class Values {
public:
    // The half is exact in a float at these small counts and keeps the value from being a whole
    // number. A counter of 1 gives 1.5.
    float f() { return float(next++) + 0.5f; }
    // Always negative, so its word has the top bit set, unlike the words from f and u.
    int32_t i() { return -int32_t(next++); }
    uint32_t u() { return 0x10000u + next++; }
    // A braced list is evaluated from left to right, so x takes the lower counter value and y the
    // next. The wider forms rely on the same rule.
    float2 f2() { return {f(), f()}; }
    float3 f3() { return {f(), f(), f()}; }
    float4 f4() { return {f(), f(), f(), f()}; }

private:
    // One counter feeds all three kinds, and it starts at 1 so that no value is zero, which memory
    // nobody wrote might also hold.
    uint32_t next = 1;
};

// The member words in declaration order, as the shader writes them.
class Words {
public:
    void put(uint32_t v) { words.push_back(v); }
    // The conversion keeps the two's complement bits: -2 becomes 0xFFFFFFFE.
    void put(int32_t v) { put(uint32_t(v)); }
    // Keeps the bit pattern instead of converting the number: 1.5 is stored as 0x3FC00000. The
    // final comparison is therefore exact, with no tolerance.
    void put(float v) { put(std::bit_cast<uint32_t>(v)); }
    void put(float2 v) { put(v.x); put(v.y); }
    void put(float3 v) { put(v.x); put(v.y); put(v.z); }
    void put(float4 v) { put(v.x); put(v.y); put(v.z); put(v.w); }
    // Writes the elements one after another with no gap, whatever spacing the record itself has in
    // memory.
    template <typename T, size_t N> void put(const T (&values)[N]) {
        for (const T& v : values) put(v);
    }

    std::vector<uint32_t> words;
};

// Describes the shader's buffers. Bindings start at 1 but descriptor indices start at 0, so the
// index passed to setBuffer is the binding minus one: binding 3 is index 2.
class EchoSet : public DescriptorSetBuilder {
public:
    explicit EchoSet(RenderDevice* device) {
        begin();
        addRange({RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 1, nullptr});
        addRange({RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 2, nullptr});
        // Ten record arrays, from the RDP parameters at binding 3 to the matrices at binding 12.
        // The uploads in the test must keep this order.
        for (uint32_t binding = 3; binding <= 12; binding++) {
            addRange({RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, binding, nullptr});
        }
        // The output buffer, at descriptor index 12.
        addRange({RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, 1, 13, nullptr});
        end();
        create(device);
    }
};

using ShaderRecordsOnDevice = rhi_test::RenderTest;

// Fills each record with distinct values and lists the same values in the order the shader writes
// them. After one dispatch the two lists are compared word by word, so a member read at a wrong
// offset shows up as another member's value.
TEST_F(ShaderRecordsOnDevice, ShadersReadEveryMemberWhereTheCSideWroteIt) {
    Values v;
    // Filled in step with the records below. The order of the put calls is a contract with the
    // echo shader: first the three single records, then all the array records of element 0, then
    // those of element 1.
    Words expected;
    RasterParams raster;
    raster.renderIndex = v.u();
    raster.rectFlip = v.u();
    raster.rectStep[0] = v.i(), raster.rectStep[1] = v.i();
    raster.screenScale = v.f2();
    raster.screenOffset = v.f2();
    raster.rectStart[0] = v.i(), raster.rectStart[1] = v.i();
    raster.rectOrigin = v.f2();
    raster.rectScale = v.f2();
    // The padding is a declared member too, so it gets values and is echoed like the rest.
    raster.padding[0] = v.u(), raster.padding[1] = v.u();
    expected.put(raster.renderIndex); expected.put(raster.rectFlip); expected.put(raster.rectStep);
    expected.put(raster.screenScale); expected.put(raster.screenOffset); expected.put(raster.rectStart);
    expected.put(raster.rectOrigin); expected.put(raster.rectScale); expected.put(raster.padding);
    const FrameParams frame = {v.u(), v.u(), v.f()};
    expected.put(frame.frameCount); expected.put(frame.viewUbershaders); expected.put(frame.ditherNoiseStrength);
    FramebufferParams fb;
    fb.resolution = v.f2(), fb.resolutionScale = v.f2(), fb.horizontalMisalignment = v.f();
    expected.put(fb.resolution); expected.put(fb.resolutionScale); expected.put(fb.horizontalMisalignment);

    // Two elements of each record, so that the array stride is tested as well as the offsets: a
    // wrong stride leaves element 0 right and breaks element 1.
    RDPParams rdp[2];
    RDPTile tiles[2];
    GPUTile gpuTiles[2];
    RenderIndices indices[2];
    RenderParams params[2];
    RSPViewport viewports[2];
    RSPFog fogs[2];
    RSPLight lights[2];
    RSPLookAt lookAts[2];
    float4x4 transforms[2];
    for (int n = 0; n < 2; n++) {
        RDPParams& p = rdp[n];
        p.primColor = v.f4(), p.primLOD = v.f2(), p.primDepth = v.f2(), p.envColor = v.f4(), p.fogColor = v.f4();
        p.blendColor = v.f4(), p.keyCenter = v.f3(), p.keyScale = v.f3();
        for (int32_t& k : p.convertK) k = v.i();
        expected.put(p.primColor); expected.put(p.primLOD); expected.put(p.primDepth); expected.put(p.envColor);
        expected.put(p.fogColor); expected.put(p.blendColor); expected.put(p.keyCenter); expected.put(p.keyScale);
        expected.put(p.convertK);

        RDPTile& t = tiles[n];
        // The list follows the declaration order: seven integers from fmt to maskt, six floats
        // from shifts to lrt, two more integers and the unsigned sampler word.
        t = {v.i(), v.i(), v.i(), v.i(), v.i(), v.i(), v.i(), v.f(),
             v.f(), v.f(), v.f(), v.f(), v.f(), v.i(), v.i(), v.u()};
        expected.put(t.fmt); expected.put(t.siz); expected.put(t.stride); expected.put(t.address);
        expected.put(t.palette); expected.put(t.masks); expected.put(t.maskt); expected.put(t.shifts);
        expected.put(t.shiftt); expected.put(t.uls); expected.put(t.ult); expected.put(t.lrs); expected.put(t.lrt);
        expected.put(t.cms); expected.put(t.cmt); expected.put(t.nativeSampler);

        GPUTile& g = gpuTiles[n];
        g.ulScale = v.f2(), g.tcScale = v.f2(), g.texelShift[0] = v.u(), g.texelShift[1] = v.u();
        g.texelMask[0] = v.u(), g.texelMask[1] = v.u(), g.textureIndex = v.u(), g.textureDimensions = v.f3();
        g.flags = v.u();
        expected.put(g.ulScale); expected.put(g.tcScale); expected.put(g.texelShift); expected.put(g.texelMask);
        expected.put(g.textureIndex); expected.put(g.textureDimensions); expected.put(g.flags);

        indices[n] = {v.u(), v.u(), v.u(), v.u(), v.u()};
        expected.put(indices[n].instanceIndex); expected.put(indices[n].faceIndicesStart);
        expected.put(indices[n].rdpTileIndex); expected.put(indices[n].rdpTileCount);
        expected.put(indices[n].highlightColor);
        params[n] = {v.u(), v.u(), v.u(), v.u(), v.u()};
        expected.put(params[n].ccL); expected.put(params[n].ccH); expected.put(params[n].omL);
        expected.put(params[n].omH); expected.put(params[n].flags);

        viewports[n] = {v.f3(), v.f3()};
        expected.put(viewports[n].scale); expected.put(viewports[n].translate);
        fogs[n] = {v.f(), v.f()};
        expected.put(fogs[n].mul); expected.put(fogs[n].offset);
        lights[n].posDir = v.f3(), lights[n].col = v.f3(), lights[n].colc = v.f3();
        lights[n].kc = v.u(), lights[n].kl = v.u(), lights[n].kq = v.u();
        expected.put(lights[n].posDir); expected.put(lights[n].col); expected.put(lights[n].colc);
        expected.put(lights[n].kc); expected.put(lights[n].kl); expected.put(lights[n].kq);
        lookAts[n] = {v.f3(), v.f3()};
        expected.put(lookAts[n].x); expected.put(lookAts[n].y);

        // Small whole numbers, so that the row-vector product is exact.
        float4x4& m = transforms[n];
        float4 product;
        for (int r = 0; r < 4; r++) {
            for (int c = 0; c < 4; c++) {
                // Counts through both matrices row by row: n = 1, r = 2, c = 3 gives 16 + 8 + 3 =
                // 27.
                m[r][c] = float(n * 16 + r * 4 + c);
            }
            expected.put(m[r]);
        }
        for (int c = 0; c < 4; c++) {
            // The row vector (1, 2, 3, 4) times the matrix. For n = 0 and c = 0 this is 0 + 8 + 24
            // + 48 = 80; with rows and columns swapped it would be 0 + 2 + 6 + 12 = 20, so a
            // transposed matrix cannot pass.
            product[c] = 1 * m[0][c] + 2 * m[1][c] + 3 * m[2][c] + 4 * m[3][c];
        }
        expected.put(product);
    }

    EchoSet set(device.get());
    ASSERT_NE(set.get(), nullptr);
    // Takes the descriptor index, not the binding number. The size passed is that of the whole
    // array, so both elements are in reach of the shader.
    const auto upload = [&](const void* data, size_t size, uint32_t descriptor, RenderBufferFlags flags) {
        set.get()->setBuffer(descriptor, makeUpload(data, size, flags));
    };
    upload(&frame, sizeof(frame), 0, RenderBufferFlag::CONSTANT);
    upload(&fb, sizeof(fb), 1, RenderBufferFlag::CONSTANT);
    upload(rdp, sizeof(rdp), 2, RenderBufferFlag::STORAGE);
    upload(tiles, sizeof(tiles), 3, RenderBufferFlag::STORAGE);
    upload(gpuTiles, sizeof(gpuTiles), 4, RenderBufferFlag::STORAGE);
    upload(indices, sizeof(indices), 5, RenderBufferFlag::STORAGE);
    upload(params, sizeof(params), 6, RenderBufferFlag::STORAGE);
    upload(viewports, sizeof(viewports), 7, RenderBufferFlag::STORAGE);
    upload(fogs, sizeof(fogs), 8, RenderBufferFlag::STORAGE);
    upload(lights, sizeof(lights), 9, RenderBufferFlag::STORAGE);
    upload(lookAts, sizeof(lookAts), 10, RenderBufferFlag::STORAGE);
    upload(transforms, sizeof(transforms), 11, RenderBufferFlag::STORAGE);
    // Sized from the expected list, four bytes a word, so a newly echoed member makes the buffers
    // grow with it. This must come after the last put.
    const uint64_t outputSize = expected.words.size() * 4;
    RenderBuffer* output = keep(device->createBuffer(
        RenderBufferDesc::DefaultBuffer(outputSize, RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS)));
    set.get()->setBuffer(12, output);
    // The shader writes to device memory, which the CPU does not read directly, so the result is
    // copied to this second buffer.
    RenderBuffer* readback = keep(device->createBuffer(RenderBufferDesc::ReadbackBuffer(outputSize)));

    // The raster parameters travel as push constants, which is why they have no range in EchoSet.
    const RenderPushConstantRange pushRange = {0, 0, 0, sizeof(RasterParams), RenderShaderStageFlag::COMPUTE};
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &pushRange;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &set.desc();
    layoutDesc.descriptorSetDescsCount = 1;
    RenderPipelineLayout* layout = keep(device->createPipelineLayout(layoutDesc));
    RenderShader* shader = keep(device->createShader(ShaderModules::fixtureRecordEchoCS.data(),
                                                     ShaderModules::fixtureRecordEchoCS.size_bytes(), "CSMain",
                                                     RenderShaderFormat::SPIRV));
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout;
    pipelineDesc.computeShader = shader;
    RenderPipeline* pipeline = keep(device->createComputePipeline(pipelineDesc));
    ASSERT_NE(pipeline, nullptr);

    list->begin();
    // Set before the descriptor set and the push constants, because Vulkan binds both against a
    // pipeline layout.
    list->setComputePipelineLayout(layout);
    list->setPipeline(pipeline);
    list->setComputeDescriptorSet(set.get(), 0);
    list->setComputePushConstants(0, &raster);
    list->dispatch(1, 1, 1);
    const RenderBufferBarrier written = {output, RenderBufferAccess::READ};
    // Makes the dispatch's writes finish and become visible before the copy reads them; without it
    // the copy could pick up stale words.
    list->barriers(RenderBarrierStage::COPY, &written, 1, nullptr, 0);
    list->copyBuffer(readback, output);
    list->end();
    // The readback buffer holds the result only once the device has finished, so reading has to
    // wait for this.
    submitAndWait();

    const std::vector<uint8_t> bytes = readBytes(readback, outputSize);
    std::vector<uint32_t> words(expected.words.size());
    std::memcpy(words.data(), bytes.data(), outputSize);
    ASSERT_EQ(words.size(), expected.words.size());
    for (size_t i = 0; i < words.size(); i++) {
        // Continues after a mismatch, so that all wrong words are listed. The index leads to the
        // member by counting through the put calls: word 0 is renderIndex, word 1 rectFlip and
        // word 2 the first rectStep.
        EXPECT_EQ(words[i], expected.words[i]) << "word " << i;
    }
}

} // namespace
} // namespace RO64
