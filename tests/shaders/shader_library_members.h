/*
 * Tables that let a test walk the shader library's pipelines in a loop and name the one that
 * fails. Each entry joins a printable name to two pointers to members, which a test applies to a
 * library of its own with the .* operator. The lists differ in when their members are filled, so a
 * test picks the list that fits the set-up call it has just made.
 */
#pragma once

// The shader library's pipeline members with their layout members, grouped by the set-up call
// that makes them, for tests that check each one.

#include <vector>

#include "ro64/shaders/shader_library.h"

namespace RO64::test {

// Refers to members of the class, not to one library's objects, so the same entry serves any
// number of libraries and owns nothing.
struct LibraryMemberRef {
    const char* name;
    std::unique_ptr<rhi::RenderPipeline> ShaderLibrary::*pipeline;
    std::unique_ptr<rhi::RenderPipelineLayout> ShaderLibrary::*layout;
};

// For idle this gives "idle", &ShaderLibrary::idle and &ShaderLibrary::idleLayout. A pipeline
// without a layout member of the matching name does not compile.
#define RO64_MEMBER_REF(member) LibraryMemberRef{#member, &ShaderLibrary::member, &ShaderLibrary::member##Layout}

inline const std::vector<LibraryMemberRef> commonMembers = {
    RO64_MEMBER_REF(bicubicScaling), RO64_MEMBER_REF(boxFilter), RO64_MEMBER_REF(idle),
    RO64_MEMBER_REF(fbChangesClear), RO64_MEMBER_REF(fbChangesCompare), RO64_MEMBER_REF(fbChangesFull),
    RO64_MEMBER_REF(fbReinterpret), RO64_MEMBER_REF(fbReadback), RO64_MEMBER_REF(fbReadbackFormat5),
    RO64_MEMBER_REF(fbReadbackFormat5MS), RO64_MEMBER_REF(textureResample), RO64_MEMBER_REF(histogramAverage),
    RO64_MEMBER_REF(histogramClear), RO64_MEMBER_REF(histogramSet), RO64_MEMBER_REF(luminanceHistogram),
    RO64_MEMBER_REF(rspModify), RO64_MEMBER_REF(rspProcess), RO64_MEMBER_REF(rspSmoothNormal),
    RO64_MEMBER_REF(rspWorld), RO64_MEMBER_REF(textureDecode), RO64_MEMBER_REF(raytracingCompose),
    RO64_MEMBER_REF(textureCopy), RO64_MEMBER_REF(videoInterfaceNearest), RO64_MEMBER_REF(videoInterfaceLinear),
    RO64_MEMBER_REF(videoInterfacePixelScaling),
};

// Made again by every setupMultisamplingShaders.
inline const std::vector<LibraryMemberRef> multisamplingMembers = {
    RO64_MEMBER_REF(fbChangesDrawColor), RO64_MEMBER_REF(fbChangesDrawDepth), RO64_MEMBER_REF(renderTargetCopy),
    RO64_MEMBER_REF(renderTargetCopyDepth), RO64_MEMBER_REF(raytracingFlow), RO64_MEMBER_REF(raytracingResolve),
    RO64_MEMBER_REF(rspVertexTestZ), RO64_MEMBER_REF(rspVertexTestZAlt),
};

// Made only for 2, 4 and 8 samples.
inline const std::vector<LibraryMemberRef> perSampleCountMembers = {
    RO64_MEMBER_REF(renderTargetCopyMS), RO64_MEMBER_REF(renderTargetCopyDepthMS), RO64_MEMBER_REF(textureResolve),
};

#undef RO64_MEMBER_REF

} // namespace RO64::test
