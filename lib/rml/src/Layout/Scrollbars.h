#pragma once
// Scrollbars of scroll containers as RmlUi lays them out: non-DOM children
// "scrollbarvertical" and "scrollbarhorizontal" (each holding slidertrack,
// sliderbar, sliderarrowdec and sliderarrowinc, in that order) and
// "scrollbarcorner" when both show, styled by the document's sheet. A bar is as
// thick as its margin box is wide (vertical) or high (horizontal); it sits at
// the far edge inside the padding box, does not scroll with the content, and
// is shown or hidden through its visibility. Painting draws them as elements.
#include <RmlUi/Core/Element.h>

namespace Rml {

class Context;

enum ScrollbarAxis { kVerticalBar = 0, kHorizontalBar = 1 };

// A bar or the corner: laid out by FormatScrollbars, never by the flow of its container.
bool IsScrollbarElement(const Element* element);

// overflow auto or scroll on either axis: the element may get scrollbars.
bool HasScrollbars(const ComputedValues& values);
// Margin-box thickness of a bar, making its elements the first time; padding_width resolves its lengths.
float ScrollbarThickness(Element* container, ScrollbarAxis axis, float padding_width);
void EnableScrollbars(Element* container, bool vertical, bool horizontal);
// Boxes and offsets of the bars and the corner from the container's box and scrollable overflow.
void FormatScrollbars(Element* container);
// Moves the sliders after the scroll offset changed.
void PlaceScrollbarSliders(Element* container);

// Smooth scrolling: the offset moves towards target over the next updates.
void StartSmoothScroll(Element* container, Vector2f target);
// Advances the smooth scrolls of the context's elements to time now (seconds); true while any is still moving.
bool AdvanceSmoothScrolls(Context* context, double now);

} // namespace Rml
