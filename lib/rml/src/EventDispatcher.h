#pragma once
#include <RmlUi/Core/Event.h>

namespace Rml {

namespace EventDispatcher {
	// Capture (root to the target's parent), target, bubble (parent to root) and
	// then default actions; true when nothing stopped the event.
	bool Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible, bool bubbles,
		DefaultActionPhase default_action_phase);
} // namespace EventDispatcher

} // namespace Rml
