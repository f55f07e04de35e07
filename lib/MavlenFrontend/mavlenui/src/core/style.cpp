/*
 * Records style properties in a map keyed by engine property id. The typed setters convert UI
 * enums, units and colours into engine properties and funnel them through set_property, which
 * Element redefines to write to the engine node as well. A plain Style is thus just a bundle of
 * values that Element::apply_style can lay over an element. Getters such as get_display and
 * get_transform read this map and not the engine's computed values.
 */
#include "mavlenui/style.h"

#include "mavlenui/element.h"

namespace mavlenui {

using Id = Rml::PropertyId;

namespace {

// Keyword indices in the engine's keyword lists of each property.
namespace kw {
constexpr int auto_ = 0;             // "auto" of width, height, margins, flex-basis
constexpr int position_relative = 1; // static, relative, absolute, fixed
constexpr int position_absolute = 2;
// One pair of indices serves several properties, because their keyword lists all begin with none,
// auto.
constexpr int none_auto_none = 0;    // tab-index, focus, pointer-events, nav: none, auto
constexpr int none_auto_auto = 1;
constexpr int box_sizing_border_box = 1;
} // namespace kw

// The UI numbers column 1 and row-reverse 2; the engine lists row, row-reverse, column, column-reverse.
constexpr int flex_direction_keyword[] = {0, 2, 1, 3};

} // namespace

// A value outside the enum gives UNKNOWN instead of a guessed unit.
Rml::Unit to_rml_unit(Unit unit) {
    switch (unit) {
    case Unit::Px: return Rml::Unit::PX;
    case Unit::Dp: return Rml::Unit::DP;
    case Unit::Percent: return Rml::Unit::PERCENT;
    }
    return Rml::Unit::UNKNOWN;
}

// An alpha of uint32_t(-1) keeps the theme's own alpha. Otherwise only the low byte is used: 128
// gives 128, but 256 wraps to 0.
Color theme_color_with_alpha(theme::color color, uint32_t alpha) {
    Color c = theme::get_theme_color(color);
    if (alpha != uint32_t(-1))
        c.a = uint8_t(alpha & 0xFF);
    return c;
}

Style::Style(ResourceId id) : resource_id(id) {}
Style::~Style() = default;

// Holds one value per property id, so setting again replaces the old one. Clearing an id that was
// never set has no effect.
void Style::set_property(Rml::PropertyId id, const Rml::Property& property) { properties[id] = property; }
void Style::clear_property(Rml::PropertyId id) { properties.erase(id); }

void Style::set_length(Id id, float v, Unit u) { set_property(id, Rml::Property(v, to_rml_unit(u))); }
// The unit matters as much as the number: a keyword is stored as an int with unit KEYWORD, which
// is what has_nav_none and get_display check for when reading back.
void Style::set_keyword(Id id, int keyword) { set_property(id, Rml::Property(keyword, Rml::Unit::KEYWORD)); }
void Style::set_colour(Id id, const Color& c) {
    set_property(id, Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Unit::COLOUR));
}

// The switch covers the four directions; any other value maps to Invalid.
Rml::PropertyId Style::nav_property(NavDirection dir) {
    switch (dir) {
    case NavDirection::Up: return Id::NavUp;
    case NavDirection::Right: return Id::NavRight;
    case NavDirection::Down: return Id::NavDown;
    case NavDirection::Left: return Id::NavLeft;
    }
    return Id::Invalid;
}

void Style::set_nav_auto(NavDirection dir) { set_keyword(nav_property(dir), kw::none_auto_auto); }
void Style::set_nav_none(NavDirection dir) { set_keyword(nav_property(dir), kw::none_auto_none); }
// True only if none was set explicitly; a direction never set gives false. The unit is checked
// before the value is read as an int, because set_nav stores a string under the same property id.
bool Style::has_nav_none(NavDirection dir) const {
    auto it = properties.find(nav_property(dir));
    return it != properties.end() && it->second.unit == Rml::Unit::KEYWORD &&
           it->second.Get<int>() == kw::none_auto_none;
}

// Stores an id selector, for example #play for a target with the id play. The id is read now, so
// the target must already have its final one. A null target leaves the earlier setting in place.
void Style::set_nav(NavDirection dir, Element* target) {
    if (target)
        set_property(nav_property(dir), Rml::Property("#" + target->get_id(), Rml::Unit::STRING));
}
// The string is stored unchanged, so the caller has to write a complete value, including the hash
// sign for an id.
void Style::set_nav_manual(NavDirection dir, const std::string& target) {
    set_property(nav_property(dir), Rml::Property(target, Rml::Unit::STRING));
}

// Values outside the enum are ignored and the earlier setting stays. Other setters below, such as
// set_justify_content, fall back to keyword 0 instead.
void Style::set_visibility(Visibility v) {
    if (uint32_t(v) <= 1)
        set_keyword(Id::Visibility, int(v));
}
// Only absolute and relative are translated; any other value leaves the recorded position as it
// was.
void Style::set_position(Position p) {
    if (p == Position::Absolute)
        set_keyword(Id::Position, kw::position_absolute);
    else if (p == Position::Relative)
        set_keyword(Id::Position, kw::position_relative);
}
void Style::set_left(float v, Unit u) { set_length(Id::Left, v, u); }
void Style::set_top(float v, Unit u) { set_length(Id::Top, v, u); }
void Style::set_right(float v, Unit u) { set_length(Id::Right, v, u); }
void Style::set_bottom(float v, Unit u) { set_length(Id::Bottom, v, u); }
// Removes the entry altogether, unlike set_width_auto and its kind, which record an explicit auto
// keyword that can override another style.
void Style::clear_left() { clear_property(Id::Left); }
void Style::clear_top() { clear_property(Id::Top); }
void Style::clear_right() { clear_property(Id::Right); }
void Style::clear_bottom() { clear_property(Id::Bottom); }
// Writes four separate entries, so a later call for one side replaces just that side. The padding,
// margin, border and gap setters work in the same way.
void Style::set_inset(float v, Unit u) {
    set_top(v, u);
    set_left(v, u);
    set_right(v, u);
    set_bottom(v, u);
}
void Style::set_width(float v, Unit u) { set_length(Id::Width, v, u); }
void Style::set_height(float v, Unit u) { set_length(Id::Height, v, u); }
void Style::set_min_width(float v, Unit u) { set_length(Id::MinWidth, v, u); }
void Style::set_min_height(float v, Unit u) { set_length(Id::MinHeight, v, u); }
void Style::set_max_width(float v, Unit u) { set_length(Id::MaxWidth, v, u); }
void Style::set_max_height(float v, Unit u) { set_length(Id::MaxHeight, v, u); }
void Style::set_width_auto() { set_keyword(Id::Width, kw::auto_); }
void Style::set_height_auto() { set_keyword(Id::Height, kw::auto_); }
void Style::set_padding(float v, Unit u) {
    set_padding_left(v, u);
    set_padding_top(v, u);
    set_padding_right(v, u);
    set_padding_bottom(v, u);
}
void Style::set_padding_left(float v, Unit u) { set_length(Id::PaddingLeft, v, u); }
void Style::set_padding_top(float v, Unit u) { set_length(Id::PaddingTop, v, u); }
void Style::set_padding_right(float v, Unit u) { set_length(Id::PaddingRight, v, u); }
void Style::set_padding_bottom(float v, Unit u) { set_length(Id::PaddingBottom, v, u); }
void Style::set_margin(float v, Unit u) {
    set_margin_left(v, u);
    set_margin_top(v, u);
    set_margin_right(v, u);
    set_margin_bottom(v, u);
}
void Style::set_margin_left(float v, Unit u) { set_length(Id::MarginLeft, v, u); }
void Style::set_margin_top(float v, Unit u) { set_length(Id::MarginTop, v, u); }
void Style::set_margin_right(float v, Unit u) { set_length(Id::MarginRight, v, u); }
void Style::set_margin_bottom(float v, Unit u) { set_length(Id::MarginBottom, v, u); }
// Auto margins on all sides let the layout share out the free space around the element.
void Style::set_margin_auto() {
    set_margin_left_auto();
    set_margin_top_auto();
    set_margin_right_auto();
    set_margin_bottom_auto();
}
void Style::set_margin_left_auto() { set_keyword(Id::MarginLeft, kw::auto_); }
void Style::set_margin_top_auto() { set_keyword(Id::MarginTop, kw::auto_); }
void Style::set_margin_right_auto() { set_keyword(Id::MarginRight, kw::auto_); }
void Style::set_margin_bottom_auto() { set_keyword(Id::MarginBottom, kw::auto_); }
void Style::set_border_width(float v, Unit u) {
    set_border_top_width(v, u);
    set_border_bottom_width(v, u);
    set_border_left_width(v, u);
    set_border_right_width(v, u);
}
void Style::set_border_left_width(float v, Unit u) { set_length(Id::BorderLeftWidth, v, u); }
void Style::set_border_top_width(float v, Unit u) { set_length(Id::BorderTopWidth, v, u); }
void Style::set_border_right_width(float v, Unit u) { set_length(Id::BorderRightWidth, v, u); }
void Style::set_border_bottom_width(float v, Unit u) { set_length(Id::BorderBottomWidth, v, u); }
void Style::set_border_radius(float v, Unit u) {
    set_border_top_left_radius(v, u);
    set_border_top_right_radius(v, u);
    set_border_bottom_left_radius(v, u);
    set_border_bottom_right_radius(v, u);
}
void Style::set_border_top_left_radius(float v, Unit u) { set_length(Id::BorderTopLeftRadius, v, u); }
void Style::set_border_top_right_radius(float v, Unit u) { set_length(Id::BorderTopRightRadius, v, u); }
void Style::set_border_bottom_left_radius(float v, Unit u) { set_length(Id::BorderBottomLeftRadius, v, u); }
void Style::set_border_bottom_right_radius(float v, Unit u) { set_length(Id::BorderBottomRightRadius, v, u); }

void Style::set_background_color(const Color& c) { set_colour(Id::BackgroundColor, c); }
void Style::set_background_color(theme::color c, uint32_t a) { set_background_color(theme_color_with_alpha(c, a)); }
// There is one colour entry per side, so set_border_left_color and its siblings can be called
// afterwards to change a single side. Called before, they would be overwritten.
void Style::set_border_color(const Color& c) {
    set_colour(Id::BorderTopColor, c);
    set_colour(Id::BorderBottomColor, c);
    set_colour(Id::BorderLeftColor, c);
    set_colour(Id::BorderRightColor, c);
}
// The theme overloads resolve the colour at the time of the call. A value already recorded does
// not follow a later change of the theme; the setter has to be called again.
void Style::set_border_color(theme::color c, uint32_t a) { set_border_color(theme_color_with_alpha(c, a)); }
void Style::set_border_left_color(const Color& c) { set_colour(Id::BorderLeftColor, c); }
void Style::set_border_left_color(theme::color c, uint32_t a) { set_border_left_color(theme_color_with_alpha(c, a)); }
void Style::set_border_top_color(const Color& c) { set_colour(Id::BorderTopColor, c); }
void Style::set_border_top_color(theme::color c, uint32_t a) { set_border_top_color(theme_color_with_alpha(c, a)); }
void Style::set_border_right_color(const Color& c) { set_colour(Id::BorderRightColor, c); }
void Style::set_border_right_color(theme::color c, uint32_t a) { set_border_right_color(theme_color_with_alpha(c, a)); }
void Style::set_border_bottom_color(const Color& c) { set_colour(Id::BorderBottomColor, c); }
void Style::set_border_bottom_color(theme::color c, uint32_t a) { set_border_bottom_color(theme_color_with_alpha(c, a)); }
void Style::set_color(const Color& c) { set_colour(Id::Color, c); }
void Style::set_color(theme::color c, uint32_t a) { set_color(theme_color_with_alpha(c, a)); }
void Style::set_image_color(const Color& c) { set_colour(Id::ImageColor, c); }
void Style::set_image_color(theme::color c, uint32_t a) { set_image_color(theme_color_with_alpha(c, a)); }

// Cursors are stored as strings, not keywords. A value other than None or Pointer leaves the
// recorded cursor alone.
void Style::set_cursor(Cursor c) {
    if (c == Cursor::None)
        set_property(Id::Cursor, Rml::Property(Rml::String(), Rml::Unit::STRING));
    else if (c == Cursor::Pointer)
        set_property(Id::Cursor, Rml::Property(Rml::String("pointer"), Rml::Unit::STRING));
}
void Style::set_opacity(float v) { set_property(Id::Opacity, Rml::Property(v, Rml::Unit::NUMBER)); }

// Numbers 0 to 13 are passed on as engine keywords, so the enum must keep the engine's order;
// anything higher becomes Block. The last value other than None is remembered for show.
void Style::set_display(Display d) {
    uint32_t v = uint32_t(d);
    set_keyword(Id::Display, v < 14 ? int(v) : int(Display::Block));
    if (d != Display::None)
        restore_display = d;
}
// Reads the recorded value and gives Block if none was set or if it was not stored as an int.
Display Style::get_display() const {
    auto it = properties.find(Id::Display);
    if (it == properties.end() || it->second.value.GetType() != Rml::Variant::INT)
        return Display::Block;
    uint32_t v = uint32_t(it->second.Get<int>());
    return v >= 14 ? Display::Block : Display(v);
}
// Remembers the current display and then records None: a Flex element goes to None and show brings
// back Flex. The early return keeps a second hide from overwriting the remembered value with None,
// after which show would have no effect.
void Style::hide() {
    Display d = get_display();
    if (d == Display::None)
        return;
    restore_display = d;
    set_display(Display::None);
}
void Style::show() { set_display(restore_display); }

void Style::set_justify_content(JustifyContent j) {
    set_keyword(Id::JustifyContent, uint32_t(j) <= 5 ? int(j) : 0);
}
void Style::set_flex_grow(float v) { set_property(Id::FlexGrow, Rml::Property(v, Rml::Unit::NUMBER)); }
void Style::set_flex_shrink(float v) { set_property(Id::FlexShrink, Rml::Property(v, Rml::Unit::NUMBER)); }
void Style::set_flex_basis(float v, Unit u) { set_length(Id::FlexBasis, v, u); }
void Style::set_flex_basis_auto() { set_keyword(Id::FlexBasis, kw::auto_); }
// Resets the basis to auto, so a basis from an earlier four-argument call does not linger.
void Style::set_flex(float grow, float shrink) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis_auto();
}
void Style::set_flex(float grow, float shrink, float basis, Unit u) {
    set_flex_grow(grow);
    set_flex_shrink(shrink);
    set_flex_basis(basis, u);
}
// The table is needed because the two orders differ: the UI's column is 1 but the engine's is 2,
// so index 1 yields keyword 2. The range check also guards the array access.
void Style::set_flex_direction(FlexDirection d) {
    if (uint32_t(d) <= 3)
        set_keyword(Id::FlexDirection, flex_direction_keyword[uint32_t(d)]);
}
void Style::set_flex_wrap(FlexWrap w) {
    if (uint32_t(w) <= 2)
        set_keyword(Id::FlexWrap, int(w));
}
// An unknown value falls back to the first keyword of the engine's list, and so replaces whatever
// was set before.
void Style::set_align_items(AlignItems a) { set_keyword(Id::AlignItems, uint32_t(a) <= 4 ? int(a) : 0); }
void Style::set_overflow(Overflow o) {
    set_overflow_x(o);
    set_overflow_y(o);
}
void Style::set_overflow_x(Overflow o) { set_keyword(Id::OverflowX, uint32_t(o) <= 3 ? int(o) : 0); }
void Style::set_overflow_y(Overflow o) { set_keyword(Id::OverflowY, uint32_t(o) <= 3 ? int(o) : 0); }
void Style::set_font_size(float v, Unit u) { set_length(Id::FontSize, v, u); }
void Style::set_letter_spacing(float v, Unit u) { set_length(Id::LetterSpacing, v, u); }
void Style::set_line_height(float v, Unit u) { set_length(Id::LineHeight, v, u); }
void Style::set_font_style(FontStyle s) {
    if (uint32_t(s) <= 1)
        set_keyword(Id::FontStyle, int(s));
}
// The engine keeps numeric weights in keyword form. Only the low 16 bits are used, so 400 stays
// 400 and 65936 also becomes 400.
void Style::set_font_weight(uint32_t weight) { set_keyword(Id::FontWeight, int(weight & 0xFFFF)); }
// Expands one theme entry into five separate properties, so a setter called afterwards, such as
// set_font_size, overrides just its own part. Sizes are in dp. The font family is not touched.
void Style::set_typography(uint32_t index) {
    const theme::Typography& t = theme::get_typography(index);
    set_font_size(t.font_size, Unit::Dp);
    set_letter_spacing(t.letter_spacing, Unit::Dp);
    set_line_height(t.line_height, Unit::Dp);
    set_font_weight(t.font_weight);
    set_font_style(FontStyle(t.font_style));
}
void Style::set_font_family(const std::string& family) {
    set_property(Id::FontFamily, Rml::Property(family, Rml::Unit::STRING));
}
void Style::set_text_align(TextAlign a) { set_keyword(Id::TextAlign, uint32_t(a) <= 3 ? int(a) : 0); }
void Style::set_white_space(WhiteSpace w) { set_keyword(Id::WhiteSpace, uint32_t(w) <= 4 ? int(w) : 0); }
void Style::set_text_transform(TextTransform t) { set_keyword(Id::TextTransform, uint32_t(t) <= 3 ? int(t) : 0); }
void Style::set_gap(float v, Unit u) {
    set_row_gap(v, u);
    set_column_gap(v, u);
}
void Style::set_row_gap(float v, Unit u) { set_length(Id::RowGap, v, u); }
void Style::set_column_gap(float v, Unit u) { set_length(Id::ColumnGap, v, u); }
void Style::set_drag(Drag d) { set_keyword(Id::Drag, uint32_t(d) <= 4 ? int(d) : 0); }
// Anything other than Auto counts as none.
void Style::set_tab_index(TabIndex t) {
    set_keyword(Id::TabIndex, t == TabIndex::Auto ? kw::none_auto_auto : kw::none_auto_none);
}
void Style::set_tab_index_auto() { set_keyword(Id::TabIndex, kw::none_auto_auto); }
void Style::set_tab_index_none() { set_keyword(Id::TabIndex, kw::none_auto_none); }
// Controls whether the element can take focus at all, while the tab index decides whether
// navigation reaches it. Element::enable_focus sets both, and get_focus_state reads both.
void Style::set_focusable(bool focusable) {
    set_keyword(Id::Focus, focusable ? kw::none_auto_auto : kw::none_auto_none);
}
void Style::set_pointer_events(PointerEvents p) {
    if (uint32_t(p) <= 1)
        set_keyword(Id::PointerEvents, int(p));
}

// Returns null if no transform was recorded or if the value has another type, so callers can test
// the pointer alone.
Rml::TransformPtr Style::get_transform() const {
    auto it = properties.find(Id::Transform);
    if (it == properties.end() || it->second.value.GetType() != Rml::Variant::TRANSFORMPTR)
        return nullptr;
    return it->second.Get<Rml::TransformPtr>();
}

namespace {
// Decides which primitives replace each other in merge_transform. Only the 2D forms used by the
// setters below have a kind of their own; the rest share Other.
enum class TransformKind { Translation, Scale, Rotation, Other };
TransformKind kind_of(const Rml::TransformPrimitive& p) {
    switch (p.type) {
    case Rml::TransformPrimitive::TRANSLATE2D: return TransformKind::Translation;
    case Rml::TransformPrimitive::SCALE2D: return TransformKind::Scale;
    case Rml::TransformPrimitive::ROTATE2D: return TransformKind::Rotation;
    default: return TransformKind::Other;
    }
}
} // namespace

// Keeps translation, scale and rotation independent although the engine stores them as one
// property. A primitive of the same kind is replaced where it stands and a new kind goes to the
// end, because the order of a transform list affects the result. After translate, scale and
// rotate, a second translate gives new translate, scale, rotate.
void Style::merge_transform(const Rml::TransformPrimitive& primitive) {
    // TransformPtr is a shared pointer, so a new list is built; editing the current one in place
    // would also change it for every other holder.
    Rml::Transform::PrimitiveList out;
    bool replaced = false;
    TransformKind kind = kind_of(primitive);
    if (Rml::TransformPtr current = get_transform()) {
        for (const Rml::TransformPrimitive& p : current->GetPrimitives()) {
            if (kind_of(p) == kind) {
                out.push_back(primitive);
                replaced = true;
            } else {
                out.push_back(p);
            }
        }
    }
    if (!replaced)
        out.push_back(primitive);
    set_property(Id::Transform, Rml::Transform::MakeProperty(std::move(out)));
}

void Style::set_translate_2D(float x, float y, Unit u) {
    merge_transform(Rml::Transforms::Translate2D(x, y, to_rml_unit(u)));
}
// Sets the scale outright. Calling it twice with 2 gives a scale of 2, not 4, since the earlier
// primitive is replaced.
void Style::set_scale_2D(float x, float y) { merge_transform(Rml::Transforms::Scale2D(x, y)); }
void Style::set_rotation(float degrees) { merge_transform(Rml::Transforms::Rotate2D(degrees, Rml::Unit::DEG)); }
// Drops translation, scale and rotation together, as they live in a single property.
void Style::clear_transform() { clear_property(Id::Transform); }

} // namespace mavlenui
