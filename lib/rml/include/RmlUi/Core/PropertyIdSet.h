/*
 * Keeps a set of property ids as one bit per id, so union, intersection and comparison act on
 * whole sets and need no allocation.
 */
#pragma once
#include "ID.h"
#include <bitset>

namespace Rml {

class PropertyIdSet {
public:
	// As in Erase and Contains, an id outside the range below MaxNumIds makes std::bitset throw
	// std::out_of_range.
	void Insert(PropertyId id) { bits_.set(size_t(id)); }
	void Erase(PropertyId id) { bits_.reset(size_t(id)); }
	bool Contains(PropertyId id) const { return bits_.test(size_t(id)); }
	bool Empty() const { return bits_.none(); }
	size_t Size() const { return bits_.count(); }
	void Clear() { bits_.reset(); }
	PropertyIdSet& operator|=(const PropertyIdSet& o) { bits_ |= o.bits_; return *this; }
	PropertyIdSet operator&(const PropertyIdSet& o) const { PropertyIdSet r; r.bits_ = bits_ & o.bits_; return r; }
	bool operator==(const PropertyIdSet&) const = default;

	template <typename F> void ForEach(F&& f) const {
		for (size_t i = 0; i < bits_.size(); i++)
			if (bits_.test(i))
				f(PropertyId(i));
	}

private:
	std::bitset<size_t(PropertyId::MaxNumIds)> bits_;
};

} // namespace Rml
