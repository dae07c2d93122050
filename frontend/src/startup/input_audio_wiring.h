// The input, audio, scripted-input and cheat pieces as start-up takes them: callback
// groups, the gamepad entry, the settings effects, the event loop's host presses, the
// option parsers and the clocks that the dump requests read.
#pragma once

#include "frontend/src/startup/startup_services.h"

void wire_input_and_audio(StartupServices& services);

// The scripted input's parsers as the option pass calls them (the dump entry is start-up's).
ScriptedOptionParsers scripted_option_parsers();
