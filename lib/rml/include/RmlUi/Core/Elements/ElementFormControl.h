#pragma once
#include "../Element.h"

namespace Rml {

// Base of the form controls: a name, a value and the disabled state (attribute "disabled",
// pseudo-class :disabled).
class ElementFormControl : public Element {
public:
	explicit ElementFormControl(const String& tag);
	String GetName() const;
	void SetName(const String& name);
	virtual String GetValue() const = 0;
	virtual void SetValue(const String& value) = 0;
	virtual bool IsSubmitted() { return true; }
	bool IsDisabled() const;
	void SetDisabled(bool disable);

protected:
	void OnAttributeChange(const ElementAttributes& changed_attributes) override;
};

} // namespace Rml
