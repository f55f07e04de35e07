#pragma once
// The programs' noise as documented, written apart from the shaders, for the
// tests that predict it.
#include <cstdint>

// A 16-round TEA-style mix of two words (the pixel or primitive and the frame).
inline uint32_t teaRandom(uint32_t a, uint32_t b) {
    uint32_t s = 0;
    for (int n = 0; n < 16; n++) {
        s += 0x9E3779B9u;
        a += ((b << 4) + 0xA341316Cu) ^ (b + s) ^ ((b >> 5) + 0xC8013EA4u);
        b += ((a << 4) + 0xAD90777Du) ^ (a + s) ^ ((a >> 5) + 0x7E95761Eu);
    }
    return a;
}
