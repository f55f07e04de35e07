#pragma once
// Generational slot map: the store behind every 32-bit handle that mods are given
// (data containers, their slot-map elements, object extension records, UI
// contexts and resources). Values never move between insertion and erasure, and
// a key stops being valid when its value is erased. Pages are freed only by
// clear or destruction. No lock: the owner guards it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace mavlen {

// Bits 0-11 slot in page, 12-19 page, 20-29 generation; lookups ignore 30-31.
using SlotKey = std::uint32_t;

// Never handed out: its generation is 0.
inline constexpr SlotKey invalid_slot_key = 0;

template <typename T>
class SlotMap {
public:
    static constexpr std::uint32_t slots_per_page = 4096;
    static constexpr std::uint32_t max_pages = 256;
    static constexpr std::uint32_t index_mask = 0xFFFFF;
    static constexpr std::uint32_t generation_shift = 20;
    static constexpr std::uint32_t generation_mask = 0x3FF;
    // Erased slots wait until more than this many keys are queued, so a stale
    // key is not matched again soon after its erase.
    static constexpr std::size_t reuse_threshold = 64;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() { clear(); }

    // Stores the value and returns its key, or invalid_slot_key when all
    // 1,048,576 slots are live or retired. A full map takes a queued key even
    // below the reuse threshold.
    template <typename... Args>
    SlotKey insert(Args&&... args) {
        const bool full = pages_.size() == max_pages && pages_.back().handed_out == slots_per_page;
        if (free_keys_.size() > reuse_threshold || (full && !free_keys_.empty())) {
            const SlotKey key = free_keys_.front();
            Page& page = pages_[(key & index_mask) / slots_per_page];
            const std::uint32_t slot = key % slots_per_page;
            ::new (page.value(slot)) T(std::forward<Args>(args)...);
            free_keys_.pop_front();
            page.descriptors[slot].free = 0;
            ++count_;
            return key;
        }
        if (full) return invalid_slot_key;
        if (pages_.empty() || pages_.back().handed_out == slots_per_page) pages_.emplace_back();
        Page& page = pages_.back();
        const std::uint32_t slot = page.handed_out;
        const std::uint32_t index = static_cast<std::uint32_t>(pages_.size() - 1) * slots_per_page + slot;
        ::new (page.value(slot)) T(std::forward<Args>(args)...);
        page.descriptors[slot] = Descriptor{1, 0};
        ++page.handed_out;
        if (index > highest_) highest_ = index;
        ++count_;
        return index | (1u << generation_shift);
    }

    T* find(SlotKey key) {
        Page* page;
        std::uint32_t slot;
        if (!locate(key, page, slot)) return nullptr;
        return page->value(slot);
    }
    const T* find(SlotKey key) const { return const_cast<SlotMap*>(this)->find(key); }

    bool contains(SlotKey key) const { return find(key) != nullptr; }

    // False for a key that names no live value.
    bool erase(SlotKey key) {
        Page* page;
        std::uint32_t slot;
        if (!locate(key, page, slot)) return false;
        release(key, *page, slot);
        return true;
    }

    // Removes the value of `key` and yields it.
    std::optional<T> pop(SlotKey key) {
        Page* page;
        std::uint32_t slot;
        if (!locate(key, page, slot)) return std::nullopt;
        std::optional<T> out(std::move(*page->value(slot)));
        release(key, *page, slot);
        return out;
    }

    // Removes and yields the live value of lowest slot index.
    std::optional<T> take_first() {
        std::optional<T> out;
        for_each_slot([&](SlotKey key, Page& page, std::uint32_t slot) {
            out.emplace(std::move(*page.value(slot)));
            release(key, page, slot);
            return false;
        });
        return out;
    }

    // Visits live values in ascending index order: fn(key, value&), the key
    // carrying the slot's current generation.
    template <typename Fn>
    void for_each(Fn&& fn) {
        for_each_slot([&](SlotKey key, Page& page, std::uint32_t slot) {
            fn(key, *page.value(slot));
            return true;
        });
    }

    std::uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::uint32_t highest() const { return highest_; }

    // Back to the empty map; old keys fail until new inserts reach their slots.
    void clear() {
        for (Page& page : pages_) {
            for (std::uint32_t slot = 0; slot < page.handed_out; ++slot) {
                // Marked first: a value's destructor that looks keys up sees it gone.
                Descriptor& desc = page.descriptors[slot];
                if (desc.free != 0) continue;
                desc.free = 1;
                page.value(slot)->~T();
            }
        }
        pages_.clear();
        free_keys_.clear();
        count_ = 0;
        highest_ = 0;
    }

private:
    struct Descriptor {
        std::uint16_t generation;
        std::uint8_t free;
    };

    // One block aligned to at least 16 bytes: 4096 values, then 4096 descriptors.
    struct Page {
        static constexpr std::align_val_t align{alignof(T) > 16 ? alignof(T) : 16};
        struct Release {
            void operator()(unsigned char* p) const { ::operator delete[](p, align); }
        };
        static constexpr std::size_t values_bytes =
            (sizeof(T) * slots_per_page + alignof(Descriptor) - 1) / alignof(Descriptor) * alignof(Descriptor);

        Page()
            : block(static_cast<unsigned char*>(
                  ::operator new[](values_bytes + sizeof(Descriptor) * slots_per_page, align))),
              descriptors(::new (static_cast<void*>(block.get() + values_bytes)) Descriptor[slots_per_page]()) {}

        T* value(std::uint32_t slot) { return std::launder(reinterpret_cast<T*>(block.get()) + slot); }

        std::unique_ptr<unsigned char[], Release> block;
        Descriptor* descriptors;
        std::uint32_t handed_out = 0;
    };

    // Only a live slot whose generation the key carries: never a slot not yet
    // handed out, an erased one, or generation 0.
    bool locate(SlotKey key, Page*& page, std::uint32_t& slot) {
        const std::uint32_t index = key & index_mask;
        if (pages_.empty() || index > highest_) return false;
        const std::uint32_t p = index / slots_per_page;
        if (p >= pages_.size()) return false;
        page = &pages_[p];
        slot = index % slots_per_page;
        if (slot >= page->handed_out) return false;
        const Descriptor& desc = page->descriptors[slot];
        const std::uint32_t generation = (key >> generation_shift) & generation_mask;
        return desc.free == 0 && generation != 0 && desc.generation == generation;
    }

    void release(SlotKey key, Page& page, std::uint32_t slot) {
        Descriptor& desc = page.descriptors[slot];
        ++desc.generation;
        desc.free = 1;
        page.value(slot)->~T();
        --count_;
        // A slot past the last 10-bit generation is retired: a key for it could
        // never validate again, and wrapping would revive stale keys.
        if (desc.generation > generation_mask) return;
        free_keys_.push_back((key & index_mask) | (std::uint32_t(desc.generation) << generation_shift));
    }

    // fn(key, page, slot) for each live slot in index order until it returns false.
    template <typename Fn>
    void for_each_slot(Fn&& fn) {
        for (std::size_t p = 0; p < pages_.size(); ++p) {
            Page& page = pages_[p];
            for (std::uint32_t slot = 0; slot < page.handed_out; ++slot) {
                const Descriptor& desc = page.descriptors[slot];
                if (desc.free != 0) continue;
                const SlotKey key = (std::uint32_t(p) * slots_per_page + slot) |
                                    ((std::uint32_t(desc.generation) & generation_mask) << generation_shift);
                if (!fn(key, page, slot)) return;
            }
        }
    }

    std::vector<Page> pages_;
    std::deque<SlotKey> free_keys_;
    std::uint32_t count_ = 0;
    std::uint32_t highest_ = 0;
};

} // namespace mavlen
