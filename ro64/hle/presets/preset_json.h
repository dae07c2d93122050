// The JSON form of the records that presets are made of: material attributes, draw-call
// keys and masks. A reader takes each key's value, or the record's read default when the
// key is absent, and throws the JSON library's exception for a value of the wrong type.
#pragma once

#include <nlohmann/json.hpp>

#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/presets/material_attributes.h"

namespace RO64 {

// Absent keys read as 0, except specularColor (1, 1, 1), specularExponent and the two alpha
// multipliers (1.0).
MaterialAttributes readMaterialAttributes(const nlohmann::json& object);
void writeMaterialAttributes(const MaterialAttributes& attributes, nlohmann::json& object);

// Also reads the legacy keys: "textureHashes" (every hash all ones, whatever it holds) and
// "combine" (both combiner words in one number, word 0 low). A "tmemHashes" array is cut to
// eight entries or padded with zeros.
DrawCallKey readDrawCallKey(const nlohmann::json& object);
void writeDrawCallKey(const DrawCallKey& key, nlohmann::json& object);

DrawCallMask readDrawCallMask(const nlohmann::json& object);
void writeDrawCallMask(const DrawCallMask& mask, nlohmann::json& object);

} // namespace RO64
