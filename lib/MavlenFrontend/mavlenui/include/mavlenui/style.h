/*
 * Stores one value per property id in an ordered map, so setting a property again replaces its
 * earlier value. Typed setters reduce their arguments to an engine property, with private helpers
 * for lengths, keywords and colours. Three groups need more than a plain store: transforms share
 * one engine property and are merged, hide and show remember the display mode, and navigation is
 * kept per direction. Element derives from this class, so the same setters serve a reusable style
 * and a live element.
 */
#pragma once
// A set of engine property values keyed by property id, with typed setters
// that turn the UI's enumerations, units and theme colours into engine
// properties. The numbering of every enumeration is part of the mod interface.
// Every setter goes through the virtual set_property / clear_property, so an
// element (which overrides them) applies each change to its engine element.
#include "mavlenui/handles.h"
#include "mavlenui/theme.h"

#include <RmlUi/Core/ID.h>
#include <RmlUi/Core/Property.h>
#include <RmlUi/Core/Transform.h>
#include <RmlUi/Core/Types.h>

#include <cstdint>
#include <map>
#include <string>

namespace mavlenui {

class Element;

// These numbers are not those of Rml::Unit, so convert with to_rml_unit and do not cast.
enum class Unit : uint32_t { Px = 0, Dp = 1, Percent = 2 };
Rml::Unit to_rml_unit(Unit unit);

// Values count up from None = 0: Block is 1, Flex is 5 and TableCell is 13. A new enumerator
// belongs at the end, because one put in the middle would renumber those after it for mods already
// built.
enum class Display : uint32_t {
    None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow, TableRowGroup,
    TableColumn, TableColumnGroup, TableCell
};
// Differs from the engine's order, where 0 is static, 1 relative and 2 absolute. Casting Absolute
// straight across would give static.
enum class Position : uint32_t { Absolute = 0, Relative = 1 };
enum class Visibility : uint32_t { Visible = 0, Hidden = 1 };
enum class JustifyContent : uint32_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class AlignItems : uint32_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class FlexDirection : uint32_t { Row = 0, Column = 1, RowReverse = 2, ColumnReverse = 3 };
enum class FlexWrap : uint32_t { NoWrap, Wrap, WrapReverse };
enum class Overflow : uint32_t { Visible, Hidden, Auto, Scroll };
enum class FontStyle : uint32_t { Normal = 0, Italic = 1 };
enum class TextAlign : uint32_t { Left, Right, Center, Justify };
enum class WhiteSpace : uint32_t { Normal, Pre, NoWrap, PreWrap, PreLine };
enum class TextTransform : uint32_t { None, Capitalize, Uppercase, Lowercase };
enum class Drag : uint32_t { None, Drag, DragDrop, Block, Clone };
enum class TabIndex : uint32_t { None = 0, Auto = 1 };
enum class PointerEvents : uint32_t { None = 0, Auto = 1 };
enum class Cursor : uint32_t { None = 0, Pointer = 1 };
// Runs clockwise from Up, so the opposite direction is two steps on, modulo 4: Right is 1, and 1 +
// 2 = 3 is Left.
enum class NavDirection : uint32_t { Up = 0, Right = 1, Down = 2, Left = 3 };

// The theme colour as the theme holds it now; an alpha other than -1 gives
// the alpha's low 8 bits.
Color theme_color_with_alpha(theme::color color, uint32_t alpha);

class Style {
public:
    // Explicit, so a bare ResourceId is not silently turned into a new, empty Style where a Style
    // is expected.
    explicit Style(ResourceId resource_id);
    virtual void set_property(Rml::PropertyId id, const Rml::Property& property);
    virtual void clear_property(Rml::PropertyId id);
    // Virtual because elements derive from Style and may be destroyed through a Style pointer.
    virtual ~Style();
    virtual void set_nav_auto(NavDirection dir);
    virtual void set_nav_none(NavDirection dir);
    // "#" and the target's engine id; nothing without a target.
    virtual void set_nav(NavDirection dir, Element* target);
    // The caller supplies the engine's target string itself, where set_nav makes it from an
    // element.
    virtual void set_nav_manual(NavDirection dir, const std::string& target);
    // Lets code that holds a Style pointer tell a plain style from an element before treating it
    // as one.
    virtual bool is_element() const { return false; }
    // The direction's navigation was set to none through set_nav_none.
    bool has_nav_none(NavDirection dir) const;

    ResourceId get_resource_id() const { return resource_id; }
    // A reference to the live map, not a snapshot: later setters show through it, and clearing a
    // property invalidates iterators to that entry.
    const std::map<Rml::PropertyId, Rml::Property>& get_properties() const { return properties; }

    void set_visibility(Visibility v);
    void set_position(Position p);
    void set_left(float v, Unit u);
    void set_top(float v, Unit u);
    void set_right(float v, Unit u);
    void set_bottom(float v, Unit u);
    // Clearing differs from setting 0: a left of 0 pins the element to that edge, while a cleared
    // left leaves its place to the other properties.
    void clear_left();
    void clear_top();
    void clear_right();
    void clear_bottom();
    void set_inset(float v, Unit u);
    void set_width(float v, Unit u);
    void set_height(float v, Unit u);
    void set_min_width(float v, Unit u);
    void set_min_height(float v, Unit u);
    void set_max_width(float v, Unit u);
    void set_max_height(float v, Unit u);
    // Auto needs its own setter because it is a keyword, not a number with a Unit. The same holds
    // for height, margins and flex basis.
    void set_width_auto();
    void set_height_auto();
    // The engine has no single padding property, just one for each side, so this covers four
    // values. Order matters: set_padding after set_padding_left overwrites the left value, so call
    // the general setter first. Margin, border width, border colour and radius work the same way.
    void set_padding(float v, Unit u);
    void set_padding_left(float v, Unit u);
    void set_padding_top(float v, Unit u);
    void set_padding_right(float v, Unit u);
    void set_padding_bottom(float v, Unit u);
    void set_margin(float v, Unit u);
    void set_margin_left(float v, Unit u);
    void set_margin_top(float v, Unit u);
    void set_margin_right(float v, Unit u);
    void set_margin_bottom(float v, Unit u);
    void set_margin_auto();
    void set_margin_left_auto();
    void set_margin_top_auto();
    void set_margin_right_auto();
    void set_margin_bottom_auto();
    void set_border_width(float v, Unit u);
    void set_border_left_width(float v, Unit u);
    void set_border_top_width(float v, Unit u);
    void set_border_right_width(float v, Unit u);
    void set_border_bottom_width(float v, Unit u);
    void set_border_radius(float v, Unit u);
    void set_border_top_left_radius(float v, Unit u);
    void set_border_top_right_radius(float v, Unit u);
    void set_border_bottom_left_radius(float v, Unit u);
    void set_border_bottom_right_radius(float v, Unit u);
    void set_background_color(const Color& c);
    // Passing -1 for alpha becomes 4294967295 as a uint32_t and keeps the theme's own alpha. Other
    // values count by their low 8 bits: 128 stays 128, but 300 wraps to 44.
    void set_background_color(theme::color c, uint32_t alpha);
    void set_border_color(const Color& c);
    void set_border_color(theme::color c, uint32_t alpha);
    void set_border_left_color(const Color& c);
    void set_border_left_color(theme::color c, uint32_t alpha);
    void set_border_top_color(const Color& c);
    void set_border_top_color(theme::color c, uint32_t alpha);
    void set_border_right_color(const Color& c);
    void set_border_right_color(theme::color c, uint32_t alpha);
    void set_border_bottom_color(const Color& c);
    void set_border_bottom_color(theme::color c, uint32_t alpha);
    void set_color(const Color& c);
    void set_color(theme::color c, uint32_t alpha);
    void set_image_color(const Color& c);
    void set_image_color(theme::color c, uint32_t alpha);
    void set_cursor(Cursor c);
    void set_opacity(float v);
    void set_display(Display d);
    void set_justify_content(JustifyContent j);
    void set_flex_grow(float v);
    void set_flex_shrink(float v);
    void set_flex_basis(float v, Unit u);
    void set_flex_basis_auto();
    void set_flex(float grow, float shrink);
    void set_flex(float grow, float shrink, float basis, Unit u);
    void set_flex_direction(FlexDirection d);
    void set_flex_wrap(FlexWrap w);
    void set_align_items(AlignItems a);
    void set_overflow(Overflow o);
    void set_overflow_x(Overflow o);
    void set_overflow_y(Overflow o);
    void set_font_size(float v, Unit u);
    void set_letter_spacing(float v, Unit u);
    void set_line_height(float v, Unit u);
    void set_font_style(FontStyle s);
    void set_font_weight(uint32_t weight);
    void set_typography(uint32_t index);
    void set_font_family(const std::string& family);
    void set_text_align(TextAlign a);
    void set_white_space(WhiteSpace w);
    void set_text_transform(TextTransform t);
    void set_gap(float v, Unit u);
    void set_row_gap(float v, Unit u);
    void set_column_gap(float v, Unit u);
    void set_drag(Drag d);
    void set_tab_index(TabIndex t);
    void set_tab_index_auto();
    void set_tab_index_none();
    void set_focusable(bool focusable);
    void set_pointer_events(PointerEvents p);
    // Translation, scale and rotation live in the engine's one transform property, so each goes
    // through merge_transform; a plain store would make a scale wipe out an earlier translation.
    void set_translate_2D(float x, float y, Unit u);
    void set_scale_2D(float x, float y);
    void set_rotation(float degrees);
    // Drops the whole transform: translation, scale and rotation go together.
    void clear_transform();

    Display get_display() const;
    // Hiding is a display of None, which overwrites the mode in use, so the earlier one has to be
    // kept for show.
    void hide();
    void show();
    Rml::TransformPtr get_transform() const;

protected:
    void merge_transform(const Rml::TransformPrimitive& primitive);
    // Static because the engine property depends on the direction alone.
    static Rml::PropertyId nav_property(NavDirection dir);

    // Open to subclasses, but a direct write skips the virtual set_property, so an element changed
    // that way would not pass the change to its engine element.
    std::map<Rml::PropertyId, Rml::Property> properties;
    // What show returns to. A Flex row has to come back as Flex, or its children would be laid out
    // differently; Block is the value before anything was hidden.
    Display restore_display = Display::Block;
    ResourceId resource_id;

private:
    void set_length(Rml::PropertyId id, float v, Unit u);
    // Takes a bare int, so the compiler cannot tell a UI enumerator's number from the engine's.
    // Where the two orders differ, as for Position, the value must be translated before this call.
    void set_keyword(Rml::PropertyId id, int keyword);
    void set_colour(Rml::PropertyId id, const Color& c);
};

} // namespace mavlenui
