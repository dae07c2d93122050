// Rows of a case table named after their `name` field in test listings.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace texture_test {

struct ParamName {
    template <typename T> std::string operator()(const testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};

} // namespace texture_test
