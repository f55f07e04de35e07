#pragma once
// The program's look: its theme colours, border radii and typography.
namespace port {

// Sets them in the UI's theme tables; before the UI starts.
void apply_theme();

} // namespace port
