// Texts to values in one open-addressing table. Each slot holds a key's hash, where its
// bytes lie in one shared buffer, and its value: a lookup reads one slot and, only when
// the hashes agree, the key's bytes. With tens of thousands of keys a node-based hash
// map pays a cache miss for the node and another for a key stored apart; here the slots
// and the keys each lie together. Keys compare exactly (fold them first for an index
// that ignores case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

template <class Value>
class KeyIndex {
public:
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    void Clear()
    {
        slots_.clear();
        keys_.clear();
        size_ = 0;
        dead_ = 0;
    }

    // Room for so many keys without the table growing.
    void Reserve(std::size_t keys)
    {
        if (keys > size_ && SlotsFor(keys) > slots_.size())
            Rehash(SlotsFor(keys));
    }

    // The value of a key, null when it is missing. Valid until the next change.
    const Value* Find(std::string_view key) const
    {
        if (size_ == 0)
            return nullptr;
        const std::uint32_t hash = HashOf(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.length == kFree)
                return nullptr;
            if (slot.hash == hash && Matches(slot, key))
                return &slot.value;
        }
    }
    Value* Find(std::string_view key) { return const_cast<Value*>(static_cast<const KeyIndex&>(*this).Find(key)); }

    // Adds a key with its value unless the key is there already (its value then stays);
    // answers whether it was added.
    bool Insert(std::string_view key, const Value& value)
    {
        if (SlotsFor(size_ + 1) > slots_.size())
            Rehash(SlotsFor(size_ + 1));
        const std::uint32_t hash = HashOf(key);
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        for (; slots_[at].length != kFree; at = (at + 1) & mask)
            if (slots_[at].hash == hash && Matches(slots_[at], key))
                return false;
        slots_[at] = {hash, static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()), value};
        keys_.append(key);
        ++size_;
        return true;
    }

    // Removes a key; answers whether it was there.
    bool Erase(std::string_view key)
    {
        if (size_ == 0)
            return false;
        const std::uint32_t hash = HashOf(key);
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            if (slots_[at].length == kFree)
                return false;
            if (slots_[at].hash == hash && Matches(slots_[at], key))
                break;
        }
        dead_ += slots_[at].length;
        --size_;
        // The keys after it in its run move back, each no further than its home slot, so
        // that every lookup still meets its key before a free slot.
        for (std::size_t next = (at + 1) & mask;; next = (next + 1) & mask) {
            if (slots_[next].length == kFree)
                break;
            const std::size_t home = slots_[next].hash & mask;
            if (((next - home) & mask) >= ((next - at) & mask)) {
                slots_[at] = slots_[next];
                at = next;
            }
        }
        slots_[at].length = kFree;
        // The bytes of removed keys are dropped once they outweigh the live ones.
        if (dead_ > 4096 && dead_ > keys_.size() / 2)
            Rehash(slots_.size());
        return true;
    }

private:
    static constexpr std::uint32_t kFree = UINT32_MAX;

    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = kFree;
        Value value{};
    };

    static std::uint32_t HashOf(std::string_view key)
    {
        return static_cast<std::uint32_t>(std::hash<std::string_view>()(key));
    }

    // A power of two keeping the table at most three quarters full.
    static std::size_t SlotsFor(std::size_t keys)
    {
        std::size_t slots = 16;
        while (slots / 4 * 3 < keys)
            slots *= 2;
        return slots;
    }

    bool Matches(const Slot& slot, std::string_view key) const
    {
        return slot.length == key.size() && std::memcmp(keys_.data() + slot.offset, key.data(), key.size()) == 0;
    }

    // Places every key anew in a table of so many slots; the buffer is packed anew when it
    // holds removed keys.
    void Rehash(std::size_t slots)
    {
        std::vector<Slot> old(slots);
        old.swap(slots_);
        std::string keys;
        if (dead_ != 0)
            keys.reserve(keys_.size() - dead_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.length == kFree)
                continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].length != kFree)
                at = (at + 1) & mask;
            slots_[at] = slot;
            if (dead_ != 0) {
                slots_[at].offset = static_cast<std::uint32_t>(keys.size());
                keys.append(keys_, slot.offset, slot.length);
            }
        }
        if (dead_ != 0) {
            keys_.swap(keys);
            dead_ = 0;
        }
    }

    std::vector<Slot> slots_;
    std::string keys_; // every key's bytes, one after the other
    std::size_t size_ = 0;
    std::size_t dead_ = 0; // bytes of removed keys still in keys_
};
