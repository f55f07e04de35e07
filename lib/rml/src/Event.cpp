/*
 * Implements the event object with its stop flags, and the table that describes each event type.
 * The table is a vector indexed by EventId, with a map from type name to id beside it, both in one
 * static registry. Lookups fill it with the built-in types when it is empty, and an unknown name
 * gets the next free id. Specifications are handed out as references into the vector, so they hold
 * only until a type is added or the table is cleared.
 */
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/Log.h>
#include <unordered_map>

namespace Rml {

Event::Event() = default;
// The target is also the first current element. The mouse position is set only when both
// coordinates are among the parameters; one alone is ignored.
Event::Event(Element* target, EventId id, const String& type, const Dictionary& parameters, bool interruptible)
	: parameters_(parameters), target_element_(target), current_element_(target), type_(type), id_(id),
	  interruptible_(interruptible) {
	const Variant* x = GetIf(parameters_, "mouse_x");
	const Variant* y = GetIf(parameters_, "mouse_y");
	if (x && y)
		mouse_screen_position_ = Vector2f(x->Get<float>(), y->Get<float>());
}
Event::~Event() = default;

// Has no effect on an event that is not interruptible, so a listener cannot halt one of those.
void Event::StopPropagation() {
	if (interruptible_)
		interrupted_ = true;
}

// Sets both flags, because stopping the remaining listeners of this element also implies stopping
// the elements after it.
void Event::StopImmediatePropagation() {
	if (interruptible_) {
		interrupted_ = true;
		interrupted_immediate_ = true;
	}
}

namespace {
	// The entry at index n of specifications must have id n, and ids must map its type name to the
	// same n.
	struct Registry {
		std::vector<EventSpecification> specifications;
		std::unordered_map<String, EventId> ids;
	};
	// A function-local static is built on first use, so the order in which other statics are
	// initialised does not matter.
	Registry& GetRegistry() {
		static Registry registry;
		return registry;
	}
	// Get returns this for an id beyond the table, so its callers receive a valid reference.
	const EventSpecification invalid_specification{EventId::Invalid, "invalid", false, false, DefaultActionPhase::None};
} // namespace

// Clears the table first, so calling it again drops custom types and restores the built-in ones.
void EventSpecificationInterface::Initialize() {
	Registry& r = GetRegistry();
	r.specifications.clear();
	r.ids.clear();
	using DA = DefaultActionPhase;
	struct Row {
		EventId id;
		const char* type;
		bool interruptible, bubbles;
		DA phase;
	};
	// The rows must follow the numbering of EventId, because Get uses the id as an index. There
	// are 33 rows, numbered from 0, so the first custom type gets id 33.
	const Row rows[] = {
		{EventId::Invalid, "invalid", false, false, DA::None},
		{EventId::Mousedown, "mousedown", true, true, DA::TargetAndBubble},
		{EventId::Mousescroll, "mousescroll", true, true, DA::None},
		{EventId::Mouseover, "mouseover", true, true, DA::Target},
		{EventId::Mouseout, "mouseout", true, true, DA::Target},
		{EventId::Focus, "focus", false, false, DA::Target},
		{EventId::Blur, "blur", false, false, DA::Target},
		{EventId::Keydown, "keydown", true, true, DA::TargetAndBubble},
		{EventId::Keyup, "keyup", true, true, DA::TargetAndBubble},
		{EventId::Textinput, "textinput", true, true, DA::TargetAndBubble},
		{EventId::Mouseup, "mouseup", true, true, DA::TargetAndBubble},
		{EventId::Click, "click", true, true, DA::TargetAndBubble},
		{EventId::Dblclick, "dblclick", true, true, DA::TargetAndBubble},
		{EventId::Load, "load", false, false, DA::None},
		{EventId::Unload, "unload", false, false, DA::None},
		{EventId::Show, "show", false, false, DA::None},
		{EventId::Hide, "hide", false, false, DA::None},
		{EventId::Mousemove, "mousemove", true, true, DA::None},
		{EventId::Dragmove, "dragmove", true, true, DA::None},
		{EventId::Drag, "drag", false, true, DA::Target},
		{EventId::Dragstart, "dragstart", false, true, DA::Target},
		{EventId::Dragover, "dragover", true, true, DA::None},
		{EventId::Dragdrop, "dragdrop", true, true, DA::None},
		{EventId::Dragout, "dragout", true, true, DA::None},
		{EventId::Dragend, "dragend", true, true, DA::None},
		{EventId::Handledrag, "handledrag", false, true, DA::None},
		{EventId::Resize, "resize", false, false, DA::None},
		{EventId::Scroll, "scroll", false, true, DA::None},
		{EventId::Animationend, "animationend", false, true, DA::None},
		{EventId::Transitionend, "transitionend", false, true, DA::None},
		{EventId::Change, "change", false, true, DA::None},
		{EventId::Submit, "submit", true, true, DA::None},
		{EventId::Tabchange, "tabchange", false, true, DA::None},
	};
	for (const Row& row : rows) {
		r.specifications.push_back({row.id, row.type, row.interruptible, row.bubbles, row.phase});
		r.ids[row.type] = row.id;
	}
}

// Leaves the registry empty rather than unusable: the next lookup fills it again.
void EventSpecificationInterface::Shutdown() {
	GetRegistry().specifications.clear();
	GetRegistry().ids.clear();
}

const EventSpecification& EventSpecificationInterface::Get(EventId id) {
	Registry& r = GetRegistry();
	if (r.specifications.empty())
		Initialize();
	size_t index = size_t(id);
	return index < r.specifications.size() ? r.specifications[index] : invalid_specification;
}

const EventSpecification& EventSpecificationInterface::GetOrInsert(const String& type) {
	return Get(GetIdOrInsert(type));
}

// Returns the known id or registers the name. The table has to be filled before the search, or a
// built-in name would be taken for a new type.
EventId EventSpecificationInterface::GetIdOrInsert(const String& type) {
	Registry& r = GetRegistry();
	if (r.specifications.empty())
		Initialize();
	auto it = r.ids.find(type);
	if (it != r.ids.end())
		return it->second;
	// The id is the index, so the table may not grow past the range of EventId.
	if (r.specifications.size() >= size_t(EventId::MaxNumIds)) {
		Log::Message(Log::LT_ERROR, "No event ids are left for the event type '%s'.", type.c_str());
		return EventId::Invalid;
	}
	EventId id = EventId(r.specifications.size());
	// A type first seen by name is interruptible, bubbles and has no default action until
	// InsertOrReplaceCustom changes that.
	r.specifications.push_back({id, type, true, true, DefaultActionPhase::None});
	r.ids[type] = id;
	return id;
}

EventId EventSpecificationInterface::InsertOrReplaceCustom(const String& type, bool interruptible, bool bubbles,
	DefaultActionPhase default_action_phase) {
	EventId id = GetIdOrInsert(type);
	// Built-in types keep their settings. The Invalid id that a full table returns is caught here
	// too, before it is used as an index.
	if (id < EventId::FirstCustomId) {
		Log::Message(Log::LT_WARNING, "The built-in event type '%s' cannot be changed.", type.c_str());
		return id;
	}
	// Taken after GetIdOrInsert, whose push_back may move the vector's storage.
	EventSpecification& s = GetRegistry().specifications[size_t(id)];
	s.interruptible = interruptible;
	s.bubbles = bubbles;
	s.default_action_phase = default_action_phase;
	return id;
}

} // namespace Rml
