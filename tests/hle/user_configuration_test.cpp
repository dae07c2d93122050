/*
 * Checks how the user configuration is read from JSON, brought into range and written back.
 * Reading and validating are separate steps: read converts types but keeps values that are out of
 * range, and validate has to follow before they are used. A document that fails to read leaves the
 * defaults and one line on stderr. Further cases cover the choice of graphics API on Linux and the
 * written form.
 */
#include "ro64/common/config/user_configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using RO64::UserConfiguration;
using API = UserConfiguration::GraphicsAPI;

struct ReadResult {
    bool ok;
    UserConfiguration configuration;
    std::string error;
};

ReadResult readText(const std::string& text) {
    std::istringstream stream(text);
    ReadResult result{false, {}, {}};
    result.configuration.developerMode = true; // a failed read must reset it
    // Captured around the read alone, so error holds just what read printed.
    testing::internal::CaptureStderr();
    result.ok = result.configuration.read(stream);
    result.error = testing::internal::GetCapturedStderr();
    return result;
}

// The members are raw JSON text, so string values need their own quotes inside.
std::string inConfiguration(const std::string& members) { return "{\"configuration\": {" + members + "}}"; }

TEST(UserConfiguration, DocumentsThatFailGiveTheDefaultsAndOneMessage) {
    const std::string failures[] = {
        "",                                                    // nothing to parse
        "{\"configuration\": ",                                // cut short
        "[1, 2]",                                              // root not an object
        "{\"configuration\": 7}",                              // member not an object
        inConfiguration("\"refreshRateTarget\": \"60\""),      // string for a number
        inConfiguration("\"displayBuffering\": true"),         // boolean for a mode
        inConfiguration("\"aspectTarget\": false"),            // boolean for a double
        inConfiguration("\"developerMode\": 1"),               // number for a boolean
    };
    for (const std::string& text : failures) {
        const ReadResult result = readText(text);
        EXPECT_FALSE(result.ok) << text;
        // Equality with a default object also shows that developerMode, set before the read, went
        // back.
        EXPECT_EQ(result.configuration, UserConfiguration()) << text;
        EXPECT_EQ(result.error.rfind("JSON parsing error: ", 0), 0u) << text;
        EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << text;
    }
    // Picks by position, so entries 3 and 4 of the list above have to keep their places.
    EXPECT_NE(readText(failures[4]).error.find("type must be number, but is string"), std::string::npos);
    EXPECT_NE(readText(failures[3]).error.find("cannot use value() with number"), std::string::npos);
}

TEST(UserConfiguration, ReadsValuesAndLeavesRangesToValidate) {
    ReadResult empty = readText("{}");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.configuration, UserConfiguration());
    EXPECT_EQ(empty.error, "");

    ReadResult r = readText(inConfiguration(
        "\"antialiasing\": \"MSAA8X\", \"resolutionMultiplier\": 40, \"graphicsAPI\": \"Metal\","
        "\"refreshRateTarget\": 5, \"downsampleMultiplier\": 0, \"aspectTarget\": 0.05,"
        "\"filtering\": \"linear\", \"upscale2D\": 2, \"extAspectTarget\": 3,"
        "\"developerMode\": true, \"displayBuffering\": 7"));
    ASSERT_TRUE(r.ok) << r.error;
    UserConfiguration& c = r.configuration;
    EXPECT_EQ(c.antialiasing, UserConfiguration::Antialiasing::MSAA8X);
    // 40 is above 32, the value validate brings it down to below, and read still keeps it.
    EXPECT_EQ(c.resolutionMultiplier, 40.0);
    EXPECT_EQ(c.graphicsAPI, API::Metal);
    EXPECT_EQ(c.filtering, UserConfiguration::Filtering::Nearest); // the comparison is exact
    EXPECT_EQ(c.upscale2D, UserConfiguration::Upscale2D::Original); // numbers are no names
    EXPECT_EQ(c.resolution, UserConfiguration::Resolution::WindowIntegerScale); // missing: default
    EXPECT_TRUE(c.developerMode);
    c.validate();
    EXPECT_EQ(c.resolutionMultiplier, 32.0);
    EXPECT_EQ(c.msaaSampleCount(), 8u);
    // Metal was read as asked, but it is not available on Linux, so validate falls back to
    // Automatic.
    EXPECT_EQ(c.graphicsAPI, API::Automatic);
    EXPECT_EQ(c.refreshRateTarget, 10);
    EXPECT_EQ(c.downsampleMultiplier, 1);
    // The lower bound is the float nearest 0.1 widened to double, hence the digits.
    EXPECT_EQ(c.aspectTarget, 0.10000000149011612);
    EXPECT_EQ(c.extAspectTarget, 3.0);
    EXPECT_EQ(c.displayBuffering, 1);
}

TEST(UserConfiguration, IntegersTruncateAndSaturate) {
    struct Case {
        const char* value;
        int32_t afterValidate;
    };
    // Validate keeps 10 to 1000. A true reads as 1 and is raised to 10. 4294967306 is 2^32 + 10,
    // which would come out as 10 if it were cut to 32 bits, so 1000 shows that the conversion
    // saturates.
    const Case cases[] = {{"true", 10}, {"99.9", 99}, {"1e20", 1000}, {"4294967306", 1000}, {"-4294967306", 10}};
    for (const Case& c : cases) {
        ReadResult r = readText(inConfiguration(std::string("\"refreshRateTarget\": ") + c.value));
        ASSERT_TRUE(r.ok) << c.value << r.error;
        r.configuration.validate();
        EXPECT_EQ(r.configuration.refreshRateTarget, c.afterValidate) << c.value;
    }
}

TEST(UserConfiguration, ValidateClampsEnumerationsBothWays) {
    UserConfiguration c;
    c.antialiasing = UserConfiguration::Antialiasing(-3);
    c.hardwareResolve = UserConfiguration::HardwareResolve(9);
    c.graphicsAPI = API(12);
    c.resolutionMultiplier = -1.0;
    c.validate();
    EXPECT_EQ(c.antialiasing, UserConfiguration::Antialiasing::None);
    EXPECT_EQ(c.hardwareResolve, UserConfiguration::HardwareResolve::Automatic);
    EXPECT_EQ(c.graphicsAPI, API::Automatic);
    EXPECT_EQ(c.resolutionMultiplier, 0.0);
    // The free function can be given a value that validate has not seen, and answers one sample
    // for this one outside the enumeration.
    EXPECT_EQ(RO64::msaaSampleCountFor(UserConfiguration::Antialiasing(7)), 1u);
    EXPECT_EQ(RO64::msaaSampleCountFor(UserConfiguration::Antialiasing::MSAA2X), 2u);
}

TEST(UserConfiguration, GraphicsApiOnLinux) {
    EXPECT_EQ(RO64::resolveGraphicsAPI(API::Automatic), API::Vulkan);
    EXPECT_EQ(RO64::resolveGraphicsAPI(API::D3D12), API::Vulkan);
    EXPECT_EQ(RO64::resolveGraphicsAPI(API::Vulkan), API::Vulkan);
    // Resolving does not ask whether an API is available: Metal passes through although the check
    // below says no, so validate has to come first.
    EXPECT_EQ(RO64::resolveGraphicsAPI(API::Metal), API::Metal);
    EXPECT_TRUE(RO64::isGraphicsAPIAvailable(API::Vulkan));
    EXPECT_TRUE(RO64::isGraphicsAPIAvailable(API::Automatic));
    EXPECT_FALSE(RO64::isGraphicsAPIAvailable(API::D3D12));
    EXPECT_FALSE(RO64::isGraphicsAPIAvailable(API::Metal));
}

TEST(UserConfiguration, WritesTheGoldenDocumentAndReadsItBack) {
    std::ostringstream written;
    ASSERT_TRUE(UserConfiguration().write(written));
    std::ifstream golden(KESTRUNE_HLE_TEST_DATA "/default_user_configuration.json");
    ASSERT_TRUE(golden.is_open());
    std::stringstream expected;
    expected << golden.rdbuf();
    // Compared byte for byte, so a new member or a changed default needs the golden document
    // changed too.
    EXPECT_EQ(written.str(), expected.str());

    UserConfiguration changed;
    changed.aspectRatio = UserConfiguration::AspectRatio::Manual;
    // A float's value widened to double: its digits must survive the text for the exact comparison
    // to hold.
    changed.extAspectTarget = 2.3333332538604736;
    changed.idleWorkActive = false;
    changed.refreshRate = UserConfiguration::RefreshRate(5); // outside the table: first name
    std::stringstream roundTrip;
    ASSERT_TRUE(changed.write(roundTrip));
    EXPECT_NE(roundTrip.str().find("\"refreshRate\": \"Original\""), std::string::npos);
    UserConfiguration back;
    ASSERT_TRUE(back.read(roundTrip));
    // The unnamed value 5 was written as Original, so the expected object has to take that value
    // before the comparison.
    changed.refreshRate = UserConfiguration::RefreshRate::Original;
    EXPECT_EQ(back, changed);
}

} // namespace
