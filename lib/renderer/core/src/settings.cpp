/*
 * Gives each presentation mode its display name; a value outside the enumerators falls through to
 * "Console".
 */
#include "lumra/core/settings.h"

namespace Lumra {

const char* EnhancementConfiguration::presentationModeName(PresentationMode mode) {
    switch (mode) {
    case PresentationMode::Console: return "Console";
    case PresentationMode::SkipBuffering: return "Skip Buffering";
    case PresentationMode::PresentEarly: return "Present Early";
    }
    return "Console";
}

} // namespace Lumra
