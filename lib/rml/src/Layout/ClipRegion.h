#pragma once
// Where painting clips an element: the intersection of the client areas of
// its ancestors that clip (overflow other than visible, or clip: always).
// clip: none escapes every one of them; clip: N skips the N nearest.
#include <RmlUi/Core/Element.h>

namespace Rml {

// False when nothing clips the element; else the region in context pixels.
bool GetClipRegion(Element* element, Vector2f& origin, Vector2f& size);

} // namespace Rml
