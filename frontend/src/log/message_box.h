// A blocking message box captioned with the program's name.
#pragma once

#include <string>

enum class MessageIcon { error, warning };

// Shows the box and returns when the user closes it. With the environment variable
// KESTRUNE_NO_MESSAGE_BOXES set to a non-empty value no box is shown (unattended runs
// and tests must never wait for a click); the text still reaches the log through the
// callers' own lines.
void show_message_box(MessageIcon icon, const std::string& text);

// True when message boxes are switched off by KESTRUNE_NO_MESSAGE_BOXES.
bool message_boxes_disabled();
