// A blocking message box captioned with the program's name.
#pragma once

#include <string>

enum class MessageIcon { error, warning };

// Shows the box and returns when the user closes it. No box is shown once boxes are
// switched off for this run (below), or with the environment variable
// KESTRUNE_NO_MESSAGE_BOXES set to a non-empty value (unattended runs and tests must never
// wait for a click); the text still reaches the log through the callers' own lines.
void show_message_box(MessageIcon icon, const std::string& text);

// Switches the boxes off for the rest of the run: a run under --background has nobody to
// close them, and a box would hold the program open.
void switch_off_message_boxes();

// True when message boxes are switched off, for this run or by KESTRUNE_NO_MESSAGE_BOXES.
bool message_boxes_disabled();
