// A texture pack's replacement database: which image replaces which texture hash, and how
// each image is loaded and sampled.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace RO64 {

// When a replacement image is loaded.
enum class ReplacementOperation : uint32_t {
    Preload = 0, // while the pack loads
    Stream = 1,  // by the stream threads when first needed; the low-mip image stands in meanwhile
    Stall = 2,   // by the texture thread when first needed
    Auto = 3,    // in an entry: from the defaults and filters
};

// The sampling shift that the texture cache applies to a replacement.
enum class ReplacementShift : uint32_t {
    None = 0,
    Half = 1,
    Auto = 2, // in an entry: from the defaults and filters
};

// How entries without a path find their image: by the file name's ro64 or rice hash text.
enum class ReplacementAutoPath : uint32_t {
    RO64 = 0,
    Rice = 1,
};

// The layout version that the writer produces, and the newest texture hash version.
constexpr uint32_t ReplacementConfigurationVersion = 3;
constexpr uint32_t ReplacementHashVersion = 5;

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::RO64;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = ReplacementConfigurationVersion;
    uint32_t hashVersion = ReplacementHashVersion; // the texture hash version of the "ro64" texts
    friend bool operator==(const ReplacementConfiguration&, const ReplacementConfiguration&) = default;
};

struct ReplacementHashes {
    std::string ro64; // the texture hash in hexadecimal
    std::string rice; // the rice-style hash, key of rice automatic paths
    friend bool operator==(const ReplacementHashes&, const ReplacementHashes&) = default;
};

struct ReplacementEntry {
    std::string path; // relative to the pack root, '/' or '\', extension optional; empty: automatic path
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
    friend bool operator==(const ReplacementEntry&, const ReplacementEntry&) = default;
};

struct ReplacementOperationFilter {
    std::string wildcard; // '/' separators
    ReplacementOperation operation = ReplacementOperation::Stream;
    friend bool operator==(const ReplacementOperationFilter&, const ReplacementOperationFilter&) = default;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
    friend bool operator==(const ReplacementShiftFilter&, const ReplacementShiftFilter&) = default;
};

// One database entry resolved to an image file of a loaded pack.
struct ReplacementMatch {
    int32_t fileSystemIndex = 0;  // the pack's position in the loaded list
    uint64_t hash = 0;            // the parsed ro64 text
    std::string relativePath;     // the image file, '/' separators, with its extension
    ReplacementOperation operation = ReplacementOperation::Auto; // after defaults and filters
    ReplacementOperation entryOperation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;             // after defaults and filters
    ReplacementShift entryShift = ReplacementShift::Auto;
    friend bool operator==(const ReplacementMatch&, const ReplacementMatch&) = default;
};

using ReplacementMatchMap = std::unordered_map<uint64_t, ReplacementMatch>;

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementEntry> textures; // in file order
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles; // kept and written back, read by nothing
    // Parsed ro64 hash to position in textures, for every entry with a ro64 text; where
    // several entries share a hash, the last one after a read or a rebuild.
    std::unordered_map<uint64_t, uint32_t> hashIndex;

    // Overwrites the entry indexed under the new entry's hash, or appends it and indexes
    // it. Returns its position.
    uint32_t addReplacement(const ReplacementEntry& entry);
    void rebuildHashIndex();
    // A copy of the indexed entry; an entry with empty texts and "auto" when the hash has none.
    ReplacementEntry getReplacement(uint64_t hash) const;

    // An operation other than "auto" stays; "auto" becomes the default, overridden by
    // every filter whose wildcard matches the path, so the last matching filter wins.
    ReplacementOperation resolveOperation(const std::string& relativePath, ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;
    // Each match's operation (shift) resolved anew from its path and its entry's value.
    void resolveOperations(ReplacementMatchMap& matches) const;
    void resolveShifts(ReplacementMatchMap& matches) const;

    friend bool operator==(const ReplacementDatabase&, const ReplacementDatabase&) = default;
};

} // namespace RO64
