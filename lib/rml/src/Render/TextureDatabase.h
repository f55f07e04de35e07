#pragma once
#include <RmlUi/Core/Types.h>

namespace Rml {

class RenderInterface;

// Textures loaded by source name, once per render interface. Names starting with '?' are not
// files: the render interface resolves them itself.
namespace TextureDatabase {
	struct Entry {
		TextureHandle handle = 0;
		Vector2i dimensions;
	};
	// A failed load is remembered too, so it is not retried every frame.
	Entry Get(RenderInterface* render_interface, const String& source);
	// Releases the texture of a source from every render interface; true if one was held.
	bool Release(const String& source);
	void ReleaseAll();
} // namespace TextureDatabase

} // namespace Rml
