/*
 * Keeps loaded textures in one map for the whole program, keyed by render interface and source
 * name. Get loads on first use, and a release drops the entry, so the next Get loads again.
 * Handles go back to the interface that made them, so ReleaseAll has to run while those interfaces
 * still exist.
 */
#include "TextureDatabase.h"
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/RenderInterface.h>
#include <map>

namespace Rml {

namespace {
	std::map<std::pair<RenderInterface*, String>, TextureDatabase::Entry>& Textures() {
		static std::map<std::pair<RenderInterface*, String>, TextureDatabase::Entry> textures;
		return textures;
	}
} // namespace

TextureDatabase::Entry TextureDatabase::Get(RenderInterface* render_interface, const String& source) {
	auto key = std::make_pair(render_interface, source);
	auto& textures = Textures();
	if (auto it = textures.find(key); it != textures.end())
		return it->second;
	Entry entry;
	entry.handle = render_interface->LoadTexture(entry.dimensions, source);
	if (!entry.handle) {
		entry.dimensions = Vector2i();
		Log::Message(Log::LT_WARNING, "Could not load the texture '%s'.", source.c_str());
	}
	textures.emplace(key, entry);
	return entry;
}

bool TextureDatabase::Release(const String& source) {
	bool found = false;
	auto& textures = Textures();
	// The source is the second half of the key, so the whole map is searched; erase returns the
	// next entry.
	for (auto it = textures.begin(); it != textures.end();) {
		if (it->first.second == source) {
			if (it->second.handle)
				it->first.first->ReleaseTexture(it->second.handle);
			it = textures.erase(it);
			found = true;
		} else
			++it;
	}
	return found;
}

void TextureDatabase::ReleaseAll() {
	auto& textures = Textures();
	for (auto& [key, entry] : textures)
		if (entry.handle)
			key.first->ReleaseTexture(entry.handle);
	textures.clear();
}

} // namespace Rml
