#pragma once
// UTF-8 to UTF-16 conversion with strict checking, and printf-style formatting
// into a std::string.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace win32 {

class Utf8ConversionException : public std::runtime_error {
public:
    Utf8ConversionException(const std::string& message, uint32_t errorCode, uint32_t direction)
        : std::runtime_error(message), errorCode(errorCode), direction(direction) {}

    uint32_t errorCode; // the Windows error code the conversion reports
    uint32_t direction; // 0: from UTF-8 to UTF-16
};

// The error code of a sequence that is no valid UTF-8 (no mapping for the character).
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

// Every byte is converted, embedded zeros included. Raises std::overflow_error
// for inputs longer than 0x7fffffff bytes and Utf8ConversionException for
// invalid sequences (overlong forms, surrogates, values above U+10FFFF,
// truncated or stray continuation bytes); never returns a partial result.
// UTF-16 code units go into a u16string: wchar_t is 32 bits wide here.
std::u16string utf8ToWide(const std::string& utf8);

} // namespace win32

namespace Lumra {

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Lumra
