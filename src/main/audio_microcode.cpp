// Interim: the synthetic game issues no audio task yet. Its frame loop brings
// the stand-in of the audio microcode, which replaces this file.
#include "port/audio_microcode.h"

#include <cstdio>

namespace port {

int audio_microcode(std::uint8_t*, std::uint32_t) {
    std::fprintf(stderr, "[Error] No audio microcode is linked into this build\n");
    return 0;
}

} // namespace port
