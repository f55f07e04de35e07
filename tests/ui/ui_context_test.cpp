// UI contexts, resources and the element model: handle values, lifetimes,
// per-frame work, styles and states, the enabled state and text.
#include "context_fixture.h"

#include <RmlUi/Core/ElementDocument.h>

using namespace mavlenui;
using ui_test::Recorder;

namespace {

// Exercises UI contexts together with the engine elements behind them. Apart from the HTML escape
// table, the cases open a context, do their work while it is open and close it again; the lifetime
// cases then destroy it to see what teardown still reaches. Results are read either from the
// wrapped engine element, which shows what got through to RmlUi, or from a log shared by the
// Recorder elements, where the order of the lines matters as much as their text.
class UIContextTest : public ui_test::ContextTest {};

TEST_F(UIContextTest, HandleValuesOfAFreshRegistry) {
    ContextId c = create_context();
    EXPECT_EQ(c.slot_id, 1u << 20);
    c.open();
    Document* root = c.get_root_element();
    // Contexts and resources are numbered separately: the root document gets the same number as
    // the context that owns it.
    EXPECT_EQ(root->get_resource_id().slot_id, 1u << 20);
    Element* e = c.create_element<Element>(root, 0u, "div", false);
    // Bit 30 marks an element, which the root id lacks, and the low bits count up from the root's
    // 0, so this is 1073741824 + 1048576 + 1 = 1074790401. The engine id checked next is built
    // from that decimal number.
    EXPECT_EQ(e->get_resource_id().slot_id, (1u << 30) + (1u << 20) + 1);
    EXPECT_EQ(e->get_rml_element()->GetId(), "Element-" + std::to_string((1u << 30) + (1u << 20) + 1));
    EXPECT_EQ(e->get_id(), e->get_rml_element()->GetId());
    Style* s = c.create_style();
    // The style takes the next number after the element, giving 1048578, so elements and styles
    // share one counter.
    EXPECT_EQ(s->get_resource_id().slot_id, (1u << 20) + 2); // no element flag
    EXPECT_FALSE(s->is_element());
    EXPECT_EQ(ResourceId(e->get_resource_id().slot_id).get(), e);
    // The root id resolves to the wrapper element, not the root document.
    Style* wrapper = ResourceId(root->get_resource_id()).get();
    EXPECT_NE(wrapper, root);
    EXPECT_TRUE(static_cast<Element*>(wrapper)->is_wrapper());
    EXPECT_EQ(get_context_from_document(c.get_document()), c);
    // The document starts hidden and carries the new element.
    EXPECT_EQ(e->get_rml_element()->GetParentNode(), c.get_document());
    c.close();
    EXPECT_FALSE(c.get_document()->IsVisible());
}

TEST_F(UIContextTest, OpenCloseAndCaptureFlags) {
    ContextId a = create_context();
    ContextId b = create_context();
    EXPECT_TRUE(a.captures_input());
    EXPECT_TRUE(a.captures_mouse());
    a.set_captures_mouse(false);
    EXPECT_FALSE(a.captures_mouse());
    a.open();
    EXPECT_EQ(get_current_context(), a);
    // The return value tells whether this call did the opening. It is false here because a is
    // already current; b below gets true and is then closed by the test.
    EXPECT_FALSE(a.open_if_not_already());
    EXPECT_EQ(try_close_current_context(), a);
    EXPECT_EQ(try_close_current_context(), no_context);
    EXPECT_TRUE(b.open_if_not_already());
    b.close();
    destroy_context(a);
    EXPECT_FALSE(a.captures_input());
    a.set_captures_input(true); // ignored
    EXPECT_FALSE(a.captures_input());
    EXPECT_EQ(get_context_from_document(nullptr), no_context);
}

TEST_F(UIContextTest, DestroyingAParentDestroysItsSubtree) {

    ContextId c = create_context();
    c.open();
    Document* root = c.get_root_element();
    auto* parent = c.create_element<Recorder>(root, 0u, &log, "p");
    auto* child = c.create_element<Recorder>(parent, 0u, &log, "c");
    c.create_element<Recorder>(child, 0u, &log, "g");
    c.create_element<Recorder>(root, 0u, &log, "other");
    EXPECT_EQ(root->get_children().size(), 2u);
    EXPECT_FALSE(root->remove_child(ResourceId(12345), true));
    EXPECT_EQ(root->get_children().size(), 2u);
    ASSERT_TRUE(root->remove_child(parent->get_resource_id(), true));
    // One remove_child call takes the whole branch, parent before child, while the sibling stays
    // until the context is destroyed.
    EXPECT_EQ(log, (std::vector<std::string>{"p:destroyed", "c:destroyed", "g:destroyed"}));
    EXPECT_EQ(c.get_document()->GetNumChildren(), 1);
    c.close();
    destroy_context(c);
    EXPECT_EQ(log.back(), "other:destroyed");
}

// Elements made under the root wrapper are torn down with the context, and
// one destroyed before that leaves the list (no second destruction).
TEST_F(UIContextTest, RootChildrenDestroyedEarlyAreSkippedAtTeardown) {

    ContextId c = create_context();
    c.open();
    auto* wrapper = static_cast<Element*>(ResourceId(c.get_root_element()->get_resource_id()).get());
    auto* a = c.create_element<Recorder>(wrapper, 0u, &log, "a");
    c.create_element<Recorder>(wrapper, 0u, &log, "b");
    // With no parent, no child list names this element; the context still has to find and destroy
    // it.
    auto* orphan = c.create_element<Recorder>(nullptr, 0u, &log, "orphan");
    c.create_element<Recorder>(orphan, 0u, &log, "orphan-child");
    c.destroy_element(a);
    c.close();
    destroy_context(c);
    // The early a appears once, from its own destroy call. Teardown then takes b, the remaining
    // wrapper child, before the parentless orphan, whose child follows it.
    EXPECT_EQ(log, (std::vector<std::string>{"a:destroyed", "b:destroyed", "orphan:destroyed", "orphan-child:destroyed"}));
}

TEST_F(UIContextTest, FrameWorkUpdatesThenTextInOrder) {

    ContextId c = create_context();
    c.open();
    Document* root = c.get_root_element();
    auto* a = c.create_element<Recorder>(root, 0u, &log, "a", true);
    auto* gone = c.create_element<Recorder>(root, 0u, &log, "gone", true);
    a->set_text("first");
    // A second set_text before the frame replaces the first; only the later string reaches the
    // engine, escaped so that its markup shows as plain characters.
    a->set_text("<b> & \"x\"");
    gone->set_text("never");
    ResourceId gone_id = gone->get_resource_id();
    // Removed while its text is still pending, so process_updates must drop that work instead of
    // touching a destroyed element.
    root->remove_child(gone_id, true);
    c.process_updates();
    // Update came before the text was applied; the destroyed element got nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"gone:destroyed", "a:7[]@" + std::to_string(c.slot_id)}));
    EXPECT_EQ(a->get_rml_element()->GetInnerRML(), "&lt;b&gt; &amp; &quot;x&quot;");
    log.clear();
    c.process_updates(); // nothing is pending any more
    EXPECT_TRUE(log.empty());
    a->queue_update();
    c.process_updates();
    EXPECT_EQ(log.size(), 1u);
    // An element that cannot set text queues nothing.
    auto* plain = c.create_element<Element>(root, 0u, "div", false);
    plain->set_text("ignored");
    c.process_updates();
    EXPECT_EQ(plain->get_rml_element()->GetInnerRML(), "");
    c.close();
}

// A newline becomes a line break tag, and the double quote, ampersand and angle brackets become
// entities. The apostrophe, carriage return and multi-byte UTF-8 pass through unchanged. In the
// last row each ampersand is replaced once and the result is not scanned again.
TEST(HtmlEscape, Cases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a\nb\"c&d<e>f'g", "a<br/>b&quot;c&amp;d&lt;e&gt;f'g"},
        {"\r\xc3\xa9", "\r\xc3\xa9"},
        {"&&", "&amp;&amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST_F(UIContextTest, StylesApplyWhileAllTheirStatesAreOn) {
    ContextId c = create_context();
    c.open();
    Element* e = c.create_element<Element>(c.get_root_element(), 0u, "div", false);
    Style* both = c.create_style();
    both->set_width(40, Unit::Px);
    Style* hover = c.create_style();
    hover->set_height(7, Unit::Px);
    e->set_width(10, Unit::Px);
    e->add_style(both, std::vector<std::string>{"hover", "focus"});
    e->add_style(hover, "hover");
    auto width = [&] { return e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Width)->Get<float>(); };
    e->set_style_enabled("hover", true);
    // Hover alone satisfies only the height style; the two-state style is still waiting for focus,
    // so width stays at the base 10.
    EXPECT_EQ(width(), 10.f);
    EXPECT_EQ(e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Height)->Get<float>(), 7.f);
    e->set_style_enabled("focus", true);
    EXPECT_EQ(width(), 40.f);
    EXPECT_TRUE(e->is_style_enabled("focus"));
    e->set_style_enabled("focus", false); // base style restores width; height stays
    EXPECT_EQ(width(), 10.f);
    EXPECT_EQ(e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Height)->Get<float>(), 7.f);
    e->set_style_enabled("hover", false);
    // Height keeps the 7 even with hover off. Leaving a state re-applies the base style, and the
    // base has no height to put in its place.
    EXPECT_EQ(e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Height)->Get<float>(), 7.f);
    // The same state again does not re-apply: a direct engine change survives.
    e->get_rml_element()->SetProperty(Rml::PropertyId::Width, Rml::Property(99.f, Rml::Unit::PX));
    e->set_style_enabled("hover", false);
    EXPECT_EQ(width(), 99.f);
    // A style added while its state is on applies at the next apply_styles.
    e->set_style_enabled("focus", true);
    Style* late = c.create_style();
    late->set_opacity(0.5f);
    e->add_style(late, "focus");
    EXPECT_EQ(e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Opacity), nullptr);
    e->apply_styles();
    EXPECT_EQ(e->get_rml_element()->GetLocalProperty(Rml::PropertyId::Opacity)->Get<float>(), 0.5f);
    c.close();
}

TEST_F(UIContextTest, DisablingPropagatesDownTheTree) {

    const uint32_t enable = event_bit(EventType::Enable);
    ContextId c = create_context();
    c.open();
    auto* p = c.create_element<Recorder>(c.get_root_element(), enable, &log, "p");
    auto* a = c.create_element<Recorder>(p, enable, &log, "a");
    auto* quiet = c.create_element<Recorder>(p, 0u, &log, "quiet");
    auto* own = c.create_element<Recorder>(a, enable, &log, "own");
    own->set_enabled(false);
    log.clear();
    p->set_enabled(false);
    std::string at = "@" + std::to_string(c.slot_id);
    // 4 is the Enable type and the minus sign means disabled. quiet has no Enable bit and own was
    // disabled already, so neither logs, yet the loop below finds the engine attribute on all
    // four.
    EXPECT_EQ(log, (std::vector<std::string>{"p:4-" + at, "a:4-" + at}));
    for (Element* e : std::vector<Element*>{p, a, quiet, own})
        EXPECT_TRUE(e->get_rml_element()->HasAttribute("disabled"));
    EXPECT_FALSE(a->is_enabled());
    log.clear();
    p->set_enabled(true);
    EXPECT_EQ(log, (std::vector<std::string>{"p:4+" + at, "a:4+" + at}));
    EXPECT_FALSE(p->get_rml_element()->HasAttribute("disabled"));
    EXPECT_FALSE(quiet->get_rml_element()->HasAttribute("disabled"));
    // own was switched off by its own call, so enabling an ancestor does not bring it back.
    EXPECT_TRUE(own->get_rml_element()->HasAttribute("disabled"));
    c.close();
}

TEST_F(UIContextTest, SetParentMovesTheEngineElement) {
    ContextId c = create_context();
    c.open();
    Document* root = c.get_root_element();
    Element* a = c.create_element<Element>(root, 0u, "div", false);
    Element* b = c.create_element<Element>(root, 0u, "div", false);
    Element* x = c.create_element<Element>(a, 0u, "span", false);
    x->set_parent(b);
    EXPECT_TRUE(a->get_children().empty());
    ASSERT_EQ(b->get_children().size(), 1u);
    EXPECT_EQ(x->get_rml_element()->GetParentNode(), b->get_rml_element());
    Element* loose = c.create_element<Element>(nullptr, 0u, "div", false);
    loose->set_parent(b); // made without a parent: stays out
    EXPECT_EQ(b->get_children().size(), 1u);
    EXPECT_EQ(loose->get_rml_element()->GetParentNode(), nullptr);
    c.close();
}

TEST_F(UIContextTest, InputValuesConvert) {
    struct Valued : Element {
        ElementValue value;
        // create_element supplies the id and passes the rest on, so the cases below give only the
        // parent and the value.
        Valued(ResourceId id, Element* p, ElementValue v) : Element(id, p, 0, "div", false), value(v) {}
        ElementValue get_input_value() override { return value; }
    };
    ContextId c = create_context();
    c.open();
    Document* root = c.get_root_element();
    // Conversion to an integer drops the fraction rather than rounding: 2.9 gives 2 and 7.99 gives
    // 7.
    EXPECT_EQ(c.create_element<Valued>(root, ElementValue(2.9f))->get_input_value_u32(), 2u);
    EXPECT_EQ(c.create_element<Valued>(root, ElementValue(7.99))->get_input_value_u32(), 7u);
    EXPECT_EQ(c.create_element<Valued>(root, ElementValue(5u))->get_input_value_double(), 5.0);
    EXPECT_EQ(c.create_element<Element>(root, 0u, "div", false)->get_input_value_u32(), 0u);
    c.close();
}

} // namespace

namespace {
// An element destroyed directly leaves its parent's list, so the parent does
// not destroy it a second time; children of a text element outlive it safely.
TEST_F(UIContextTest, DirectlyDestroyedChildLeavesItsParent) {
    ContextId c = create_context();
    c.open();
    auto* parent = c.create_element<Recorder>(c.get_root_element(), 0u, &log, "p");
    auto* child = c.create_element<Recorder>(parent, 0u, &log, "c");
    c.destroy_element(child);
    EXPECT_TRUE(parent->get_children().empty());
    auto* text = c.create_element<Recorder>(c.get_root_element(), 0u, &log, "t", true);
    // inner gets t as its parent but t does not list it, so destroying t leaves inner alive and
    // must clear its parent pointer instead.
    auto* inner = c.create_element<Recorder>(text, 0u, &log, "inner");
    EXPECT_TRUE(text->get_children().empty()); // a text element keeps no child list
    c.destroy_element(text);
    EXPECT_EQ(inner->get_parent(), nullptr);
    c.close();
    destroy_context(c);
    // c and t come from the direct calls, then p and finally inner at teardown, which shows that
    // the context finds inner even with no parent listing it.
    EXPECT_EQ(log, (std::vector<std::string>{"c:destroyed", "t:destroyed", "p:destroyed", "inner:destroyed"}));
}
} // namespace
