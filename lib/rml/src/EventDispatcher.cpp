/*
 * Sends one event along the path between the root and its target, then runs default actions.
 * Dispatch records the path first, and RunListeners calls the matching listeners of one element at
 * a time. Listeners may remove listeners or destroy elements, so both are held through observer
 * pointers and tested again before use.
 */
#include "EventDispatcher.h"
#include <RmlUi/Core/Element.h>
#include <algorithm>

namespace Rml {

namespace {
	enum class Which { Capture, Bubble, Both };

	// Listeners are taken as they are when the element's turn comes; ones removed
	// by an earlier listener of the same element do not run.
	void RunListeners(Element* element, Event& event, EventPhase phase, Which which) {
		// At the target every listener runs in the order it was added, capture or not.
		std::vector<ObserverPtr<EventListener>> run;
		// Copies the matches first, since a listener may change the element's list while it runs.
		// Outside the target, the entry's capture flag has to agree with the current phase.
		for (const Element::ListenerEntry& entry : element->GetListeners())
			if (entry.id == event.GetId() && (which == Which::Both || entry.in_capture_phase == (which == Which::Capture)))
				run.push_back(entry.listener);
		if (run.empty())
			return;
		// Lets the loop notice that a listener destroyed the element, whose listener list must
		// then not be read.
		ObserverPtr<Element> alive = element->GetObserverPtr();
		event.SetPhase(phase);
		event.SetCurrentElement(element);
		for (const ObserverPtr<EventListener>& listener : run) {
			if (!alive)
				return;
			if (!listener)
				continue;
			const auto& current = element->GetListeners();
			// Compares event id and listener but not the capture flag.
			bool still_attached = std::any_of(current.begin(), current.end(), [&](const Element::ListenerEntry& e) {
				return e.id == event.GetId() && e.listener.get() == listener.get();
			});
			if (!still_attached)
				continue;
			listener->ProcessEvent(event);
			if (!event.IsImmediatePropagating())
				return;
		}
	}
} // namespace

bool EventDispatcher::Dispatch(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible,
	bool bubbles, DefaultActionPhase default_action_phase) {
	if (!target || id == EventId::Invalid)
		return false;
	// The route is fixed before the first listener runs. Moving an element during dispatch does
	// not change it, and a destroyed element is skipped.
	std::vector<ObserverPtr<Element>> path;
	for (Element* e = target; e; e = e->GetParentNode())
		path.push_back(e->GetObserverPtr());

	Event event(target, id, type, parameters, interruptible);

	// Counts down from the root and stops before index 0, the target: with three entries it visits
	// 2 and then 1.
	for (size_t i = path.size(); i-- > 1;) {
		if (Element* e = path[i].get())
			RunListeners(e, event, EventPhase::Capture, Which::Capture);
		if (!event.IsPropagating())
			break;
	}
	if (event.IsPropagating() && path[0])
		RunListeners(path[0].get(), event, EventPhase::Target, Which::Both);
	if (bubbles) {
		for (size_t i = 1; i < path.size() && event.IsPropagating(); i++)
			if (Element* e = path[i].get())
				RunListeners(e, event, EventPhase::Bubble, Which::Bubble);
	}

	// Default actions wait until the listeners are done, so a listener that stops the event also
	// prevents them.
	if (default_action_phase != DefaultActionPhase::None && event.IsPropagating()) {
		if (Element* e = path[0].get()) {
			event.SetPhase(EventPhase::Target);
			event.SetCurrentElement(e);
			e->ProcessDefaultAction(event);
		}
		// Ancestors get their default action only if the phase setting and the event's bubbling
		// both allow it.
		if (default_action_phase == DefaultActionPhase::TargetAndBubble && bubbles) {
			for (size_t i = 1; i < path.size() && event.IsPropagating(); i++) {
				if (Element* e = path[i].get()) {
					event.SetPhase(EventPhase::Bubble);
					event.SetCurrentElement(e);
					e->ProcessDefaultAction(event);
				}
			}
		}
	}
	event.SetPhase(EventPhase::None);
	event.SetCurrentElement(nullptr);
	return event.IsPropagating();
}

} // namespace Rml
