// Death-test patterns that match a message text exactly as written.
#pragma once

#include <string>

namespace test_support {

// The text with every regular-expression character escaped.
std::string literal(const std::string& text);

} // namespace test_support
