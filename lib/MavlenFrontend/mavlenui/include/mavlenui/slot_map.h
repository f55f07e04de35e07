#pragma once
// Generational slot map behind the UI's 32-bit handles. Keys: bits 0-19 slot
// index (page in 12-19), bits 20-29 generation, bits 30-31 ignored by lookups.
// Values never move between insertion and erasure; pages are freed only by
// reset or destruction. No lock: the owner guards it.
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mavlenui {

template <typename T>
class SlotMap {
public:
    static constexpr uint32_t page_slots = 4096;
    static constexpr uint32_t max_pages = 256;
    static constexpr uint32_t index_mask = 0xFFFFF;
    static constexpr uint32_t generation_shift = 20;
    static constexpr uint32_t generation_mask = 0x3FF;
    // Freed slots are reused only once more than this many keys wait.
    static constexpr size_t reuse_threshold = 64;

    SlotMap() = default;
    SlotMap(const SlotMap&) = delete;
    SlotMap& operator=(const SlotMap&) = delete;
    ~SlotMap() { reset(); }

    template <typename... Args>
    uint32_t emplace(Args&&... args) {
        if (freed_.size() > reuse_threshold) {
            uint32_t key = freed_.front();
            uint32_t index = key & index_mask;
            Page& page = *pages_[index / page_slots];
            uint32_t slot = index % page_slots;
            ::new (page.value(slot)) T(std::forward<Args>(args)...);
            freed_.pop_front();
            page.records()[slot].freed = 0;
            ++count_;
            return key;
        }
        if (pages_.empty() || pages_.back()->handed_out == page_slots) {
            if (pages_.size() == max_pages)
                throw std::length_error("SlotMap: no slot index left");
            pages_.push_back(Page::create());
        }
        Page& page = *pages_.back();
        uint32_t slot = page.handed_out;
        uint32_t index = uint32_t(pages_.size() - 1) * page_slots + slot;
        ::new (page.value(slot)) T(std::forward<Args>(args)...);
        page.records()[slot] = Record{1, 0};
        ++page.handed_out;
        if (index > highest_)
            highest_ = index;
        ++count_;
        return index | (1u << generation_shift);
    }

    T* get(uint32_t key) {
        Page* page;
        uint32_t slot;
        if (!locate(key, page, slot))
            return nullptr;
        return std::launder(reinterpret_cast<T*>(page->value(slot)));
    }
    const T* get(uint32_t key) const { return const_cast<SlotMap*>(this)->get(key); }

    void erase(uint32_t key) {
        Page* page;
        uint32_t slot;
        if (!locate(key, page, slot))
            return;
        release(key, *page, slot);
    }

    std::optional<T> pop(uint32_t key) {
        Page* page;
        uint32_t slot;
        if (!locate(key, page, slot))
            return std::nullopt;
        std::optional<T> out(std::move(*get(key)));
        release(key, *page, slot);
        return out;
    }

    void reset() {
        for (auto& page : pages_) {
            for (uint32_t slot = 0; slot < page->handed_out; ++slot) {
                // Marked first: a value's destructor that looks keys up sees it gone.
                Record& r = page->records()[slot];
                if (r.freed)
                    continue;
                r.freed = 1;
                std::launder(reinterpret_cast<T*>(page->value(slot)))->~T();
            }
        }
        pages_.clear();
        freed_.clear();
        count_ = 0;
        highest_ = 0;
    }

    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Visits live slots in ascending index order: fn(key, value&). The key
    // carries the slot's current generation.
    template <typename Fn>
    void for_each(Fn&& fn) {
        for (size_t p = 0; p < pages_.size(); ++p) {
            Page& page = *pages_[p];
            for (uint32_t slot = 0; slot < page.handed_out; ++slot) {
                Record& r = page.records()[slot];
                if (r.freed)
                    continue;
                uint32_t key = (uint32_t(p) * page_slots + slot) |
                               ((uint32_t(r.generation) & generation_mask) << generation_shift);
                fn(key, *std::launder(reinterpret_cast<T*>(page.value(slot))));
            }
        }
    }

private:
    struct Record {
        uint16_t generation;
        uint8_t freed;
    };

    // One allocation: 4096 values, then 4096 slot records.
    struct Page {
        static constexpr std::align_val_t align{alignof(T) > alignof(Record) ? alignof(T) : alignof(Record)};
        static constexpr size_t records_offset() {
            size_t bytes = sizeof(T) * page_slots;
            size_t a = alignof(Record);
            return (bytes + a - 1) / a * a;
        }

        uint32_t handed_out = 0;
        std::byte* storage;

        Page() : storage(static_cast<std::byte*>(
                     ::operator new(records_offset() + sizeof(Record) * page_slots, align))) {}
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;
        ~Page() { ::operator delete(storage, align); }

        static std::unique_ptr<Page> create() { return std::make_unique<Page>(); }
        void* value(uint32_t slot) { return storage + sizeof(T) * slot; }
        Record* records() { return reinterpret_cast<Record*>(storage + records_offset()); }
    };

    bool locate(uint32_t key, Page*& page, uint32_t& slot) {
        uint32_t index = key & index_mask;
        if (pages_.empty() || index > highest_)
            return false;
        uint32_t p = index / page_slots;
        if (p >= pages_.size())
            return false;
        page = pages_[p].get();
        slot = index % page_slots;
        if (slot >= page->handed_out)
            return false;
        const Record& r = page->records()[slot];
        uint32_t generation = (key >> generation_shift) & generation_mask;
        return !r.freed && generation != 0 && r.generation == generation;
    }

    void release(uint32_t key, Page& page, uint32_t slot) {
        Record& r = page.records()[slot];
        ++r.generation;
        r.freed = 1;
        std::launder(reinterpret_cast<T*>(page.value(slot)))->~T();
        --count_;
        // A slot past the last 10-bit generation is retired: a key for it
        // could never validate again, and wrapping would revive stale keys.
        if (r.generation > generation_mask)
            return;
        freed_.push_back((key & index_mask) | (uint32_t(r.generation) << generation_shift));
    }

    std::vector<std::unique_ptr<Page>> pages_;
    std::deque<uint32_t> freed_;
    uint32_t count_ = 0;
    uint32_t highest_ = 0;
};

} // namespace mavlenui
