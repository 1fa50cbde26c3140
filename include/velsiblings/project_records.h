// The project quantity records that the road, platform, Korvane and network modules leave
// in a drawing: where they are filed, their XData layout, and the one reading of a record
// shared by every module that reads them (the network module writes them).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/resbuf.h"

namespace velproj {

// XData application of a project record, and the marker that opens it.
inline constexpr const char* kRecordApp = "DAZUVUVUD";
inline constexpr const char* kNameMarker = "PRJ_NOM";

// Project kinds, as the records and the estimate lines carry them. No record is of kind
// kKindLumpSum: it is the estimate lines' pseudo-project of the lump sums.
enum ProjectKind : int {
    kKindLumpSum = 0,
    kKindPlatform = 1,
    kKindRoad = 2,
    kKindNetwork = 3,
    kKindKorvane = 4,
};
inline constexpr int kKindCount = 5;

// One group of projects: its kind; where it is filed, a dictionary of the named-object
// dictionary (`first`) and in it the dictionary holding one entry per project (`second`);
// how the estimate dialog names the group (none for the networks, shown network by
// network) and one project of it in a message.
struct ProjectGroupPlace {
    ProjectKind kind;
    const char* first;
    const char* second;
    const char* groupLabel;
    const char* projectLabel;
};

// The four groups, in the order in which they are read.
inline constexpr ProjectGroupPlace kProjectGroups[] = {
    {kKindNetwork, "VELANTO_RSX_VRD", "PROJECTS", nullptr, "Projet de réseau"},
    {kKindRoad, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "Projets routiers", "Projet routier"},
    {kKindKorvane, "KORVANE", "KORVANE_PROJET", "Projets Korvane", "Projet Korvane"},
    {kKindPlatform, "VELANTO_PFM_VRD", "PROJECTS", "Plates-formes", "Plate-forme"},
};

// The group of a kind; null for kKindLumpSum or a kind no record has.
inline const ProjectGroupPlace* GroupOfKind(int kind)
{
    for (const ProjectGroupPlace& place : kProjectGroups)
        if (place.kind == kind)
            return &place;
    return nullptr;
}

// A quantity written as text that reads as no certain figure: the key, the text as the
// drawing has it, and what was read from it.
struct DoubtfulQuantity {
    std::string key;
    std::string text;
    double read = 0;
};

// Quantities of one project by quantity key (compared exactly), in the order in which the
// keys first appear; a key met again replaces its quantity in place. The keys lie back to
// back in one text, so that a table costs a few allocations however many keys it holds
// (a drawing holds thousands of tables). Most tables hold a few dozen keys: those are
// compared one by one, and a larger table is indexed. The quantities whose text did not
// read as a certain figure are kept aside too, for whoever shows or totals them to say so.
class QuantityTable {
public:
    using Entry = std::pair<std::string_view, double>;
    // The entries in order, each a key (valid until the table changes) and its quantity.
    class EntryRange {
    public:
        class iterator {
        public:
            using value_type = Entry;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const QuantityTable* table, std::size_t at) : table_(table), at_(at) {}
            Entry operator*() const { return table_->EntryAt(at_); }
            iterator& operator++()
            {
                ++at_;
                return *this;
            }
            iterator operator++(int)
            {
                iterator before = *this;
                ++at_;
                return before;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

        private:
            const QuantityTable* table_ = nullptr;
            std::size_t at_ = 0;
        };
        explicit EntryRange(const QuantityTable& table) : table_(&table) {}
        iterator begin() const { return {table_, 0}; }
        iterator end() const { return {table_, table_->size()}; }
        std::size_t size() const { return table_->size(); }

    private:
        const QuantityTable* table_;
    };

    void Set(std::string_view key, double quantity)
    {
        if (!doubtful_.empty())
            std::erase_if(doubtful_, [&](const DoubtfulQuantity& d) { return d.key == key; });
        if (const std::size_t at = Position(key); at != kNone) {
            slots_[at].quantity = quantity;
            return;
        }
        slots_.push_back({static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(key.size()), quantity});
        keys_.append(key);
        if (slots_.size() > kScanned)
            Index(slots_.size() - 1);
    }
    void SetDoubtful(std::string_view key, std::string text, double read)
    {
        Set(key, read);
        doubtful_.push_back({std::string(key), std::move(text), read});
    }
    const double* Find(std::string_view key) const
    {
        const std::size_t at = Position(key);
        return at == kNone ? nullptr : &slots_[at].quantity;
    }
    EntryRange Entries() const { return EntryRange(*this); }
    // Room for `count` more keys of `bytes` characters in all.
    void Reserve(std::size_t count, std::size_t bytes)
    {
        slots_.reserve(slots_.size() + count);
        keys_.reserve(keys_.size() + bytes);
    }
    // In the order of the record; none for a key whose last quantity read well.
    const std::vector<DoubtfulQuantity>& Doubtful() const { return doubtful_; }
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }

private:
    static constexpr std::size_t kScanned = 32;
    static constexpr std::size_t kNone = SIZE_MAX;
    static constexpr std::uint32_t kFree = UINT32_MAX;
    struct Slot {
        std::uint32_t at, size;
        double quantity;
    };
    std::string_view KeyAt(std::size_t at) const { return std::string_view(keys_).substr(slots_[at].at, slots_[at].size); }
    Entry EntryAt(std::size_t at) const { return {KeyAt(at), slots_[at].quantity}; }
    // Open addressing over the slots' numbers, the table kept at most half full.
    void Index(std::size_t slot)
    {
        if (2 * slots_.size() > buckets_.size()) {
            buckets_.assign(std::max<std::size_t>(4 * kScanned, 2 * buckets_.size()), kFree);
            for (std::size_t i = 0; i < slots_.size(); ++i)
                Place(i);
            return;
        }
        Place(slot);
    }
    void Place(std::size_t slot)
    {
        std::size_t b = std::hash<std::string_view>()(KeyAt(slot)) & (buckets_.size() - 1);
        while (buckets_[b] != kFree)
            b = (b + 1) & (buckets_.size() - 1);
        buckets_[b] = static_cast<std::uint32_t>(slot);
    }
    std::size_t Position(std::string_view key) const
    {
        if (slots_.size() > kScanned) {
            for (std::size_t b = std::hash<std::string_view>()(key) & (buckets_.size() - 1); buckets_[b] != kFree;
                 b = (b + 1) & (buckets_.size() - 1))
                if (KeyAt(buckets_[b]) == key)
                    return buckets_[b];
            return kNone;
        }
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].size == key.size() && KeyAt(i) == key)
                return i;
        return kNone;
    }

    std::string keys_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> buckets_; // empty while the table is scanned
    std::vector<DoubtfulQuantity> doubtful_;
};

// How a quantity written as text reads, whatever the locale: its leading number ("12.5 m"
// is 12.5), with a point or a comma as the decimal separator ("12,5" is 12.5) and digits
// in groups of three parted by a blank ("1 234,5"). Doubtful when that is no certain
// figure: no number at all (read as 0), or digits or a separator with digits right after
// the number ("1,234.5", "12 5"), which another reading would take for another figure.
// Never infinite or NaN.
struct TextQuantity {
    double value = 0;
    bool doubtful = false;
};

inline TextQuantity ReadTextQuantity(std::string_view text)
{
    std::size_t i = 0;
    const auto digitAt = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    const auto digits = [&](std::string& out) {
        const std::size_t from = i;
        while (digitAt(i))
            out += text[i++];
        return i - from;
    };
    // A blank between groups of three digits: a space, a no-break space or a narrow one.
    const auto groupBlank = [&](std::size_t at) -> std::size_t {
        for (const std::string_view blank : {" ", "\u00A0", "\u202F"})
            if (text.substr(at, blank.size()) == blank)
                return blank.size();
        return 0;
    };
    const auto blanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    blanks();
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            number += '-';
        ++i;
    }
    std::size_t mantissa = digits(number);
    while (mantissa > 0) {
        const std::size_t blank = groupBlank(i);
        const std::size_t group = i + blank;
        if (blank == 0 || !digitAt(group) || !digitAt(group + 1) || !digitAt(group + 2) || digitAt(group + 3))
            break;
        number.append(text.substr(group, 3));
        i = group + 3;
    }
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && digitAt(i + 1)) {
        number += '.';
        ++i;
        mantissa += digits(number);
    }
    if (mantissa == 0)
        return {0, true};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t at = i + 1;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digitAt(at)) {
            number += 'e';
            number.append(text.substr(i + 1, at - i - 1));
            i = at;
            digits(number);
        }
    }
    const std::optional<double> value = ParseReal(number);
    if (!value || !std::isfinite(*value))
        return {0, true};
    blanks();
    const bool more = digitAt(i) || (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && digitAt(i + 1));
    return {*value, more};
}

// The leading number of a text as ReadTextQuantity reads it (0 when it has none).
inline double LeadingNumber(std::string_view text)
{
    return ReadTextQuantity(text).value;
}

// The quantity an XData item carries: a text (read by ReadTextQuantity, `doubtful` set as
// it says), a real, a 16-bit or a 32-bit integer. False for any other item, which ends
// the record.
inline bool QuantityOfItem(const resbuf* item, double& quantity, bool& doubtful)
{
    doubtful = false;
    switch (item->restype) {
    case kXdAsciiString: {
        const TextQuantity read = ReadTextQuantity(item->resval.rstring ? item->resval.rstring : "");
        quantity = read.value;
        doubtful = read.doubtful;
        return true;
    }
    case kXdReal:
        quantity = std::isfinite(item->resval.rreal) ? item->resval.rreal : 0;
        return true;
    case kXdInteger16:
        quantity = item->resval.rint;
        return true;
    case kXdInteger32:
        quantity = item->resval.rlong;
        return true;
    default:
        return false;
    }
}

// Reads one project record from the XData list of the application (its first item is the
// application name, not examined): the marker, exactly; the project's name; then pairs of
// a text key and its quantity. False when the head is malformed (nothing is read); a
// malformed pair ends the reading, keeping the pairs before it.
inline bool ReadProjectRecord(const resbuf* list, std::string& name, QuantityTable& quantities)
{
    const resbuf* item = list != nullptr ? list->rbnext : nullptr;
    if (item == nullptr || item->restype != kXdAsciiString || velRbText(item) != kNameMarker)
        return false;
    item = item->rbnext;
    if (item == nullptr || item->restype != kXdAsciiString)
        return false;
    name = velRbText(item);
    std::size_t pairs = 0, bytes = 0;
    for (const resbuf* key = item->rbnext; key != nullptr && key->restype == kXdAsciiString && key->rbnext != nullptr;
         key = key->rbnext->rbnext) {
        ++pairs;
        bytes += velRbTextView(key).size();
    }
    quantities.Reserve(pairs, bytes);
    for (item = item->rbnext; item != nullptr && item->restype == kXdAsciiString; item = item->rbnext) {
        const resbuf* value = item->rbnext;
        double quantity = 0;
        bool doubtful = false;
        if (value == nullptr || !QuantityOfItem(value, quantity, doubtful))
            break;
        if (doubtful)
            quantities.SetDoubtful(velRbTextView(item), velRbText(value), quantity);
        else
            quantities.Set(velRbTextView(item), quantity);
        item = value;
    }
    return true;
}

// Where a road, platform or Korvane project lies in the drawing: a closed outline of model
// space (its "emprise", a polyline) whose XData of the records' application holds the
// marker below, the project's kind (16-bit integer: kKindPlatform, kKindRoad or
// kKindKorvane) and the name of the project, that of its record.
inline constexpr const char* kOutlineMarker = "PRJ_EMPRISE";

// Reads an outline's XData list (its first item the application name, not examined);
// false unless it holds the marker, a kind of the three and a name that is not empty.
inline bool ReadProjectOutline(const resbuf* list, int& kind, std::string& name)
{
    const resbuf* item = list != nullptr ? list->rbnext : nullptr;
    if (item == nullptr || item->restype != kXdAsciiString || velRbText(item) != kOutlineMarker)
        return false;
    item = item->rbnext;
    if (item == nullptr || item->restype != kXdInteger16)
        return false;
    kind = item->resval.rint;
    if (kind != kKindPlatform && kind != kKindRoad && kind != kKindKorvane)
        return false;
    item = item->rbnext;
    if (item == nullptr || item->restype != kXdAsciiString || velRbText(item).empty())
        return false;
    name = velRbText(item);
    return true;
}

// Walks the project records of a drawing, read only: the four groups in order, each
// group's entries in ascending byte order of their keys (the host's own sorted walk ignores
// case, which would make the record that wins a repeated name depend on the letters' case),
// and calls fn(kind, name, quantities) for each record that reads. Every failure is silent
// and only gives fewer records.
template <class Fn>
void ForEachProjectRecord(AcDbDatabase* database, Fn&& fn)
{
    struct Opened {
        AcDbObject* object = nullptr;
        ~Opened()
        {
            if (object != nullptr)
                object->close();
        }
    };
    const auto open = [](AcDbDictionary* parent, const char* key, Opened& holder) -> AcDbDictionary* {
        AcDbObject* object = nullptr;
        if (parent->getAt(key, object, AcDb::kForRead) != Acad::eOk || object == nullptr)
            return nullptr;
        holder.object = object;
        return dynamic_cast<AcDbDictionary*>(object);
    };
    AcDbDictionary* named = nullptr;
    if (database == nullptr || database->getNamedObjectsDictionary(named, AcDb::kForRead) != Acad::eOk ||
        named == nullptr)
        return;
    Opened namedHolder{named};
    for (const ProjectGroupPlace& place : kProjectGroups) {
        Opened firstHolder;
        AcDbDictionary* first = open(named, place.first, firstHolder);
        if (first == nullptr)
            continue;
        Opened secondHolder;
        AcDbDictionary* second = open(first, place.second, secondHolder);
        if (second == nullptr)
            continue;
        std::vector<std::pair<std::string, AcDbObjectId>> entries;
        {
            std::unique_ptr<AcDbDictionaryIterator> it(second->newIterator(AcRx::kDictCollated));
            for (; !it->done(); it->next())
                entries.emplace_back(it->name(), it->objectId());
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        VelRbScratch scratch;
        for (const auto& entry : entries) {
            AcDbObject* object = nullptr;
            if (acdbOpenObject(object, entry.second, AcDb::kForRead) != Acad::eOk || object == nullptr)
                continue;
            const resbuf* record = object->xData(kRecordApp, scratch);
            object->close();
            std::string name;
            QuantityTable quantities;
            if (record != nullptr && ReadProjectRecord(record, name, quantities))
                fn(place.kind, name, std::move(quantities));
        }
    }
}

} // namespace velproj
