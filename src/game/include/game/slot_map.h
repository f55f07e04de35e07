#pragma once
// Generational slot map: the store behind every 32-bit handle that mods are given
// (data containers, their slot-map elements, object extension records). Values
// never move, and a key stops being valid when its value is erased.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace mavlen {

// Bits 0-11 slot in page, 12-19 page, 20-29 generation; 30-31 always 0.
using SlotKey = std::uint32_t;

// Never handed out: its generation is 0.
inline constexpr SlotKey invalid_slot_key = 0;

template <typename T>
class SlotMap {
public:
    static constexpr std::uint32_t slots_per_page = 4096;
    static constexpr std::uint32_t max_pages = 256;
    static constexpr std::uint32_t index_mask = 0xFFFFF;
    static constexpr std::uint32_t generation_mask = 0x3FF;
    // Erased slots wait until more than this many keys are queued, so a stale
    // key is not matched again soon after its erase.
    static constexpr std::size_t reuse_threshold = 64;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() { clear(); }

    // Stores the value and returns its key, or invalid_slot_key when all
    // 1,048,576 slots are live or retired.
    template <typename... Args>
    SlotKey insert(Args&&... args) {
        SlotKey key;
        Descriptor* desc;
        T* slot;
        if (free_keys_.size() > reuse_threshold ||
            (!free_keys_.empty() && pages_.size() == max_pages && pages_.back().handed_out == slots_per_page)) {
            key = free_keys_.front();
            free_keys_.pop_front();
            Page& page = pages_[(key & index_mask) >> 12];
            desc = &page.descriptors[key & 0xFFF];
            slot = &page.values[key & 0xFFF];
        } else {
            if (pages_.empty() || pages_.back().handed_out == slots_per_page) {
                if (pages_.size() == max_pages) return invalid_slot_key;
                pages_.emplace_back();
            }
            Page& page = pages_.back();
            std::uint32_t s = page.handed_out++;
            desc = &page.descriptors[s];
            desc->generation = 1;
            std::uint32_t index = static_cast<std::uint32_t>(pages_.size() - 1) * slots_per_page + s;
            if (index > highest_) highest_ = index;
            key = (index | (static_cast<std::uint32_t>(desc->generation) << 20)) & 0x3FFFFFFF;
            slot = &page.values[s];
        }
        ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
        desc->free = 0;
        ++count_;
        return key;
    }

    T* find(SlotKey key) {
        Descriptor* desc;
        T* value;
        if (!locate(key, desc, value)) return nullptr;
        return value;
    }
    const T* find(SlotKey key) const { return const_cast<SlotMap*>(this)->find(key); }

    bool contains(SlotKey key) const { return find(key) != nullptr; }

    bool erase(SlotKey key) {
        Descriptor* desc;
        T* value;
        if (!locate(key, desc, value)) return false;
        if (desc->free != 0 || desc->generation == 0) return false;
        std::uint32_t next = ((key >> 20) & generation_mask) + 1;
        desc->generation = static_cast<std::uint16_t>(next);
        desc->free = 1;
        value->~T();
        --count_;
        // A slot past the last generation is retired: a key carrying
        // generation 0 would be one that no lookup accepts.
        if (next <= generation_mask) free_keys_.push_back((key & index_mask) | ((next << 20) & 0x3FF00000));
        return true;
    }

    std::uint32_t size() const { return count_; }
    std::uint32_t highest() const { return highest_; }

    // Removes and yields the live value of lowest slot index.
    std::optional<T> take_first() {
        if (count_ == 0) return std::nullopt;
        for (std::uint32_t i = 0; i <= highest_; ++i) {
            std::uint32_t p = i >> 12;
            if (p >= pages_.size()) break;
            Page& page = pages_[p];
            if ((i & 0xFFF) >= page.handed_out) continue;
            Descriptor& desc = page.descriptors[i & 0xFFF];
            if (desc.free != 0) continue;
            std::optional<T> out(std::move(page.values[i & 0xFFF]));
            erase(i | ((static_cast<std::uint32_t>(desc.generation) & generation_mask) << 20));
            return out;
        }
        return std::nullopt;
    }

    // Back to the empty map; old keys fail until new inserts reach their slots.
    void clear() {
        for (Page& page : pages_) {
            for (std::uint32_t s = 0; s < page.handed_out; ++s)
                if (page.descriptors[s].free == 0) page.values[s].~T();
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

    // One 16-byte-aligned block: 4096 values, then 4096 descriptors.
    struct Page {
        struct Release {
            void operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t{16}); }
        };
        static constexpr std::size_t values_bytes =
            (sizeof(T) * slots_per_page + alignof(Descriptor) - 1) / alignof(Descriptor) * alignof(Descriptor);

        Page()
            : block(static_cast<unsigned char*>(::operator new[](
                  values_bytes + sizeof(Descriptor) * slots_per_page, std::align_val_t{16}))) {
            static_assert(alignof(T) <= 16, "page blocks are aligned to 16 bytes");
            values = reinterpret_cast<T*>(block.get());
            descriptors = ::new (static_cast<void*>(block.get() + values_bytes)) Descriptor[slots_per_page]();
        }

        std::unique_ptr<unsigned char[], Release> block;
        T* values = nullptr;
        Descriptor* descriptors = nullptr;
        std::uint32_t handed_out = 0;
    };

    bool locate(SlotKey key, Descriptor*& desc, T*& value) {
        std::uint32_t i = key & index_mask;
        if (i > highest_) return false;
        std::uint32_t p = i >> 12;
        if (p >= pages_.size()) return false;
        Page& page = pages_[p];
        if (page.descriptors == nullptr) return false;
        desc = &page.descriptors[i & 0xFFF];
        if (desc->generation != ((key >> 20) & generation_mask)) return false;
        if (page.values == nullptr) return false;
        value = &page.values[i & 0xFFF];
        return true;
    }

    std::vector<Page> pages_;
    std::deque<SlotKey> free_keys_;
    std::uint32_t count_ = 0;
    std::uint32_t highest_ = 0;
};

} // namespace mavlen
