/*
 * Gives UI tests a running engine whose context hosts the UI documents, and an element that writes
 * down what happens to it. Recorder turns each event it handles into one string in a log owned by
 * the fixture, so a test can compare whole sequences of events. ContextTest sets the host before a
 * test creates contexts and takes everything down in the reverse order.
 */
#pragma once
// An engine with one engine context that hosts the UI contexts' documents.
#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_context.h"
#include "ui_engine_fixture.h"

#include <string>
#include <vector>

namespace ui_test {

// Records the UI events it handles, with the inner markup seen at the time.
class Recorder : public mavlenui::Element {
public:
    Recorder(mavlenui::ResourceId id, mavlenui::Element* parent, uint32_t mask, std::vector<std::string>* log,
             std::string name, bool can_set_text = false)
        : Element(id, parent, mask, "div", can_set_text), log_(log), name_(std::move(name)) {}
    ~Recorder() override {
        if (log_)
            log_->push_back(name_ + ":destroyed");
    }
    // Builds name, colon and event type number, then a suffix for the payload. A variant holds one
    // alternative at a time, so at most one of the get_if branches adds to the entry. Enable,
    // focus and hover share "+" and "-"; the type number tells them apart.
    void process_event(const mavlenui::Event& e) override {
        std::string entry = name_ + ":" + std::to_string(uint32_t(e.type));
        if (auto* en = std::get_if<mavlenui::EventEnable>(&e.variant))
            entry += en->active ? "+" : "-";
        if (auto* f = std::get_if<mavlenui::EventFocus>(&e.variant))
            entry += f->active ? "+" : "-";
        if (auto* h = std::get_if<mavlenui::EventHover>(&e.variant))
            entry += h->active ? "+" : "-";
        if (auto* b = std::get_if<mavlenui::EventMouseButton>(&e.variant))
            entry += "b" + std::to_string(uint32_t(b->button)) + (b->pressed ? "d" : "u");
        if (auto* n = std::get_if<mavlenui::EventNavigate>(&e.variant))
            entry += "n" + std::to_string(uint32_t(n->direction));
        if (auto* m = std::get_if<mavlenui::EventMenuAction>(&e.variant))
            entry += "m" + std::to_string(uint32_t(m->action));
        if (auto* t = std::get_if<mavlenui::EventText>(&e.variant))
            entry += "t" + t->text;
        if (e.type == mavlenui::EventType::Update)
            entry += "[" + get_rml_element()->GetInnerRML() + "]";
        // Closing hands back the id of the open context, or no_context if there was none, whereas
        // get_current_context() would end the process in that case. The context is reopened at
        // once because the code that sent the event still counts on it.
        mavlenui::ContextId open = mavlenui::try_close_current_context();
        entry += "@" + std::to_string(open.slot_id);
        if (!(open == mavlenui::no_context))
            open.open();
        log_->push_back(entry);
    }
    std::string_view get_type_name() override { return "Recorder"; }
    // A test sets this to true to make the element report navigation events as handled.
    bool consume_navigation = false;
    bool handle_navigation(Rml::Event&) override { return consume_navigation; }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

class ContextTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        mavlenui::programconfig::set_program_name("UI test");
        mavlenui::set_document_host(context);
    }
    void TearDown() override {
        // The contexts go first, while the host and the engine that hold their documents still
        // exist; the host is cleared before the base class takes the engine down.
        mavlenui::destroy_all_contexts();
        mavlenui::set_document_host(nullptr);
        EngineTest::TearDown();
    }
    // Outlives the contexts, which the teardown destroys with their recorders.
    std::vector<std::string> log;
};

} // namespace ui_test
