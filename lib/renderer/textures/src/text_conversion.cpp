#include "textures/text_conversion.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace win32 {

namespace {

// Decodes one code point at `i`; false for anything that is not well-formed
// UTF-8 as Unicode defines it.
bool decodeOne(const std::string& s, size_t& i, uint32_t& codePoint) {
    const auto byte = [&](size_t at) { return uint8_t(s[at]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        i += 1;
        return true;
    }
    size_t length;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; k++) {
        const uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) return false;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
    i += length;
    return true;
}

} // namespace

std::u16string utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    if (utf8.size() > size_t(std::numeric_limits<int>::max())) {
        throw std::overflow_error("Input string too long: size_t-length doesn't fit into int.");
    }
    std::u16string result;
    result.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t codePoint = 0;
        if (!decodeOne(utf8, i, codePoint)) {
            throw Utf8ConversionException("Invalid UTF-8 sequence found in input string.", kErrorNoUnicodeTranslation,
                                          0);
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            result.push_back(char16_t(0xD800 + (codePoint >> 10)));
            result.push_back(char16_t(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(char16_t(codePoint));
        }
    }
    return result;
}

} // namespace win32

namespace Lumra {

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length <= 0) {
        va_end(again);
        if (length < 0) throw std::length_error("formatString: the format could not be applied");
        return {};
    }
    std::string result(size_t(length), '\0');
    std::vsnprintf(result.data(), size_t(length) + 1, format, again);
    va_end(again);
    return result;
}

} // namespace Lumra
