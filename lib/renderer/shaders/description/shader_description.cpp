#include "shader_description.h"

#include <xxhash.h>

namespace Lumra {

uint64_t ShaderDescription::hash() const {
    // Written out byte by byte so that the key does not depend on the host's byte order.
    const uint32_t words[5] = {ccL, ccH, omL, omH, flags};
    uint8_t bytes[20];
    for (int i = 0; i < 5; i++) {
        for (int b = 0; b < 4; b++) bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    }
    return XXH3_64bits(bytes, sizeof(bytes));
}

} // namespace Lumra
