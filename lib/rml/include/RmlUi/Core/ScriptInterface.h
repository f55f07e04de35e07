#pragma once

namespace Rml {

// Base of objects that a scripting layer may wrap.
class ScriptInterface {
public:
	virtual ~ScriptInterface() = default;
	virtual void* GetScriptObject() const { return nullptr; }
};

} // namespace Rml
