#include "ro64/common/system/widen_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using RO64::win32::Utf8ConversionException;
using RO64::win32::widenUtf8;

TEST(WidenUtf8, DecodesEveryLength) {
    EXPECT_EQ(widenUtf8(""), L"");
    EXPECT_EQ(widenUtf8("pack.rtz"), L"pack.rtz");
    // Two, three and four bytes: é, €, U+1F600, and the last code point.
    EXPECT_EQ(widenUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"),
              std::wstring({wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600), wchar_t(0x10FFFF)}));
}

TEST(WidenUtf8, RejectsInvalidSequencesWithCode1113) {
    const char* invalid[] = {
        "\xC3\x28",          // a lead byte followed by no continuation
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/" in three bytes
        "\xF0\x80\x80\xAF",  // overlong in four bytes
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\x80",              // a continuation without a lead
        "ok\xE2\x82",        // cut short
        "\xFF",
    };
    for (const char* text : invalid) {
        try {
            widenUtf8(text);
            ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(text));
        } catch (const Utf8ConversionException& e) {
            EXPECT_STREQ(e.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(e.errorCode(), 1113u);
            EXPECT_EQ(e.detail(), 0u);
            const Utf8ConversionException copy = e;
            EXPECT_STREQ(copy.what(), e.what());
        }
    }
}

} // namespace
