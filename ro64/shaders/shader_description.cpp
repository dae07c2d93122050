// The shader description's hash.
#include "ro64/shaders/shader_description.h"

#include <xxhash.h>

namespace RO64 {

uint64_t ShaderDescription::hash() const {
    return XXH3_64bits(this, sizeof(ShaderDescription));
}

} // namespace RO64
