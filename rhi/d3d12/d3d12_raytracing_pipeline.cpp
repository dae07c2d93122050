/*
 * Covers ray tracing from pipeline creation to dispatch. A pipeline holds a state object and the
 * identifiers of its programs, numbered by position. The device functions prepare data on the CPU:
 * build inputs with their memory sizes, and shader binding tables that join program identifiers
 * with descriptor table handles. The command list functions then record the builds and the
 * dispatch from that data, once the caller has made the buffers. Calls that lack ray-tracing
 * support or a needed object print a line and do nothing more.
 */
#include "rhi/d3d12/d3d12_raytracing_pipeline.h"

#include <cstring>

#include "rhi/d3d12/d3d12_acceleration_structure.h"
#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_command_list.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/d3d12_descriptor_set.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_pipeline_layout.h"
#include "rhi/d3d12/ray_tracing_records.h"
#include "rhi/d3d12/ray_tracing_state_object.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

// Ray tracing needs the fifth device interface, which only devices that trace rays are asked for.
static ID3D12Device5* raytracingDevice(D3D12Device* device) {
    // QueryInterface adds a reference, so a caller that gets a non-null result must hand it to
    // releaseCom.
    ID3D12Device5* device5 = nullptr;
    if (!device->capabilities.raytracing || FAILED(device->d3d->QueryInterface(IID_PPV_ARGS(&device5)))) {
        return nullptr;
    }
    return device5;
}

// Makes a new state object, or extends that of an earlier pipeline, then collects the identifiers
// of its programs. The layout is kept only as a pointer, and setShaderBindingTableInfo reads it
// later, so it must outlive the pipeline.
D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device* owner, const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline)
    : D3D12Pipeline(owner, RenderPipelineType::RAYTRACING), pipelineLayout(desc.pipelineLayout) {
    ID3D12Device5* device5 = raytracingDevice(device);
    if (device5 == nullptr || desc.pipelineLayout == nullptr) {
        printRefused("createRaytracingPipeline", device5 == nullptr ? "the device has no ray tracing" : "no layout");
        // The device interface may have been obtained while only the layout is missing, so its
        // reference is given back here too.
        releaseCom(device5);
        return;
    }
    thread_local RaytracingStateObjectBuilder builder;
    builder.build(desc, static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout)->rootSignature,
                  device->raytracingGlobalPlaceholder->rootSignature,
                  device->raytracingLocalPlaceholder->rootSignature);
    // The cast checks nothing: the caller passes a ray-tracing pipeline or null.
    const auto* previous = static_cast<const D3D12RaytracingPipeline*>(previousPipeline);
    HRESULT result;
    // Extending needs both the flag and a previous state object; with either missing, the whole
    // object is built from scratch. The extension yields a new object and leaves the previous
    // pipeline with its own.
    if (desc.stateUpdateEnabled && previous != nullptr && previous->stateObject != nullptr) {
        ID3D12Device7* device7 = nullptr;
        result = device->d3d->QueryInterface(IID_PPV_ARGS(&device7));
        if (SUCCEEDED(result)) {
            result =
                device7->AddToStateObject(&builder.description(), previous->stateObject, IID_PPV_ARGS(&stateObject));
            releaseCom(device7);
        }
        if (FAILED(result)) {
            printD3D12Error("AddToStateObject", device->noteResult(result));
        }
    } else {
        result = device5->CreateStateObject(&builder.description(), IID_PPV_ARGS(&stateObject));
        if (FAILED(result)) {
            printD3D12Error("CreateStateObject", device->noteResult(result));
        }
    }
    releaseCom(device5);
    if (FAILED(result)) {
        stateObject = nullptr;
        return;
    }
    // Shader identifiers can be read only through this second interface of the state object.
    // Without it no binding table could be filled, so the pipeline is given up.
    result = stateObject->QueryInterface(IID_PPV_ARGS(&properties));
    if (FAILED(result)) {
        printD3D12Error("QueryInterface", result);
        properties = nullptr;
        releaseCom(stateObject);
        return;
    }
    // A program's index is its position in shaderIdentifiers: the first name gets 0, the second 1.
    // The identifiers are pointers into memory of the state object, so they are good only as long
    // as this pipeline lives.
    for (const std::string& name : builder.programNames()) {
        programIndices[name] = uint32_t(shaderIdentifiers.size());
        shaderIdentifiers.push_back(properties->GetShaderIdentifier(utf8ToWide(name).c_str()));
    }
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    releaseCom(properties);
    releaseCom(stateObject);
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    stateObject->SetName(utf8ToWide(name).c_str());
}

// The index returned is the one that binding groups carry in programIndex and that
// setShaderBindingTableInfo looks up. An unknown name prints a line and gives a default value.
RenderPipelineProgram D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    const auto found = programIndices.find(name);
    if (found == programIndices.end()) {
        printSkipped("getProgram", "no such program in the pipeline");
        return {};
    }
    return {found->second};
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
    auto pipeline = std::make_unique<D3D12RaytracingPipeline>(this, desc, previousPipeline);
    return pipeline->stateObject != nullptr ? std::move(pipeline) : nullptr;
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    // Direct3D 12 has no object for an acceleration structure, only an address in a buffer, so
    // without a buffer there is nothing to refer to.
    if (desc.buffer.ref == nullptr) {
        printRefused("createAccelerationStructure", "no buffer");
        return nullptr;
    }
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

// A reference without a buffer gives address 0, whatever its offset.
static uint64_t addressOf(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

// The sizing functions and the build commands both take their flags from here. Sizes hold only for
// the flags they were computed with, so the two preferences are stored in the build info and used
// again at the build.
static D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS buildFlags(bool preferFastBuild, bool preferFastTrace) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE;
    if (preferFastBuild) {
        flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD;
    }
    if (preferFastTrace) {
        flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    }
    return flags;
}

// The prebuild sizes of inputs, rounded up to 256; zeros on a device that cannot build.
static void prebuildSizes(D3D12Device* device, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
                          uint64_t& scratchSize, uint64_t& structureSize) {
    scratchSize = 0;
    structureSize = 0;
    ID3D12Device5* device5 = raytracingDevice(device);
    if (device5 == nullptr) {
        printSkipped("prebuild", "the device has no ray tracing");
        return;
    }
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info = {};
    device5->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    releaseCom(device5);
    // Rounding to 256 turns 1000 bytes into 1024 and leaves 512 as it is.
    scratchSize = alignTo(info.ScratchDataSizeInBytes, RaytracingSizeAlignment);
    structureSize = alignTo(info.ResultDataMaxSizeInBytes, RaytracingSizeAlignment);
}

// Writes the geometry descriptions into buildInfo and asks how much memory the build needs. GPU
// addresses of the index and vertex buffers are fixed here, so those buffers must exist already
// and must not be replaced before buildBottomLevelAS has run on the GPU.
void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    // The byte vector serves as storage for an array of native descriptions: three meshes take
    // three times the size of one. buildBottomLevelAS reads it back the same way.
    buildInfo.buildData.resize(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) * meshCount);
    auto* geometries = reinterpret_cast<D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < meshCount; i++) {
        geometries[i] = geometryDesc(meshes[i], addressOf(meshes[i].indexBuffer), addressOf(meshes[i].vertexBuffer));
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    inputs.NumDescs = meshCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    inputs.pGeometryDescs = geometries;
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    prebuildSizes(this, inputs, buildInfo.scratchSize, buildInfo.accelerationStructureSize);
}

// Fills the instance array on the CPU and computes the sizes. The caller has to bring
// instancesBufferData into a GPU buffer, because buildTopLevelAS takes the instances from there
// and uses only the count and flags of buildInfo.
void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    buildInfo.instancesBufferData.assign(instanceArraySize(instanceCount), 0);
    auto* descs = reinterpret_cast<D3D12_RAYTRACING_INSTANCE_DESC*>(buildInfo.instancesBufferData.data());
    for (uint32_t i = 0; i < instanceCount; i++) {
        descs[i] = instanceDesc(instances[i], addressOf(instances[i].bottomLevelAS));
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = {};
    inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    inputs.Flags = buildFlags(preferFastBuild, preferFastTrace);
    // No instance address is set, as the size query depends on the number of instances and not on
    // their contents.
    inputs.NumDescs = instanceCount;
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    prebuildSizes(this, inputs, buildInfo.scratchSize, buildInfo.accelerationStructureSize);
}

// Fills the CPU copy of a shader binding table. Each record is a program identifier followed by
// one 8-byte argument for every root parameter, and the same arguments go into every record. The
// descriptor sets must be in their final heap places, since the records store handles to those
// places.
void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                            const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                            RenderDescriptorSet** descriptorSets, uint32_t descriptorSetCount) {
    const auto* d3dPipeline = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    // A null pipeline and one of another type take the same exit, which leaves tableInfo as it
    // was.
    if (d3dPipeline == nullptr || d3dPipeline->type != RenderPipelineType::RAYTRACING) {
        printSkipped("setShaderBindingTableInfo", "no ray-tracing pipeline");
        return;
    }
    const auto* layout = static_cast<const D3D12PipelineLayout*>(d3dPipeline->pipelineLayout);
    const RootSignatureBindings& bindings = layout->bindings;
    // The layout step sets the offset and stride of the groups and returns the size of the whole
    // table. It needs the parameter count because the arguments enlarge every record.
    const uint64_t total = shaderBindingTableLayout(groups, bindings.parameterCount, tableInfo.groups);
    tableInfo.tableBufferData.assign(total, 0);

    // The descriptor tables of the given sets, as the local root arguments of every record.
    std::vector<uint64_t>& arguments = scratchVector<uint64_t>();
    // The scratch vector may hold values from an earlier use. Clearing it makes parameters that no
    // set fills read as 0.
    arguments.assign(bindings.parameterCount, 0);
    // Sets beyond those the layout knows are ignored, and a null entry leaves its parameters at 0.
    for (uint32_t i = 0; i < descriptorSetCount && i < bindings.viewTableIndices.size(); i++) {
        const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSets[i]);
        if (set == nullptr) {
            continue;
        }
        // The bounds test skips a set whose table index lies outside the root parameters, which
        // would otherwise write past the arguments.
        if (set->hasViews() && bindings.viewTableIndices[i] < arguments.size()) {
            arguments[bindings.viewTableIndices[i]] = viewHeapAllocator->getGPUHandleAt(set->viewStart).ptr;
        }
        if (set->hasSamplers() && bindings.samplerTableIndices[i] < arguments.size()) {
            arguments[bindings.samplerTableIndices[i]] = samplerHeapAllocator->getGPUHandleAt(set->samplerStart).ptr;
        }
    }
    const auto write = [&](const RenderShaderBindingGroup& group, const RenderShaderBindingGroupInfo& info) {
        for (uint32_t entry = 0; entry < group.pipelineProgramsCount; entry++) {
            const uint32_t program = group.pipelinePrograms[entry].programIndex;
            // A skipped entry keeps the zeros from the assign above. For miss, hit and callable
            // records, Direct3D 12 takes a zero identifier to mean that no shader runs.
            if (program >= d3dPipeline->shaderIdentifiers.size()) {
                continue;
            }
            // Records lie one stride apart: with an offset of 128 and a stride of 64, entry 2
            // starts at byte 256.
            uint8_t* record = tableInfo.tableBufferData.data() + info.offset + uint64_t(entry) * info.stride;
            std::memcpy(record, d3dPipeline->shaderIdentifiers[program], ShaderIdentifierSize);
            // The arguments follow the identifier directly; 3 root parameters add 24 bytes.
            std::memcpy(record + ShaderIdentifierSize, arguments.data(), arguments.size() * sizeof(uint64_t));
        }
    };
    write(groups.rayGen, tableInfo.groups.rayGen);
    write(groups.miss, tableInfo.groups.miss);
    write(groups.hitGroup, tableInfo.groups.hitGroup);
    write(groups.callable, tableInfo.groups.callable);
}

// Binds the state object and sets the flag that traceRays demands, so this has to come before any
// dispatch on the list. The cast is unchecked and the pipeline must be a ray-tracing one.
void D3D12CommandList::setRaytracingPipeline(const D3D12Pipeline* pipeline) {
    const auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    if (d3d4 == nullptr) {
        printSkipped("setPipeline", "the list cannot trace rays");
        return;
    }
    d3d4->SetPipelineState1(raytracing->stateObject);
    raytracingPipelineSet = true;
}

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer,
                                          const RenderBottomLevelASBuildInfo& buildInfo) {
    const auto* structure = static_cast<const D3D12AccelerationStructure*>(dstAccelerationStructure);
    if (d3d4 == nullptr || structure == nullptr || scratchBuffer.ref == nullptr) {
        // Only the first missing thing is named, in the order of the test: list, structure,
        // scratch buffer.
        printSkipped("buildBottomLevelAS", d3d4 == nullptr          ? "the list cannot trace rays"
                                           : structure == nullptr ? "no acceleration structure"
                                                                  : "no scratch buffer");
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = structure->address();
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    desc.Inputs.Flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.meshCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // This is a CPU pointer that is read while the command is recorded, so buildInfo may go
    // afterwards. The vertex, index and scratch buffers are used by the GPU and must live until
    // the build has finished.
    desc.Inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    desc.ScratchAccelerationStructureData = addressOf(scratchBuffer);
    d3d4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo& buildInfo) {
    const auto* structure = static_cast<const D3D12AccelerationStructure*>(dstAccelerationStructure);
    if (d3d4 == nullptr || structure == nullptr || scratchBuffer.ref == nullptr || instancesBuffer.ref == nullptr) {
        printSkipped("buildTopLevelAS", d3d4 == nullptr          ? "the list cannot trace rays"
                                        : structure == nullptr ? "no acceleration structure"
                                                               : "no scratch or instance buffer");
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc = {};
    desc.DestAccelerationStructureData = structure->address();
    desc.Inputs.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    desc.Inputs.Flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    desc.Inputs.NumDescs = buildInfo.instanceCount;
    desc.Inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    // Unlike the geometry descriptions, the instances are read by the GPU when the list executes,
    // so the buffer must be filled by then and stay alive until the build is done.
    desc.Inputs.InstanceDescs = addressOf(instancesBuffer);
    desc.ScratchAccelerationStructureData = addressOf(scratchBuffer);
    d3d4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                 RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) {
    if (d3d4 == nullptr || !raytracingPipelineSet || shaderBindingTable.ref == nullptr) {
        printSkipped("traceRays", d3d4 == nullptr          ? "the list cannot trace rays"
                                  : !raytracingPipelineSet ? "no ray-tracing pipeline"
                                                           : "no shader binding table");
        return;
    }
    const uint64_t base = addressOf(shaderBindingTable);
    // Gives the address of the first record to use in a group. With an offset of 256, a startIndex
    // of 2 and a stride of 64, that is base + 384. An empty group gives 0, which together with its
    // size of 0 marks the table as absent.
    const auto start = [base](const RenderShaderBindingGroupInfo& info) -> uint64_t {
        return info.size != 0 ? base + info.offset + uint64_t(info.startIndex) * info.stride : 0;
    };
    D3D12_DISPATCH_RAYS_DESC desc = {};
    // A dispatch runs a single ray generation record, so this entry has an address and a size but
    // no stride; startIndex selects the program.
    desc.RayGenerationShaderRecord = {start(shaderBindingGroupsInfo.rayGen), shaderBindingGroupsInfo.rayGen.size};
    desc.MissShaderTable = {start(shaderBindingGroupsInfo.miss), shaderBindingGroupsInfo.miss.size,
                            shaderBindingGroupsInfo.miss.stride};
    desc.HitGroupTable = {start(shaderBindingGroupsInfo.hitGroup), shaderBindingGroupsInfo.hitGroup.size,
                          shaderBindingGroupsInfo.hitGroup.stride};
    desc.CallableShaderTable = {start(shaderBindingGroupsInfo.callable), shaderBindingGroupsInfo.callable.size,
                                shaderBindingGroupsInfo.callable.stride};
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    d3d4->DispatchRays(&desc);
}

} // namespace rhi
