#include "ro64/hle/gbi/interpreter.h"

namespace RO64 {

Interpreter::Interpreter() : extendedDispatcher(gbiManager.extendedDispatcher) {}

} // namespace RO64
