// The one error type of the recompiler: a message for the user, ending the run with code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace guestrecomp {

struct RecompError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string hex32(uint32_t value);  // "0x80001234"

}  // namespace guestrecomp
