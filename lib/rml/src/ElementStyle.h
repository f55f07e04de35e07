/*
 * Pairs an element's specified properties and dirty flags with the functions that resolve them
 * against a context.
 */
#pragma once
// Local properties, the matched style-sheet definition and the computation of
// an element's values from them.
#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/PropertyDictionary.h>
#include <RmlUi/Core/PropertyIdSet.h>
#include <RmlUi/Core/StyleSheet.h>

namespace Rml {

// Supplies the bases for dp, viewport and rem units.
struct ResolveContext {
	float dp_ratio = 1.f;
	Vector2f viewport;
	float root_font_size = 12.f;
};

class ElementStyle {
public:
	// Local properties override the definition; null means that neither sets the id.
	const Property* GetSpecified(PropertyId id) const {
		if (const Property* p = local.GetProperty(id))
			return p;
		return definition ? definition->GetProperty(id) : nullptr;
	}

	PropertyDictionary local;
	// May be null, so test it before use.
	SharedPtr<const ElementDefinition> definition;
	bool definition_dirty = true;
	bool subtree_definition_dirty = true;
	bool values_dirty = true;
	PropertyIdSet dirty_properties;
};

float ResolveLength(float number, Unit unit, float font_size, const ResolveContext& rc);
void ComputeValues(ComputedValues& values, const ComputedValues* parent, const ElementStyle& style, const ResolveContext& rc);

} // namespace Rml
