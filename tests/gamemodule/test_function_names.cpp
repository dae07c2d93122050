/*
 * Checks the names given to guest addresses and that the library table agrees with the synthetic
 * images.
 */
#include <gtest/gtest.h>

#include "gamemodule/function_names.h"
#include "synthetic_image.h"

using namespace gamemodule;

// An address must match a start exactly: 0x80068D64, four bytes into osInvalDCache, falls back to
// func_ and eight upper-case hex digits, padded with zeros.
TEST(FunctionNames, NamesByAddress) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x80068D60, "osInvalDCache"},         {0x80077C90, "__osSetCompare"},
        {0x8006B648, "viMgrMain"},             {0x8006F534, "__osPopThread"},
        {0x80068C40, "func_80068C40"},         {0x80000400, "func_80000400"},
        {0x0000ABCD, "func_0000ABCD"},         {0x80068C8C, "main_context_restore"},
        {0x80068D0C, "main_stack_enter"},      {0x80068D64, "func_80068D64"},
    };
    for (const auto& [address, name] : cases) EXPECT_EQ(guest_function_name(address), name) << std::hex << address;
}

TEST(FunctionNames, LibraryTable) {
    EXPECT_EQ(libultra_function_names.size(), 84u);
    // These two are named by guest_function_name but are not library routines.
    EXPECT_EQ(libultra_function_names.count(0x80068C8C), 0u);
    EXPECT_EQ(libultra_function_names.count(0x80068D0C), 0u);
    // The synthetic images place their library routines at exactly these addresses.
    std::set<uint32_t> synthetic(std::begin(synth::standard::libultra_addresses),
                                 std::end(synth::standard::libultra_addresses));
    std::set<uint32_t> named;
    for (const auto& [address, name] : libultra_function_names) named.insert(address);
    // Comparing sets catches an address missing on either side.
    EXPECT_EQ(synthetic, named);
}
