// The JSON form of the user configuration.
#include "ro64/common/config/user_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace RO64 {

namespace {

using json = nlohmann::json;
using Config = UserConfiguration;

// The JSON strings of each enumeration, by value.
constexpr std::string_view kGraphicsAPINames[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
constexpr std::string_view kResolutionNames[] = {"Original", "WindowIntegerScale", "Manual"};
constexpr std::string_view kAntialiasingNames[] = {"None", "MSAA2X", "MSAA4X", "MSAA8X"};
constexpr std::string_view kFilteringNames[] = {"Nearest", "Linear", "AntiAliasedPixelScaling"};
constexpr std::string_view kAspectRatioNames[] = {"Original", "Expand", "Manual"};
constexpr std::string_view kUpscale2DNames[] = {"Original", "ScaledOnly", "All"};
constexpr std::string_view kRefreshRateNames[] = {"Original", "Display", "Manual"};
constexpr std::string_view kInternalColorFormatNames[] = {"Standard", "High", "Automatic"};
constexpr std::string_view kHardwareResolveNames[] = {"Disabled", "Enabled", "Automatic"};

// The value is the index into the table, so each table must list its names in enumerator order. A
// value outside the table is written as the first name.
template <typename E> std::string_view enumName(E value, std::span<const std::string_view> names) {
    const int32_t index = int32_t(value);
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : names[0];
}

// Any JSON value is accepted: a string of the table gives its entry, anything else the first.
template <typename E> E readEnum(const json& j, const char* key, E fallback, std::span<const std::string_view> names) {
    const auto found = j.find(key);
    if (found == j.end()) {
        // The fallback serves only for a missing key; a key with an unusable value ends at the
        // first enumerator instead.
        return fallback;
    }
    if (found->is_string()) {
        const std::string& text = found->get_ref<const std::string&>();
        for (size_t i = 0; i < names.size(); ++i) {
            // The match is exact, including case: "MSAA4X" gives 2, while "msaa4x" matches nothing
            // and ends as None.
            if (names[i] == text) {
                return E(int32_t(i));
            }
        }
    }
    return E(0);
}

// A number (fractions truncated, values beyond the 32-bit range saturated rather than
// wrapped into it) or, where allowed, a boolean.
int32_t readInteger(const json& j, const char* key, int32_t fallback, bool allowBoolean) {
    const auto found = j.find(key);
    if (found == j.end()) {
        return fallback;
    }
    // Has to come before the number test, because JSON booleans do not count as numbers and would
    // be thrown out there.
    if (allowBoolean && found->is_boolean()) {
        return found->get<bool>() ? 1 : 0;
    }
    if (!found->is_number()) {
        // Uses the library's own exception type, so read() handles it in the same place as the
        // errors the library throws itself.
        throw json::type_error::create(302, std::string("type must be number, but is ") + found->type_name(),
                                       &*found);
    }
    // A double holds both 32-bit limits exactly, so the casts back to integers below lose nothing.
    constexpr double lowest = double(std::numeric_limits<int32_t>::min());
    constexpr double highest = double(std::numeric_limits<int32_t>::max());
    if (found->is_number_float()) {
        // The clamp must come before the cast, since converting a double outside the target's
        // range is undefined. 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
        return int32_t(std::clamp(std::trunc(found->get<double>()), lowest, highest));
    }
    // The parser stores non-negative integers as unsigned. They are handled before the signed case
    // because a value above the signed 64-bit maximum would turn negative there; 3000000000
    // saturates to 2147483647.
    if (found->is_number_unsigned()) {
        return int32_t(std::min<uint64_t>(found->get<uint64_t>(), uint64_t(highest)));
    }
    // For parsed text this leaves the negative integers: -3000000000 becomes -2147483648.
    return int32_t(std::clamp<int64_t>(found->get<int64_t>(), int64_t(lowest), int64_t(highest)));
}

} // namespace

// Replaces whatever j held with a new object. The key strings must match those in from_json(), or
// a saved setting would come back as its default.
void to_json(json& j, const UserConfiguration& c) {
    j = json::object();
    j["graphicsAPI"] = enumName(c.graphicsAPI, kGraphicsAPINames);
    j["resolution"] = enumName(c.resolution, kResolutionNames);
    j["displayBuffering"] = c.displayBuffering;
    j["antialiasing"] = enumName(c.antialiasing, kAntialiasingNames);
    j["resolutionMultiplier"] = c.resolutionMultiplier;
    j["downsampleMultiplier"] = c.downsampleMultiplier;
    j["filtering"] = enumName(c.filtering, kFilteringNames);
    j["aspectRatio"] = enumName(c.aspectRatio, kAspectRatioNames);
    j["aspectTarget"] = c.aspectTarget;
    j["extAspectRatio"] = enumName(c.extAspectRatio, kAspectRatioNames);
    j["extAspectTarget"] = c.extAspectTarget;
    j["upscale2D"] = enumName(c.upscale2D, kUpscale2DNames);
    j["threePointFiltering"] = c.threePointFiltering;
    j["refreshRate"] = enumName(c.refreshRate, kRefreshRateNames);
    j["refreshRateTarget"] = c.refreshRateTarget;
    j["internalColorFormat"] = enumName(c.internalColorFormat, kInternalColorFormatNames);
    j["hardwareResolve"] = enumName(c.hardwareResolve, kHardwareResolveNames);
    j["idleWorkActive"] = c.idleWorkActive;
    j["developerMode"] = c.developerMode;
}

void from_json(const json& j, UserConfiguration& c) {
    // Tested before any field is written: find() on a non-object simply finds nothing, so the
    // first fields would otherwise be set to defaults before value() threw.
    if (!j.is_object()) {
        throw json::type_error::create(306, std::string("cannot use value() with ") + j.type_name(), &j);
    }
    // Missing keys take their value from this fresh record, not from what c held before. A wrong
    // type further down throws and leaves c partly filled.
    const Config d;
    c.graphicsAPI = readEnum(j, "graphicsAPI", d.graphicsAPI, kGraphicsAPINames);
    c.resolution = readEnum(j, "resolution", d.resolution, kResolutionNames);
    c.displayBuffering = readInteger(j, "displayBuffering", d.displayBuffering, false);
    c.antialiasing = readEnum(j, "antialiasing", d.antialiasing, kAntialiasingNames);
    // value() falls back only when the key is absent; a null or a string under the key throws.
    c.resolutionMultiplier = j.value("resolutionMultiplier", d.resolutionMultiplier);
    // Booleans are accepted here: true reads as 1 and false as 0, which validate() then raises to
    // 1.
    c.downsampleMultiplier = readInteger(j, "downsampleMultiplier", d.downsampleMultiplier, true);
    c.filtering = readEnum(j, "filtering", d.filtering, kFilteringNames);
    c.aspectRatio = readEnum(j, "aspectRatio", d.aspectRatio, kAspectRatioNames);
    c.aspectTarget = j.value("aspectTarget", d.aspectTarget);
    c.extAspectRatio = readEnum(j, "extAspectRatio", d.extAspectRatio, kAspectRatioNames);
    c.extAspectTarget = j.value("extAspectTarget", d.extAspectTarget);
    c.upscale2D = readEnum(j, "upscale2D", d.upscale2D, kUpscale2DNames);
    c.threePointFiltering = j.value("threePointFiltering", d.threePointFiltering);
    c.refreshRate = readEnum(j, "refreshRate", d.refreshRate, kRefreshRateNames);
    // A boolean passes here too; true reads as 1, and validate() lifts it to the minimum of 10.
    c.refreshRateTarget = readInteger(j, "refreshRateTarget", d.refreshRateTarget, true);
    c.internalColorFormat = readEnum(j, "internalColorFormat", d.internalColorFormat, kInternalColorFormatNames);
    c.hardwareResolve = readEnum(j, "hardwareResolve", d.hardwareResolve, kHardwareResolveNames);
    c.idleWorkActive = j.value("idleWorkActive", d.idleWorkActive);
    c.developerMode = j.value("developerMode", d.developerMode);
}

bool UserConfiguration::read(std::istream& stream) {
    try {
        // Throws on malformed text, an empty stream included. The conversion that follows builds a
        // separate record and assigns it whole, so a failure halfway never leaves a mixture of old
        // and new fields.
        const json document = json::parse(stream);
        *this = document.value("configuration", UserConfiguration());
        // Tests bad() because reaching the end of the input is normal and must not count as a
        // failure.
        return !stream.bad();
    } catch (const json::exception& e) {
        // The base class catches syntax errors as well as the type errors thrown by from_json()
        // and readInteger().
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        *this = UserConfiguration();
        return false;
    }
}

bool UserConfiguration::write(std::ostream& stream) const {
    json document;
    // The assignment converts the record through to_json(); the wrapper key is the one read()
    // looks up.
    document["configuration"] = *this;
    stream << document.dump(4) << '\n';
    return !stream.bad();
}

} // namespace RO64
