#pragma once
// A table of recycled slots, each addressed by its index and the serial its occupant was given.
//
// Serials come from a counter the pool's owner passes in (one per kind of slot, process-wide), so a
// serial is never handed out twice and a handle to a freed or reused slot never matches again. A
// freed slot is reset to a default value and reused before the table grows, the last freed first.
// The container is a std::vector, or a std::deque where occupants must stay in place while the
// table grows (a callback running from one slot may take another).
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/scene/Handle.h"

namespace eng {

template <class T, class Tag, template <class...> class Container = std::vector>
class SlotPool {
public:
    using Handle = SlotHandle<Tag>;
    using SerialSource = uint32_t (*)();

    explicit SlotPool(SerialSource nextSerial) : nextSerial_(nextSerial) {}

    // A fresh slot holding value.
    Handle Take(T value = T{}) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.value = std::move(value);
        slot.serial = nextSerial_();
        ++live_;
        return {index, slot.serial};
    }

    // Resets a live slot and puts it up for reuse.
    void Free(uint32_t index) {
        assert(IsLive(index));
        slots_[index].value = T{};
        slots_[index].serial = 0;
        free_.push_back(index);
        --live_;
    }

    // The occupant the handle names, or nullptr once it is freed.
    T* Find(Handle h) {
        return h.serial != 0 && h.index < slots_.size() && slots_[h.index].serial == h.serial
                   ? &slots_[h.index].value
                   : nullptr;
    }
    const T* Find(Handle h) const { return const_cast<SlotPool*>(this)->Find(h); }

    bool IsLive(uint32_t index) const { return index < slots_.size() && slots_[index].serial != 0; }
    // 0 for a free slot. The reference stays valid while a deque-backed table grows.
    const uint32_t& SerialAt(uint32_t index) const { return slots_[index].serial; }
    T& operator[](uint32_t index) { return slots_[index].value; }
    const T& operator[](uint32_t index) const { return slots_[index].value; }

    // Slots in the table, live or free.
    size_t size() const { return slots_.size(); }
    // The table itself, valid until it next grows or is cleared (vector-backed pools only).
    const PoolSlot<T>* data() const { return slots_.data(); }
    size_t LiveCount() const { return live_; }

    // Grows the table to at least n slots without taking them. The new slots are handed out after the
    // slots already free, lowest index first.
    void Reserve(size_t n) {
        if (slots_.size() >= n) return;
        const size_t old = slots_.size();
        slots_.resize(n);
        std::vector<uint32_t> added;
        added.reserve(n - old);
        for (size_t i = n; i-- > old;) added.push_back(static_cast<uint32_t>(i));
        free_.insert(free_.begin(), added.begin(), added.end());
    }

    // Every handle reads as none from here on; the occupants stay until Clear.
    void InvalidateAll() {
        for (auto& slot : slots_) slot.serial = 0;
    }
    void Clear() {
        slots_.clear();
        free_.clear();
        live_ = 0;
    }

private:
    using Slot = PoolSlot<T>;
    SerialSource nextSerial_;
    Container<Slot> slots_;
    std::vector<uint32_t> free_;
    size_t live_ = 0;
};

}  // namespace eng
