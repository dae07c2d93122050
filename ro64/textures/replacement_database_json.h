// The JSON form of a replacement database, the pack file "ro64.json".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ro64/textures/replacement_database.h"

namespace RO64 {

// Reads a parsed "ro64.json". Missing keys take their defaults and unknown keys are
// ignored; a value of the wrong JSON type (a root, "configuration", entry or filter that
// is no object, a list that is no array, a text or number of another type) raises the
// JSON library's exception, so that nothing of a bad file is used. Enumeration names are
// compared exactly, and any other value reads as the enumeration's first member. The
// hash index is rebuilt, and the result carries the current layout version.
ReplacementDatabase readReplacementDatabase(const nlohmann::json& root);

// A number of the configuration ("configurationVersion", "hashVersion") as an unsigned
// 32-bit value: a whole number from 0 to UINT32_MAX, one written as 5.0 counting as 5. A
// value that is no number raises the library's type error, any other number its out-of-range
// error naming the key: the library itself would read a boolean as a number, and wrap or
// truncate a number outside the type (4294967298 as 2, -1 as 4294967295, 2.9 as 2).
uint32_t replacementNumber(const nlohmann::json& value, const char* key);

// The written form: all five top-level keys, the current layout version, entries without
// "operation" or "shift" when those are "auto", and never the old "ro64v1" key.
nlohmann::json writeReplacementDatabase(const ReplacementDatabase& database);

// The file's text: 4-space indentation, keys in ascending byte order, one closing new
// line. Raises the JSON library's exception for text that is not valid UTF-8.
std::string replacementDatabaseText(const ReplacementDatabase& database);

} // namespace RO64
