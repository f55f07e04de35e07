#pragma once
#include "Dictionary.h"
#include "ID.h"
#include "ObserverPtr.h"
#include "ScriptInterface.h"

namespace Rml {

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };
enum class DefaultActionPhase { None = 0, Target = 2, TargetAndBubble = 6 };

class Event : public ScriptInterface {
public:
	Event();
	Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible);
	~Event() override;

	EventPhase GetPhase() const { return phase_; }
	void SetPhase(EventPhase phase) { phase_ = phase; }
	void SetCurrentElement(Element* element) { current_element_ = element; }
	Element* GetCurrentElement() const { return current_element_; }
	Element* GetTargetElement() const { return target_element_; }
	const String& GetType() const { return type_; }
	EventId GetId() const { return id_; }
	bool operator==(const String& type) const { return type_ == type; }
	bool operator==(EventId id) const { return id_ == id; }

	// Ends dispatch after the listeners of the current element (interruptible events only).
	void StopPropagation();
	// Ends dispatch at once (interruptible events only).
	void StopImmediatePropagation();
	bool IsInterruptible() const { return interruptible_; }
	bool IsPropagating() const { return !interrupted_; }
	bool IsImmediatePropagating() const { return !interrupted_immediate_; }

	template <typename T> T GetParameter(const String& key, const T& default_value) const {
		return Get(parameters_, key, default_value);
	}
	const Dictionary& GetParameters() const { return parameters_; }
	Dictionary& GetParameters() { return parameters_; }
	Vector2f GetUnprojectedMouseScreenPos() const { return mouse_screen_position_; }

private:
	Dictionary parameters_;
	Element* target_element_ = nullptr;
	Element* current_element_ = nullptr;
	String type_;
	EventId id_ = EventId::Invalid;
	EventPhase phase_ = EventPhase::None;
	bool interruptible_ = false;
	bool interrupted_ = false;
	bool interrupted_immediate_ = false;
	Vector2f mouse_screen_position_;
};

class EventListener : public EnableObserverPtr<EventListener> {
public:
	virtual ~EventListener() = default;
	virtual void ProcessEvent(Event& event) = 0;
	virtual void OnAttach(Element* /*element*/) {}
	virtual void OnDetach(Element* /*element*/) {}
};

// Makes listeners for "on<type>" attributes.
class EventListenerInstancer {
public:
	virtual ~EventListenerInstancer() = default;
	virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

struct EventSpecification {
	EventId id = EventId::Invalid;
	String type;
	bool interruptible = true;
	bool bubbles = true;
	DefaultActionPhase default_action_phase = DefaultActionPhase::None;
};

namespace EventSpecificationInterface {
	void Initialize();
	void Shutdown();
	// Unknown ids give the entry of EventId::Invalid.
	const EventSpecification& Get(EventId id);
	// Unknown types are registered as custom types: interruptible, bubbling, no default action.
	const EventSpecification& GetOrInsert(const String& type);
	EventId GetIdOrInsert(const String& type);
	// Creates or replaces a custom type; built-in types are not changed.
	EventId InsertOrReplaceCustom(const String& type, bool interruptible, bool bubbles, DefaultActionPhase default_action_phase);
} // namespace EventSpecificationInterface

} // namespace Rml
