/*
 * Builds the text of prompt boxes and status bars from a printf-style format. format_box_text
 * walks the format once and drops the display codes; "^W" still takes its int argument. Each '%'
 * goes to convert, which rebuilds that one conversion as a spec of its own and prints it through
 * snprintf, picking the argument type from the length modifier and the conversion letter. The
 * argument list is passed by pointer, so every helper advances the same copy.
 * without_display_codes does the same stripping for a text that has no arguments.
 */
#include "box_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <vector>

namespace qx::ui {
namespace {

// Measures with a null buffer first, then prints into a buffer one byte larger for the terminator:
// "%5d" with 42 measures 5 and allocates 6. A failed or empty print gives an empty string.
template <class T> std::string print_one(const std::string &spec, T value) {
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return "";
    std::vector<char> out(size_t(n) + 1);
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    return std::string(out.data(), size_t(n));
}

// "hh" and "h" fall to the int case, as such arguments arrive promoted to int.
std::string print_signed(const std::string &spec, const std::string &length, va_list *args) {
    if (length == "l") return print_one(spec, va_arg(*args, long));
    if (length == "ll") return print_one(spec, va_arg(*args, long long));
    if (length == "j") return print_one(spec, va_arg(*args, intmax_t));
    if (length == "z") return print_one(spec, va_arg(*args, ssize_t));
    if (length == "t") return print_one(spec, va_arg(*args, ptrdiff_t));
    return print_one(spec, va_arg(*args, int));
}

std::string print_unsigned(const std::string &spec, const std::string &length, va_list *args) {
    if (length == "l") return print_one(spec, va_arg(*args, unsigned long));
    if (length == "ll") return print_one(spec, va_arg(*args, unsigned long long));
    if (length == "j") return print_one(spec, va_arg(*args, uintmax_t));
    if (length == "z") return print_one(spec, va_arg(*args, size_t));
    if (length == "t") return print_one(spec, va_arg(*args, ptrdiff_t));
    return print_one(spec, va_arg(*args, unsigned));
}

// One conversion starting at format[*at] == '%'; moves *at past it.
std::string convert(const char *format, size_t *at, va_list *args) {
    // Flags, width and precision are copied into spec. A '*' takes an int argument and writes it
    // as digits, so "%*d" with 7 and 42 prints through "%7d".
    size_t i = *at + 1;
    std::string spec = "%";
    while (format[i] && std::strchr("-+ #0", format[i])) spec += format[i++];
    for (int part = 0; part < 2; ++part) {          // width, then precision
        if (part == 1) {
            if (format[i] != '.') break;
            spec += format[i++];
        }
        if (format[i] == '*') {
            spec += std::to_string(va_arg(*args, int));
            ++i;
        }
        while (format[i] >= '0' && format[i] <= '9') spec += format[i++];
    }
    std::string length;
    while (format[i] && std::strchr("hlLqjzt", format[i])) length += format[i++];
    // "q" is handed on as "ll", so it takes a long long argument.
    if (length == "q") length = "ll";
    const char conversion = format[i];
    *at = conversion ? i + 1 : i;
    if (!conversion) return spec + length;   // a format cut short is shown as written
    const std::string plain = spec + length + conversion;
    switch (conversion) {
    // A "%%" takes no argument; any flags or width before it are dropped.
    case '%': return "%";
    case 'd': case 'i': return print_signed(plain, length, args);
    case 'u': case 'o': case 'x': case 'X': return print_unsigned(plain, length, args);
    case 'c': return print_one(spec + conversion, va_arg(*args, int));   // narrow characters only
    // A null string prints as "(null)". Its length modifier is dropped, so "%ls" still reads a
    // narrow string.
    case 's': {
        const char *s = va_arg(*args, const char *);
        return print_one(spec + conversion, s ? s : "(null)");
    }
    case 'p': return print_one(spec + conversion, va_arg(*args, void *));
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (length == "L") return print_one(plain, va_arg(*args, long double));
        return print_one(plain, va_arg(*args, double));
    // "%n" takes its pointer argument so that later arguments stay in step, but it writes nothing.
    case 'n': (void)va_arg(*args, void *); return "";
    // An unknown conversion is shown as written and takes no argument.
    default: return spec + length + conversion;
    }
}

}  // namespace

// A null format gives an empty text; the caller's list is read only through the copy ap.
std::string format_box_text(const char *format, va_list args) {
    std::string text;
    if (!format) return text;
    va_list ap;
    va_copy(ap, args);
    for (size_t i = 0; format[i];) {
        // A '^' as the last character has no code after it and is kept as text.
        if (format[i] == '^' && format[i + 1]) {
            if (format[i + 1] == '^') text += '^';
            if (format[i + 1] == 'W') (void)va_arg(ap, int);
            i += 2;
        } else if (format[i] == '%') {
            text += convert(format, &i, &ap);
        } else {
            text += format[i++];
        }
    }
    va_end(ap);
    return text;
}

// A null text gives an empty result.
std::string without_display_codes(const char *text) {
    std::string plain;
    for (size_t i = 0; text && text[i];) {
        if (text[i] == '^' && text[i + 1]) {
            if (text[i + 1] == '^') plain += '^';
            i += 2;
        } else {
            plain += text[i++];
        }
    }
    return plain;
}

}  // namespace qx::ui
