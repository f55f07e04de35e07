/*
 * Keeps the registry of UI contexts and enforces that a thread works on a context's resources only
 * while holding it open. open() locks the context's mutex and records it in thread-local state;
 * creation, updates, text changes and destruction check that state, and close() releases it.
 * Resources are owned by a per-context slot map and referred to by id, so stale ids can be
 * detected. Updates and text changes are queued and applied by process_updates. Misuse mostly ends
 * in context_error, which shows a message and exits.
 */
#include "mavlenui/ui_context.h"

#include "mavlenui/document.h"
#include "mavlenui/slot_map.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_state.h"

#include <mavlen_core/error_handling.h>

#include <RmlUi/Core/Context.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace mavlenui {

namespace {

// Indexed by the number given to context_error, so the order is fixed and new messages belong at
// the end. Several neighbours form pairs for require_open, such as 6 for no open context and 7 for
// a different one.
const char* const context_error_messages[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

// Keeps the low 30 bits of an id, the slot map key, so that element_resource_flag does not take
// part in the lookup.
constexpr uint32_t key_mask = 0x3FFFFFFF;

// Refers to the element by id instead of by pointer, so text for an element destroyed before
// process_updates runs is skipped.
struct PendingText {
    std::string markup;
    ResourceId element;
};

// No handle left: there is no key to go on with.
template <typename T, typename V>
uint32_t insert_key(SlotMap<T>& map, V&& value) {
    const uint32_t key = map.insert(std::forward<V>(value));
    if (key == mavlen::invalid_slot_key)
        throw std::length_error("SlotMap: no slot index left");
    return key;
}

// State of one context. Its resources and pending queues are touched with context_mutex held,
// which is what having the context open means. The two captures flags are guarded by the
// registry's mutex instead, so they can be read without opening the context.
struct UIContext {
    std::mutex context_mutex;
    SlotMap<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    std::optional<Document> root;
    Element* autofocus_element = nullptr;
    // Kept as ids: an element destroyed by another path is skipped at teardown.
    std::vector<ResourceId> root_children;
    std::unordered_set<uint32_t> pending_updates;
    std::vector<PendingText> pending_text;
    bool captures_input = true;
    bool captures_mouse = true;
    // Set, with the context mutex held, once the context is torn down; a
    // thread that waited for the mutex then finds it invalid. Lookups read it
    // under the registry's mutex instead, hence atomic.
    std::atomic<bool> closed{false};

    explicit UIContext(Rml::ElementDocument* doc) : document(doc) {}

    // Destroys what the context holds, with the context open on this thread.
    void teardown() {
        root.reset();
        // What is left (elements made without a parent, children of text
        // elements) is destroyed once each, children lists dropped first.
        resources.for_each([](uint32_t, std::unique_ptr<Style>& s) {
            if (s && s->is_element())
                static_cast<Element*>(s.get())->forget_children();
        });
        resources.clear();
        closed = true;
    }
};

// Records are shared so that a thread waiting for a context's mutex keeps the
// record (and its mutex) alive even if the context is destroyed meanwhile.
using Record = std::shared_ptr<UIContext>;

// The mutex is recursive because functions such as captures_input hold it while calling lookup,
// which locks it again.
struct Registry {
    std::recursive_mutex mutex;
    SlotMap<Record> contexts;
    std::unordered_map<Rml::ElementDocument*, ContextId> documents;
    Rml::Context* host = nullptr;
};

Registry& registry() {
    static Registry r;
    return r;
}

// These two change together: the id says which context this thread has open, and the record keeps
// that context and its locked mutex alive. Each thread has its own pair, so different threads can
// have different contexts open.
thread_local ContextId open_context = no_context;
thread_local Record open_record;

bool is_open(ContextId id) { return open_context.slot_id != no_context.slot_id && open_context == id; }

// Checks that `id` is the thread's open context: none → error `none_error`, another → `other_error`.
void require_open(ContextId id, unsigned none_error, unsigned other_error) {
    if (open_context == no_context)
        context_error(none_error);
    if (!(open_context == id))
        context_error(other_error);
}

// Returns a shared copy of the record, or null for an id that is unknown or already torn down. The
// registry lock is released on return, so the context may still be closed by another thread before
// the caller locks it.
Record lookup(ContextId id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Record* rec = r.contexts.find(id.slot_id);
    return rec && !(*rec)->closed ? *rec : nullptr;
}

// Null both for an unknown key and for a slot that was reserved but not yet filled by
// add_resource_impl.
Style* resource_of(UIContext& ctx, ResourceId id) {
    std::unique_ptr<Style>* slot = ctx.resources.find(id.slot_id & key_mask);
    return slot ? slot->get() : nullptr;
}

} // namespace

// Callers carry on as if this does not return: open(), for example, uses the record right after
// its null check.
void context_error(unsigned message_index) {
    const char* message = message_index < std::size(context_error_messages) ? context_error_messages[message_index]
                                                                              : "Unknown UI context error";
    std::string text = std::string("Fatal error in mod - ") + message + ".";
    message_box(text.c_str());
    osmantle::error_handling::fatal_exit(__FILE__, __LINE__, "context_error", 1);
}

void set_document_host(Rml::Context* context) {
    std::lock_guard lock(registry().mutex);
    registry().host = context;
}

ContextId create_context() {
    if (!(open_context == no_context))
        context_error(0);
    Rml::Context* host;
    {
        std::lock_guard lock(registry().mutex);
        host = registry().host;
    }
    // The document is created after the registry lock is released, so the lock is not held during
    // the call into RmlUi.
    Rml::ElementDocument* document = host ? host->CreateDocument("body") : nullptr;
    if (!document)
        context_error(17);
    ContextId id = create_context_for_document(document);
    id.open();
    id.close();
    document->Hide();
    return id;
}

ContextId create_context_for_document(Rml::ElementDocument* document) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ContextId id{insert_key(r.contexts, std::make_shared<UIContext>(document))};
    UIContext& ctx = **r.contexts.find(id.slot_id);
    // A null slot is reserved first because the root needs its id at construction. The id then
    // stands for two objects: the Document in ctx.root and a separate Element in the slot map,
    // both wrapping the same RmlUi document.
    ResourceId root_id(insert_key(ctx.resources, nullptr));
    ctx.root.emplace(root_id, document);
    *ctx.resources.find(root_id.slot_id) = std::make_unique<Element>(root_id, document);
    r.documents[document] = id;
    return id;
}

void ContextId::open() {
    if (!(open_context == no_context))
        context_error(0);
    Record rec = lookup(*this);
    if (!rec)
        context_error(1);
    // Waits without holding the registry's mutex, so other threads can still use the registry,
    // even the one that has this context open. Opening twice on one thread is caught above as
    // error 0 and never reaches this lock.
    rec->context_mutex.lock();
    if (rec->closed) { // destroyed while this thread waited
        rec->context_mutex.unlock();
        context_error(1);
    }
    open_context = *this;
    open_record = std::move(rec);
}

void ContextId::close() {
    require_open(*this, 2, 3);
    // Moved into a local so the mutex outlives its own unlock even if this was the last reference
    // to the record.
    Record rec = std::move(open_record);
    open_context = no_context;
    rec->context_mutex.unlock();
}

// True means this call opened the context and the caller has to close it; false means it was
// already open and must be left so.
bool ContextId::open_if_not_already() {
    if (is_open(*this))
        return false;
    open();
    return true;
}

// Returns the id that was closed so the caller can reopen it later, or no_context if nothing was
// open.
ContextId try_close_current_context() {
    ContextId id = open_context;
    if (!(id == no_context))
        id.close();
    return id;
}

ContextId get_current_context() {
    if (open_context == no_context)
        context_error(5);
    return open_context;
}

// First of two steps: reserves a null slot and returns its id, which add_resource_impl later
// fills. For an element with key 5, the id is 5 combined with element_resource_flag.
ResourceId ContextId::create_resource_id(bool element) {
    require_open(*this, 6, 7);
    uint32_t key = insert_key(open_record->resources, nullptr);
    return ResourceId(element ? ((key & key_mask) | element_resource_flag) : key);
}

Style* ContextId::add_resource_impl(ResourceId id, std::unique_ptr<Style> resource) {
    require_open(*this, 6, 7);
    UIContext& ctx = *open_record;
    Style* style = resource.get();
    bool element = style->is_element();
    std::unique_ptr<Style>* slot = ctx.resources.find(id.slot_id & key_mask);
    if (!slot) // the id was not reserved in this context
        context_error(7);
    *slot = std::move(resource);
    // Elements get an engine id made of type name and slot id, flag included, and are queued for a
    // first Update event. Plain styles get neither.
    if (element) {
        auto* e = static_cast<Element*>(style);
        e->set_id(std::string(e->get_type_name()) + "-" + std::to_string(id.slot_id));
        ctx.pending_updates.insert(id.slot_id);
    }
    return style;
}

Style* ContextId::create_style() {
    ResourceId id = create_resource_id(false);
    return add_resource_impl(id, std::make_unique<Style>(id));
}

void ContextId::add_root_child(Element* child) {
    require_open(*this, 6, 7);
    open_record->root_children.push_back(child->get_resource_id());
}

// An id does not say which context it belongs to; it is resolved in whichever context this thread
// has open.
Style* ResourceId::get() const {
    if (open_context == no_context)
        context_error(12);
    Style* s = resource_of(*open_record, *this);
    if (!s)
        context_error(13);
    return s;
}

// The pending ids form a set, so queueing an element several times before process_updates yields
// one Update event.
void ContextId::queue_element_update(ResourceId id) {
    require_open(*this, 8, 9);
    UIContext& ctx = *open_record;
    if (!resource_of(ctx, id) && !(ctx.root && ctx.root->get_resource_id() == id))
        context_error(9);
    ctx.pending_updates.insert(id.slot_id);
}

void ContextId::queue_set_text(Element* element, std::string markup) {
    require_open(*this, 10, 11);
    open_record->pending_text.push_back(PendingText{std::move(markup), element->get_resource_id()});
}

void ContextId::destroy_resource(ResourceId id) {
    require_open(*this, 14, 15);
    UIContext& ctx = *open_record;
    // Taken out of the map before the object is destroyed, so a second destroy of the same id ends
    // in error 16.
    std::optional<std::unique_ptr<Style>> popped = ctx.resources.pop(id.slot_id & key_mask);
    if (!popped || !*popped)
        context_error(16);
    if ((*popped)->is_element()) {
        // Teardown must not reach a destroyed element through the root-children list.
        auto& list = ctx.root_children;
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        // The autofocus element is a raw pointer and would dangle once the element is gone.
        if (ctx.autofocus_element == static_cast<Element*>(popped->get()))
            ctx.autofocus_element = nullptr;
    }
    popped->reset();
}

void ContextId::destroy_resource(Style* style) { destroy_resource(style->get_resource_id()); }

void ContextId::destroy_element(Element* element) {
    // The root drops its reference while the element still exists. The fallback branch only finds
    // the root; destroy_resource below still requires this context to be open.
    if (open_context == *this && open_record->root)
        open_record->root->forget_element(element);
    else if (Document* root = get_root_element())
        root->forget_element(element);
    destroy_resource(element->get_resource_id());
}

// The pointer leads into the context's record, so it is valid only until the context is torn down.
Document* ContextId::get_root_element() {
    Record rec = lookup(*this);
    if (!rec || !rec->root)
        context_error(17);
    return &*rec->root;
}

Rml::ElementDocument* ContextId::get_document() {
    Record rec = lookup(*this);
    if (!rec)
        context_error(17);
    return rec->document;
}

Element* ContextId::get_autofocus_element() {
    Record rec = lookup(*this);
    if (!rec)
        context_error(18);
    return rec->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    Record rec = lookup(*this);
    if (!rec)
        context_error(19);
    rec->autofocus_element = element;
}

Element* ContextId::get_last_focused_element() {
    Document* root = get_root_element();
    std::lock_guard lock(registry().mutex);
    return root->get_last_focused_element();
}

// Scans every resource for the element wrapping RmlUi's focused one. Null means that nothing has
// focus or that the focused element belongs to no resource here.
Element* ContextId::get_focused_element() {
    require_open(*this, 6, 7);
    Rml::ElementDocument* doc = get_document();
    Rml::Context* rml_context = doc ? doc->GetContext() : nullptr;
    Rml::Element* focused = rml_context ? rml_context->GetFocusElement() : nullptr;
    if (!focused)
        return nullptr;
    Element* found = nullptr;
    // By the engine element itself: ids can repeat (mods set them, and an
    // engine element of no resource often has none, like the root's wrapper).
    open_record->resources.for_each([&](uint32_t, std::unique_ptr<Style>& s) {
        if (!found && s && s->is_element() && static_cast<Element*>(s.get())->get_rml_element() == focused)
            found = static_cast<Element*>(s.get());
    });
    return found;
}

ContextId get_context_from_document(Rml::ElementDocument* document) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.documents.find(document);
    return it == r.documents.end() ? no_context : it->second;
}

// Unlike most calls here, an unknown or closed context is no error: the getters answer false and
// the setters do nothing.
bool ContextId::captures_input() {
    std::lock_guard lock(registry().mutex);
    Record rec = lookup(*this);
    return rec && rec->captures_input;
}
bool ContextId::captures_mouse() {
    std::lock_guard lock(registry().mutex);
    Record rec = lookup(*this);
    return rec && rec->captures_mouse;
}
void ContextId::set_captures_input(bool value) {
    std::lock_guard lock(registry().mutex);
    if (Record rec = lookup(*this))
        rec->captures_input = value;
}
void ContextId::set_captures_mouse(bool value) {
    std::lock_guard lock(registry().mutex);
    if (Record rec = lookup(*this))
        rec->captures_mouse = value;
}

void ContextId::process_updates() {
    if (!is_open(*this))
        context_error(20);
    UIContext& ctx = *open_record;
    // Taken out before any handler runs, so updates queued by a handler wait for the next call and
    // do not alter the set being iterated. The set has no defined order, so handlers must not rely
    // on one.
    std::unordered_set<uint32_t> updates = std::move(ctx.pending_updates);
    ctx.pending_updates.clear();
    const Event update{EventType::Update, std::monostate{}};
    for (uint32_t id : updates) {
        // The root's id comes straight from insert_key without element_resource_flag, so the
        // branch below would not pick it up.
        if (ctx.root && ctx.root->get_resource_id().slot_id == id) {
            ctx.root->handle_event(update);
        } else if (id & element_resource_flag) {
            // Looked up afresh for each id, because an earlier handler may have destroyed this
            // element.
            if (Style* s = resource_of(ctx, ResourceId(id)); s && s->is_element())
                static_cast<Element*>(s)->handle_event(update);
        }
    }
    // Collected after the updates, so text queued by an Update handler is applied in this same
    // pass. Texts run in queue order, and for one element the last one wins.
    std::vector<PendingText> texts = std::move(ctx.pending_text);
    ctx.pending_text.clear();
    for (const PendingText& t : texts) {
        if (Style* s = resource_of(ctx, t.element); s && s->is_element())
            static_cast<Element*>(s)->get_rml_element()->SetInnerRML(t.markup);
    }
}

void ContextId::destroy_all_resources() {
    require_open(*this, 14, 15);
    UIContext& ctx = *open_record;
    if (ctx.root)
        ctx.root->clear_children();
    // Moved out because destroy_resource erases from ctx.root_children, which would invalidate the
    // loop. Ids already destroyed through clear_children resolve to null and are skipped.
    std::vector<ResourceId> list = std::move(ctx.root_children);
    ctx.root_children.clear();
    for (ResourceId id : list) {
        Style* s = resource_of(ctx, id);
        if (s && s->is_element())
            destroy_element(static_cast<Element*>(s));
    }
}

namespace {
// With the record's mutex held by this thread: empty it and mark it closed.
void tear_down_open(ContextId id) {
    id.destroy_all_resources();
    open_record->teardown();
}

void forget_record(ContextId id, Rml::ElementDocument* document) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.contexts.erase(id.slot_id);
    r.documents.erase(document);
}
} // namespace

void destroy_context(ContextId id) {
    if (!lookup(id))
        context_error(4);
    id.open();
    // Read now because forget_record needs it as a key after the context has been closed.
    Rml::ElementDocument* document = open_record->document;
    tear_down_open(id);
    id.close();
    // Runs after close() so that the registry lock is not requested while the context's mutex is
    // held. Threads still waiting on that mutex hold their own record and find it closed.
    forget_record(id, document);
}

void destroy_all_contexts() {
    // Nothing may stay on screen, or on the stack, after its context is gone.
    hide_all_contexts();
    // Collect under the registry lock, then wait for each context's mutex
    // without it: a thread holding a context open may need the registry.
    std::vector<std::pair<ContextId, Record>> all;
    {
        std::lock_guard lock(registry().mutex);
        registry().contexts.for_each([&](uint32_t key, Record& rec) {
            if (!rec->closed)
                all.emplace_back(ContextId{key}, rec);
        });
    }
    for (auto& [id, rec] : all) {
        // The context may already be open on this thread. Its mutex is not recursive, so locking
        // it again here must be avoided.
        bool mine = is_open(id);
        ContextId saved = open_context;
        Record saved_record = open_record;
        if (!mine) {
            rec->context_mutex.lock();
            // Set by hand because open() rejects a thread that already has another context open.
            // The saved pair is put back afterwards, so the caller's own context remains open for
            // it to close.
            open_context = id;
            open_record = rec;
        }
        // Another thread may have destroyed the context while this one waited for its mutex.
        if (!rec->closed)
            tear_down_open(id);
        if (!mine) {
            open_context = saved;
            open_record = saved_record;
            rec->context_mutex.unlock();
        }
    }
    std::lock_guard lock(registry().mutex);
    registry().contexts.clear();
    registry().documents.clear();
}

} // namespace mavlenui
