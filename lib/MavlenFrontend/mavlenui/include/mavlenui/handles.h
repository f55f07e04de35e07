#pragma once
// 32-bit handles of UI contexts and of the styles and elements inside them;
// mod code holds them as plain integers.
#include <cstdint>

namespace mavlenui {

class Style;

constexpr uint32_t element_resource_flag = 0x40000000u;

struct ResourceId {
    uint32_t slot_id = 0;

    constexpr ResourceId() = default;
    constexpr explicit ResourceId(uint32_t v) : slot_id(v) {}
    bool operator==(const ResourceId&) const = default;

    // Resolve in the thread's open context (fatal when none or invalid).
    Style* get() const;
    Style& operator*() const { return *get(); }
    Style* operator->() const { return get(); }
};

} // namespace mavlenui
