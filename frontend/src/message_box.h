// A blocking message box captioned with the program's name.
#pragma once

#include <string>

enum class MessageIcon { error, warning };

void show_message_box(MessageIcon icon, const std::string& text);
