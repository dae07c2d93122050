// Reading the text of "ro64.json" straight into a replacement database, without a JSON
// document in between: a pack of 10,000 entries reads in about half the time.
#pragma once

#include <cstdint>
#include <span>

#include "ro64/textures/replacement_database.h"

namespace RO64 {

// The database that readReplacementDatabase makes of the parsed text, with the same rules
// (defaults, older forms, the last of repeated keys, unknown keys ignored), and the same
// kinds of exceptions: the JSON library's parse error for text that is no JSON (comments
// included), its type error for a value of the wrong type, its out-of-range error for a
// configuration number that is no unsigned 32-bit whole number.
ReplacementDatabase parseReplacementDatabase(std::span<const uint8_t> text);

} // namespace RO64
