// Texts of prompt boxes and status bars. Besides printf conversions their formats carry display
// codes: '^' and a letter. "^W" takes an int argument (the owner window, unused here); every
// other code ("^e" error colour, ...) only changes the look and is left out; "^^" is a '^'.
#pragma once

#include <cstdarg>
#include <string>

namespace qx::ui {

std::string format_box_text(const char *format, va_list args);
// A text without arguments: its display codes left out.
std::string without_display_codes(const char *text);

}  // namespace qx::ui
