#pragma once
// The debugger plugin: an element inspector shown over a context. Initialise it once with the
// context to inspect; it stays hidden until SetVisible(true).
#include "Core/Types.h"

namespace Rml::Debugger {

bool Initialise(Context* host_context);
void Shutdown();
// Inspects another context (the panel moves there).
bool SetContext(Context* context);
void SetVisible(bool visibility);
bool IsVisible();

} // namespace Rml::Debugger
