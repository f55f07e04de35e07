#pragma once
#include "ID.h"
#include "Property.h"
#include <map>

namespace Rml {

using PropertyMap = std::map<PropertyId, Property>;

class PropertyDictionary {
public:
	void SetProperty(PropertyId id, const Property& property) { properties_[id] = property; }
	void RemoveProperty(PropertyId id) { properties_.erase(id); }
	const Property* GetProperty(PropertyId id) const {
		auto it = properties_.find(id);
		return it != properties_.end() ? &it->second : nullptr;
	}
	int GetNumProperties() const { return int(properties_.size()); }
	const PropertyMap& GetProperties() const { return properties_; }
	// Copies every property of other, each given the specificity when it is not -1.
	void Import(const PropertyDictionary& other, int specificity = -1) {
		for (const auto& [id, property] : other.properties_) {
			Property& p = properties_[id] = property;
			if (specificity >= 0)
				p.specificity = specificity;
		}
	}
	// Takes over the properties of other whose specificity is at least that of the ones here.
	void Merge(const PropertyDictionary& other, int specificity_offset = 0) {
		for (const auto& [id, property] : other.properties_) {
			auto it = properties_.find(id);
			if (it == properties_.end() || property.specificity + specificity_offset >= it->second.specificity) {
				Property& p = properties_[id] = property;
				p.specificity += specificity_offset;
			}
		}
	}
	void SetSourceOfAllProperties(const SharedPtr<const PropertySource>& source) {
		for (auto& entry : properties_)
			entry.second.source = source;
	}

private:
	PropertyMap properties_;
};

} // namespace Rml
