/*
 * Moves a replacement database between its C++ form and the library's JSON document. Reading
 * checks the root, then hands each part to a helper that throws at the first value of the wrong
 * type, so a caller gets a complete database or an exception. Enumerations pass through the same
 * name tables in both directions, so a written name reads back as the same member. The hash index
 * is rebuilt only after the lists are filled. Writing builds a whole document first and turns it
 * into text in one step.
 */
#include "ro64/textures/replacement_database_json.h"

#include "ro64/textures/replacement_names.h"
#include "ro64/textures/replacement_text.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace RO64 {

namespace {

using json = nlohmann::json;

// A name's position in these tables is the numeric value of its enumeration member: readName casts
// the index and nameOf indexes by the value. Reordering a table or its enumeration alone would
// silently change what a pack means.
constexpr const auto& operationNames = replacementOperationNames;
constexpr const auto& shiftNames = replacementShiftNames;
constexpr const auto& autoPathNames = replacementAutoPathNames;

// The member whose name the value is exactly; anything else, of any JSON type, is the
// first member.
template <typename Enum, size_t N>
Enum readName(const json& object, const char* key, Enum missing, const std::array<std::string_view, N>& names) {
    // Absent and unrecognised are separate cases. Only an absent key gives the caller's default; a
    // null, a number or an unknown name falls through to the first member.
    const auto it = object.find(key);
    if (it == object.end()) return missing;
    if (it->is_string()) {
        const std::string& text = it->template get_ref<const std::string&>();
        for (size_t i = 0; i < N; ++i)
            if (text == names[i]) return Enum(i);
    }
    return Enum(0);
}

template <typename Enum, size_t N>
std::string nameOf(Enum value, const std::array<std::string_view, N>& names) {
    // at() checks the range, so a value without a name in the table raises std::out_of_range
    // rather than reading past the array.
    return std::string(names.at(size_t(value)));
}

// The library's own type errors for containers of the wrong kind: a lookup on a value
// that is no object would otherwise just find nothing.
const json::object_t& asObject(const json& value) { return value.get_ref<const json::object_t&>(); }
const json::array_t& arrayAt(const json& object, const char* key) {
    // Static because the function returns a reference, which must outlive the call when the key is
    // absent.
    static const json::array_t empty;
    const auto it = object.find(key);
    return it == object.end() ? empty : it->get_ref<const json::array_t&>();
}

// Only an absent key reads as empty. An explicit null is present, and get raises a type error for
// it.
std::string textAt(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? std::string() : it->get<std::string>();
}

uint32_t numberAt(const json& object, const char* key, uint32_t missing) {
    const auto it = object.find(key);
    return it == object.end() ? missing : replacementNumber(*it, key);
}

ReplacementConfiguration readConfiguration(const json& object) {
    asObject(object);
    ReplacementConfiguration configuration;
    // The version comes first: the default shift of older layouts was "none".
    configuration.configurationVersion = numberAt(object, "configurationVersion", 1);
    configuration.autoPath = readName(object, "autoPath", ReplacementAutoPath::RO64, autoPathNames);
    configuration.defaultOperation = readName(object, "defaultOperation", ReplacementOperation::Stream, operationNames);
    // A file without a version counts as version 1, so its missing shift reads as None, as it does
    // for version 2; from version 3 on it reads as Half.
    configuration.defaultShift = readName(object, "defaultShift",
                                          configuration.configurationVersion >= 3 ? ReplacementShift::Half
                                                                                  : ReplacementShift::None,
                                          shiftNames);
    configuration.hashVersion = numberAt(object, "hashVersion", 1);
    return configuration;
}

ReplacementEntry readEntry(const json& object) {
    asObject(object);
    ReplacementEntry entry;
    entry.path = textAt(object, "path");
    if (const auto hashes = object.find("hashes"); hashes != object.end()) {
        asObject(*hashes);
        // The presence of "ro64" decides, not its content: an empty "ro64" still hides "ro64v1",
        // whose type is then not even looked at.
        entry.hashes.ro64 = hashes->contains("ro64") ? textAt(*hashes, "ro64") : textAt(*hashes, "ro64v1");
        entry.hashes.rice = textAt(*hashes, "rice");
    }
    entry.operation = readName(object, "operation", ReplacementOperation::Auto, operationNames);
    entry.shift = readName(object, "shift", ReplacementShift::Auto, shiftNames);
    return entry;
}

} // namespace

uint32_t replacementNumber(const json& value, const char* key) {
    // The library would read a boolean as a number.
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    // Whole numbers from 0 to UINT32_MAX; one written as 5.0 counts as 5.
    std::optional<uint32_t> number;
    if (value.is_number_unsigned()) {
        // The range is tested in 64 bits before the cast, which would turn 4294967296 into 0.
        if (const uint64_t whole = value.get<uint64_t>(); whole <= UINT32_MAX) number = uint32_t(whole);
    } else if (value.is_number_integer()) {
        if (const int64_t whole = value.get<int64_t>(); whole >= 0 && whole <= int64_t(UINT32_MAX))
            number = uint32_t(whole);
    } else if (const double real = value.get<double>();
               real >= 0.0 && real <= double(UINT32_MAX) && real == std::trunc(real)) {
        // The tests above must come before this cast, which is undefined for a double outside the
        // target's range. NaN fails the first comparison, and 5.5 fails the last because its
        // truncation is 5.
        number = uint32_t(real);
    }
    if (!number)
        throw json::out_of_range::create(406, std::string("\"") + key + "\" must be a whole number from 0 to " +
                                                  std::to_string(UINT32_MAX) + ", but is " + value.dump(), &value);
    return *number;
}

ReplacementDatabase readReplacementDatabase(const json& root) {
    asObject(root);
    ReplacementDatabase database;
    if (const auto configuration = root.find("configuration"); configuration != root.end())
        database.configuration = readConfiguration(*configuration);
    // The order of these reads decides which error a file with several faults raises.
    // DatabaseReader::finish keeps the same order, so a change here needs one there.
    for (const json& entry : arrayAt(root, "textures")) database.textures.push_back(readEntry(entry));
    for (const json& filter : arrayAt(root, "operationFilters")) {
        asObject(filter);
        database.operationFilters.push_back(
            {normalizeSeparators(textAt(filter, "wildcard")),
             readName(filter, "operation", ReplacementOperation::Stream, operationNames)});
    }
    for (const json& filter : arrayAt(root, "shiftFilters")) {
        asObject(filter);
        database.shiftFilters.push_back({normalizeSeparators(textAt(filter, "wildcard")),
                                         readName(filter, "shift", ReplacementShift::Half, shiftNames)});
    }
    for (const json& file : arrayAt(root, "extraFiles")) database.extraFiles.push_back(file.get<std::string>());
    // The version is overwritten last because readConfiguration needs the file's own number to
    // choose the default shift. The hash version stays as the file gave it.
    database.rebuildHashIndex();
    database.configuration.configurationVersion = ReplacementConfigurationVersion;
    return database;
}

json writeReplacementDatabase(const ReplacementDatabase& database) {
    const ReplacementConfiguration& configuration = database.configuration;
    json root = json::object();
    root["configuration"] = {
        {"autoPath", nameOf(configuration.autoPath, autoPathNames)},
        {"configurationVersion", ReplacementConfigurationVersion},
        {"defaultOperation", nameOf(configuration.defaultOperation, operationNames)},
        {"defaultShift", nameOf(configuration.defaultShift, shiftNames)},
        {"hashVersion", configuration.hashVersion},
    };
    // Starting from an explicit array makes an empty list come out as []. A default json value
    // would be written as null, which arrayAt refuses on the next load.
    json textures = json::array();
    for (const ReplacementEntry& entry : database.textures) {
        json object = {{"path", entry.path}, {"hashes", {{"ro64", entry.hashes.ro64}, {"rice", entry.hashes.rice}}}};
        if (entry.operation != ReplacementOperation::Auto)
            object["operation"] = nameOf(entry.operation, operationNames);
        if (entry.shift != ReplacementShift::Auto) object["shift"] = nameOf(entry.shift, shiftNames);
        textures.push_back(std::move(object));
    }
    root["textures"] = std::move(textures);
    json operationFilters = json::array();
    for (const ReplacementOperationFilter& filter : database.operationFilters)
        operationFilters.push_back(
            {{"operation", nameOf(filter.operation, operationNames)}, {"wildcard", filter.wildcard}});
    root["operationFilters"] = std::move(operationFilters);
    json shiftFilters = json::array();
    for (const ReplacementShiftFilter& filter : database.shiftFilters)
        shiftFilters.push_back({{"shift", nameOf(filter.shift, shiftNames)}, {"wildcard", filter.wildcard}});
    root["shiftFilters"] = std::move(shiftFilters);
    root["extraFiles"] = database.extraFiles;
    return root;
}

std::string replacementDatabaseText(const ReplacementDatabase& database) {
    // dump is strict about UTF-8 by default, so bad text throws here, before
    // saveReplacementDatabaseFile has touched the folder.
    return writeReplacementDatabase(database).dump(4) + "\n";
}

} // namespace RO64
