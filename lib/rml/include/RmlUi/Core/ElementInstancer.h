/*
 * Pluggable creation and release of elements; the generic template builds a T from the tag alone,
 * leaving parent and attributes unused.
 */
#pragma once
#include "Dictionary.h"
#include "Types.h"

namespace Rml {

class ElementInstancer {
public:
	virtual ~ElementInstancer();
	virtual ElementPtr InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes) = 0;
	virtual void ReleaseElement(Element* element) = 0;
};

template <typename T> class ElementInstancerGeneric : public ElementInstancer {
public:
	ElementPtr InstanceElement(Element* /*parent*/, const String& tag, const XMLAttributes& /*attributes*/) override {
		return ElementPtr(new T(tag));
	}
	// Must stay matched with the plain new in InstanceElement.
	void ReleaseElement(Element* element) override { delete element; }
};

} // namespace Rml
