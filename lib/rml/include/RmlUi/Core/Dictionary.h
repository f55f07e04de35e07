/*
 * Stores named values in a vector and finds them by scanning from the front, which suits small
 * sets. Insertion goes through a lookup first, so each name is held once. Adding or erasing
 * entries can invalidate iterators, references and pointers obtained earlier.
 */
#pragma once
#include "Variant.h"
#include <algorithm>

namespace Rml {

// Small map from names to values. Iterates in insertion order, which makes
// attribute-change notifications follow the order the attributes were given.
class Dictionary {
public:
	using value_type = std::pair<String, Variant>;
	using iterator = std::vector<value_type>::iterator;
	using const_iterator = std::vector<value_type>::const_iterator;

	Dictionary() = default;
	Dictionary(std::initializer_list<value_type> init) {
		// Goes through operator[], so a repeated name keeps its first place but takes the last
		// value: {a:1, b:2, a:3} becomes a:3, b:2.
		for (auto& v : init)
			(*this)[v.first] = v.second;
	}

	iterator begin() { return items_.begin(); }
	iterator end() { return items_.end(); }
	const_iterator begin() const { return items_.begin(); }
	const_iterator end() const { return items_.end(); }
	size_t size() const { return items_.size(); }
	bool empty() const { return items_.empty(); }
	void clear() { items_.clear(); }
	void reserve(size_t n) { items_.reserve(n); }

	iterator find(const String& key) {
		return std::find_if(items_.begin(), items_.end(), [&](const value_type& v) { return v.first == key; });
	}
	const_iterator find(const String& key) const {
		return std::find_if(items_.begin(), items_.end(), [&](const value_type& v) { return v.first == key; });
	}
	size_t count(const String& key) const { return find(key) != end() ? 1 : 0; }
	Variant& operator[](const String& key) {
		auto it = find(key);
		if (it != end())
			return it->second;
		// Reading a missing name adds it with an empty value; use find or GetIf to look without
		// changing the map.
		items_.emplace_back(key, Variant());
		return items_.back().second;
	}
	std::pair<iterator, bool> emplace(const String& key, Variant value) {
		auto it = find(key);
		// An existing value is kept, unlike with assignment through operator[].
		if (it != end())
			return {it, false};
		items_.emplace_back(key, std::move(value));
		return {items_.end() - 1, true};
	}
	size_t erase(const String& key) {
		auto it = find(key);
		if (it == end())
			return 0;
		items_.erase(it);
		return 1;
	}
	iterator erase(const_iterator it) { return items_.erase(it); }
	// Order counts: the same pairs inserted in a different order compare unequal.
	bool operator==(const Dictionary& o) const = default;

private:
	std::vector<value_type> items_;
};

using ElementAttributes = Dictionary;
using XMLAttributes = Dictionary;

// Gives null for a missing name, which tells it apart from a name stored with an empty value.
inline const Variant* GetIf(const Dictionary& dictionary, const String& key) {
	auto it = dictionary.find(key);
	return it != dictionary.end() ? &it->second : nullptr;
}
template <typename T> T Get(const Dictionary& dictionary, const String& key, const T& default_value) {
	const Variant* v = GetIf(dictionary, key);
	return v ? v->Get<T>(default_value) : default_value;
}

} // namespace Rml
