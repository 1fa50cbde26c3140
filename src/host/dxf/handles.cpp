// Indexing the handles of a drawing file and giving new ones.
#include "host/dxf/handles.hpp"

#include <algorithm>
#include <functional>

#include "text/text.hpp"

namespace vel::dxf {

bool Handles::Index(const Sections& records, Sections::FileHandles handles, std::uint64_t handseed, ParseError& error)
{
    index_ = std::move(handles.records);
    direct_ = {};
    const auto handleOf = [&](std::uint32_t record) { return records[record].handle; };
    const auto byHandle = [&](std::uint32_t a, std::uint32_t b) { return handleOf(a) < handleOf(b); };
    // Handles mostly rise through each section: merge the ascending runs rather than
    // sort from scratch, unless the file is too shuffled for that to pay.
    const std::uint64_t maxHandle = handles.highest;
    highest_ = maxHandle;
    std::vector<std::size_t> runs{0};
    runs.insert(runs.end(), handles.falls.begin(), handles.falls.end());
    runs.push_back(index_.size());
    // Merges the runs pairwise until one is left; stable, so that equal handles stay in
    // file order.
    const auto mergeRuns = [&](auto& items, auto less) {
        std::vector<std::size_t> at = runs;
        while (at.size() > 2) {
            std::vector<std::size_t> merged{0};
            for (std::size_t r = 0; r + 2 < at.size(); r += 2) {
                std::inplace_merge(items.begin() + static_cast<std::ptrdiff_t>(at[r]),
                                   items.begin() + static_cast<std::ptrdiff_t>(at[r + 1]),
                                   items.begin() + static_cast<std::ptrdiff_t>(at[r + 2]), less);
                merged.push_back(at[r + 2]);
            }
            if (at.size() % 2 == 0) // an odd number of runs: the last one waits
                merged.push_back(at.back());
            at = std::move(merged);
        }
    };
    const auto duplicate = [&](std::uint32_t first, std::uint32_t second) {
        const Record& a = records[std::min(first, second)];
        const Record& b = records[std::max(first, second)];
        error = {b.line, FormatString("un identifiant unique (%s est déjà celui de la ligne %u)",
                                      FormatHandle(b.handle).c_str(), a.line)};
        return false;
    };
    const bool shuffled = runs.size() > 65;
    if (!shuffled && maxHandle <= UINT32_MAX) {
        // Handles of 32 bits, the usual: merged as one word with their record after them,
        // which sorts the same as by handle then file order, without going to the records.
        std::vector<std::uint64_t> keys(index_.size());
        for (std::size_t k = 0; k < keys.size(); ++k)
            keys[k] = (handleOf(index_[k]) << 32) | index_[k];
        mergeRuns(keys, std::less<std::uint64_t>());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            index_[k] = static_cast<std::uint32_t>(keys[k]);
            if (k > 0 && (keys[k] >> 32) == (keys[k - 1] >> 32))
                return duplicate(index_[k], index_[k - 1]);
        }
    } else {
        if (shuffled)
            std::sort(index_.begin(), index_.end(), byHandle);
        else
            mergeRuns(index_, byHandle);
        for (std::size_t k = 1; k < index_.size(); ++k)
            if (handleOf(index_[k]) == handleOf(index_[k - 1]))
                return duplicate(index_[k], index_[k - 1]);
    }
    // maxHandle + 1 wraps to 0 when the file used the last handle: nothing can be added.
    next_ = maxHandle == UINT64_MAX ? 0 : std::max(handseed, maxHandle + 1);
    return true;
}

std::size_t Handles::FindInFile(const Sections& records, std::uint64_t handle) const
{
    // Above the file's handles: an added record's, not worth a search.
    if (handle > highest_)
        return SIZE_MAX;
    const auto it = std::lower_bound(index_.begin(), index_.end(), handle,
                                     [&](std::uint32_t record, std::uint64_t h) { return records[record].handle < h; });
    return it != index_.end() && records[*it].handle == handle ? *it : SIZE_MAX;
}

std::size_t Handles::Find(const Sections& records, std::uint64_t handle) const
{
    // Commands open records by handle thousands at a time: through a table by handle
    // when the file's handles leave few gaps, one read where a search over a big file
    // would go to a dozen records out of cache.
    if (!direct_.made) {
        direct_.made = true;
        if (highest_ < UINT32_MAX && highest_ / 4 <= index_.size() + 1024) {
            direct_.records.assign(static_cast<std::size_t>(highest_) + 1, UINT32_MAX);
            for (const std::uint32_t record : index_)
                direct_.records[static_cast<std::size_t>(records[record].handle)] = record;
        }
    }
    if (!direct_.records.empty()) {
        if (handle < direct_.records.size() && direct_.records[handle] != UINT32_MAX &&
            records[direct_.records[handle]].handle == handle)
            return direct_.records[handle];
    } else if (const std::size_t found = FindInFile(records, handle); found != SIZE_MAX) {
        return found;
    }
    if (handle >= addedFrom_ && handle - addedFrom_ < added_.size() && added_[handle - addedFrom_] != SIZE_MAX)
        return added_[handle - addedFrom_];
    const auto madeUp = madeUp_.find(handle);
    return madeUp == madeUp_.end() ? SIZE_MAX : madeUp->second;
}

std::uint64_t Handles::Of(const Sections& records, std::size_t record)
{
    if (records[record].handle != 0)
        return records[record].handle;
    const auto known = madeUpOf_.find(record);
    if (known != madeUpOf_.end())
        return known->second;
    if (next_ == 0)
        return 0;
    const std::uint64_t handle = next_++;
    madeUpOf_[record] = handle;
    madeUp_[handle] = record;
    return handle;
}

std::uint64_t Handles::Add(std::size_t record)
{
    if (next_ == 0)
        return 0;
    const std::uint64_t handle = next_++;
    if (added_.empty())
        addedFrom_ = handle;
    const std::uint64_t at = handle - addedFrom_;
    if (at >= added_.size())
        added_.resize(at + 1, SIZE_MAX);
    added_[at] = record;
    return handle;
}

} // namespace vel::dxf
