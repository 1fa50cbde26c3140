// A map from text keys that iterates in the order of first insertion, used wherever
// the schedule walks its groups or network indexes, so every run sees the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "text/key_index.hpp"

namespace zodevi {

template <typename V>
class InsertionMap {
public:
    using Entry = std::pair<std::string, std::unique_ptr<V>>;

    V* Find(const std::string& key) const
    {
        const std::uint32_t* found = index_.Find(key);
        return found == nullptr ? nullptr : entries_[*found].second.get();
    }

    // The value under key, made with V() when missing.
    V& Get(const std::string& key)
    {
        if (V* existing = Find(key))
            return *existing;
        index_.Insert(key, static_cast<std::uint32_t>(entries_.size()));
        entries_.emplace_back(key, std::make_unique<V>());
        return *entries_.back().second;
    }

    void Clear()
    {
        index_.Clear();
        entries_.clear();
    }

    std::size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    KeyIndex<std::uint32_t> index_; // entries_ by key
    std::vector<Entry> entries_;
};

} // namespace zodevi
