/*
 * Collects a ray-tracing pipeline as a list of subobjects: libraries first, then hit groups, then
 * the configurations and root signatures, with each association right after the subobject it
 * points at. The list is a web of pointers into this builder's own members, among them the names,
 * the exports and the list itself, so each array must stop moving before its address is used. A
 * description is good until the next build or the end of the builder, and a copied builder would
 * still point into the one it was copied from.
 */
#include "rhi/d3d12/ray_tracing_state_object.h"

#include <algorithm>

#include "rhi/d3d12/d3d12_shader.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

// Stores a wide copy of the name and returns a pointer that holds until the next build clears
// names. Null stays null, which is how a hit group says it lacks a shader.
const wchar_t* RaytracingStateObjectBuilder::keep(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    names.push_back(utf8ToWide(name));
    return names.back().c_str();
}

void RaytracingStateObjectBuilder::build(const RenderRaytracingPipelineDesc& desc, ID3D12RootSignature* localSignature,
                                         ID3D12RootSignature* globalPlaceholder,
                                         ID3D12RootSignature* localPlaceholder) {
    names.clear();
    exports.clear();
    libraries.clear();
    hitGroups.clear();
    programExports.clear();
    hitGroupExports.clear();
    subobjectList.clear();
    programs.clear();

    // Every array that subobjects point into is sized before it is filled.
    uint32_t symbolTotal = 0;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        symbolTotal += desc.libraries[l].symbolsCount;
    }
    // With 2 libraries of 3 and 4 symbols this reserves 7 exports, so the pExports pointer of the
    // first library survives the filling of the second.
    exports.reserve(symbolTotal);
    libraries.reserve(desc.librariesCount);
    hitGroups.reserve(desc.hitGroupsCount);
    // The 8 covers the configuration, signature and association entries added after the hit
    // groups; adding another there means raising it, as the associations point into this list.
    subobjectList.reserve(desc.librariesCount + desc.hitGroupsCount + 8);

    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const size_t firstExport = exports.size();
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            D3D12_EXPORT_DESC exportDesc = {};
            // Name is what the rest of the pipeline calls the shader, and ExportToRename is its
            // name inside the library; with no exportName the two are the same.
            exportDesc.Name = keep(symbol.importName);
            exportDesc.ExportToRename = symbol.exportName != nullptr ? keep(symbol.exportName) : exportDesc.Name;
            exports.push_back(exportDesc);
            programs.push_back(symbol.importName != nullptr ? symbol.importName : "");
        }
        D3D12_DXIL_LIBRARY_DESC libraryDesc = {};
        if (library.shader != nullptr) {
            libraryDesc.DXILLibrary = static_cast<const D3D12Shader*>(library.shader)->nativeBytecode();
        }
        libraryDesc.NumExports = UINT(exports.size() - firstExport);
        libraryDesc.pExports = exports.data() + firstExport;
        libraries.push_back(libraryDesc);
        subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries.back()});
    }

    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[h];
        D3D12_HIT_GROUP_DESC hitGroup = {};
        hitGroup.Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroup.HitGroupExport = keep(group.hitGroupName);
        hitGroup.ClosestHitShaderImport = keep(group.closestHitName);
        hitGroup.AnyHitShaderImport = keep(group.anyHitName);
        hitGroup.IntersectionShaderImport = keep(group.intersectionName);
        hitGroups.push_back(hitGroup);
        subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups.back()});
        // The shaders a hit group imports are reached through it, not as programs of their own.
        for (const char* imported : {group.closestHitName, group.anyHitName, group.intersectionName}) {
            if (imported != nullptr) {
                // Symbols rayGen, miss and hit with a group HG importing hit leave the programs
                // rayGen, miss, HG. Hit groups may share a shader: the second removal then finds
                // nothing.
                programs.erase(std::remove(programs.begin(), programs.end(), std::string(imported)), programs.end());
            }
        }
        programs.push_back(group.hitGroupName != nullptr ? group.hitGroupName : "");
    }

    // Runs after the hit groups, since they remove names from programs and append their own.
    for (const std::string& program : programs) {
        programExports.push_back(keep(program.c_str()));
    }
    for (const D3D12_HIT_GROUP_DESC& hitGroup : hitGroups) {
        hitGroupExports.push_back(hitGroup.HitGroupExport);
    }

    shaderConfig.MaxPayloadSizeInBytes = desc.maxPayloadSize;
    shaderConfig.MaxAttributeSizeInBytes = desc.maxAttributeSize;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    // Points at the shader configuration just pushed, so it has to run before the association
    // itself is pushed.
    shaderConfigAssociation.pSubobjectToAssociate = &subobjectList.back();
    shaderConfigAssociation.NumExports = UINT(programExports.size());
    shaderConfigAssociation.pExports = programExports.data();
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});

    localRootSignature.pLocalRootSignature = localSignature;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localRootSignature});
    localRootAssociation.pSubobjectToAssociate = &subobjectList.back();
    localRootAssociation.NumExports = UINT(hitGroupExports.size());
    localRootAssociation.pExports = hitGroupExports.data();
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localRootAssociation});

    globalPlaceholderSignature.pGlobalRootSignature = globalPlaceholder;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalPlaceholderSignature});
    // No association names this signature, so Direct3D 12 applies it by default to exports without
    // an explicit one; the hit groups keep localSignature.
    localPlaceholderSignature.pLocalRootSignature = localPlaceholder;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localPlaceholderSignature});

    stateObjectConfig.Flags = desc.stateUpdateEnabled ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
                                                      : D3D12_STATE_OBJECT_FLAG_NONE;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &stateObjectConfig});
    pipelineConfig.MaxTraceRecursionDepth = desc.maxRecursionDepth;
    subobjectList.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    stateDesc.Type = D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    stateDesc.NumSubobjects = UINT(subobjectList.size());
    stateDesc.pSubobjects = subobjectList.data();
}

} // namespace rhi
