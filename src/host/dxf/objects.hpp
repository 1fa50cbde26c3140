// The middle layer of the DXF reader: one object (entity, table record, dictionary,
// XRECORD or anything else) as its tags, with the parts the host interprets - handle,
// owner, dictionary entries, XData - picked out and the rest kept as read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dxf/codepage.hpp"
#include "host/dxf/tags.hpp"
#include "host/dxf/xdata_check.hpp"
#include "velhost/resbuf.h"

namespace vel::dxf {

// A dictionary entry: key (UTF-8 and as written in the file), object, and whether the
// dictionary owns it (360) or only refers to it (350).
struct DictEntry {
    std::string key;
    std::string_view rawKey;
    std::uint64_t handle = 0;
    int code = 350;
    std::uint32_t line = 0;
};

// One object as its tags, with the parts the host interprets picked out.
// Texts kept for views that must stay valid: copied one after another into blocks that
// never move, so that the values of one object set together lie together and cost a
// few allocations, not one each. Takes no memory while empty: most objects are never
// changed.
class TextArena {
public:
    std::string_view Keep(std::string_view text)
    {
        ++count_;
        if (text.empty())
            return std::string_view("", 0);
        if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < text.size()) {
            const std::size_t last = blocks_.empty() ? 0 : blocks_.back().capacity;
            const std::size_t capacity = std::max(text.size(), std::clamp<std::size_t>(2 * last, 256, 1 << 16));
            blocks_.push_back({std::make_unique<char[]>(capacity), 0, capacity});
        }
        Block& block = blocks_.back();
        char* at = block.bytes.get() + block.size;
        std::copy(text.begin(), text.end(), at);
        block.size += text.size();
        return {at, text.size()};
    }
    // How many texts were kept (the empty ones too).
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear()
    {
        blocks_.clear();
        count_ = 0;
    }
    void swap(TextArena& other) noexcept
    {
        blocks_.swap(other.blocks_);
        std::swap(count_, other.count_);
    }
    // The blocks as [first, last) byte ranges, for whoever looks views up among them.
    template <class Fn>
    void ForEachBlock(Fn&& fn) const
    {
        for (const Block& block : blocks_)
            fn(static_cast<const char*>(block.bytes.get()), static_cast<const char*>(block.bytes.get() + block.size));
    }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0, capacity = 0;
    };
    std::vector<Block> blocks_;
    std::size_t count_ = 0;
};

struct ObjectBody {
    std::string type;
    std::uint64_t handle = 0;   // 0: the object has none (R12)
    bool handleWritten = false; // the file holds the handle as a tag
    std::uint64_t owner = 0;
    bool dirty = false; // must be written from the tags, not the file bytes
    bool isDictionary = false;
    bool hardOwner = false; // dictionary entries written as 360

    std::vector<Tag> tags;    // own tags, from the 0 tag, without entries and XData
    std::size_t entryPos = 0; // where the entries stand among the tags
    std::vector<DictEntry> entries;
    std::vector<Tag> xdata; // from the first 1001 to the last XData tag
    std::vector<Tag> tail;  // tags after the XData, kept after it

    // Storage for the values set after reading; views into it stay valid.
    std::string_view keep(std::string_view value) { return arena.Keep(value); }
    TextArena arena;
};

// Whether a record of this type is a dictionary.
bool IsDictionaryType(std::string_view type);

// Reads one object from its bytes (beginning with its 0 tag). False with `error` set
// when the object is malformed.
bool ParseObject(std::string_view bytes, std::uint32_t firstLine, const TextEncoding& encoding, ObjectBody& body,
                 ParseError& error);

// Writes the object's tags.
void WriteObject(const ObjectBody& body, std::string& out, std::string_view eol);

// XData of one application (all when app is empty) as a result-buffer list; null when
// there is none.
resbuf* XDataToRb(const std::vector<Tag>& xdata, std::string_view app, const TextEncoding& encoding);
// The same list, built in `into` (emptied first) and answered from it.
const resbuf* XDataInto(const std::vector<Tag>& xdata, std::string_view app, const TextEncoding& encoding,
                        VelRbScratch& into);

// Merges a result-buffer list into the object's XData: each application of the list
// replaces its own group (an application with no item loses it). Answers the names of
// the applications of the list and whether the XData changed (a list that gives every
// group it names exactly as it stands leaves the object untouched, `changed` false), or
// false with `error` for a malformed list.
bool MergeXData(ObjectBody& body, const resbuf* list, const TextEncoding& encoding, std::vector<std::string>& apps,
                bool& changed, std::string& error);

// Application names in the object's XData, in order.
std::vector<std::string> XDataApps(const std::vector<Tag>& xdata, const TextEncoding& encoding);

// Data of an XRECORD (tags after its subclass marker and cloning flag).
resbuf* XrecordToRb(const ObjectBody& body, const TextEncoding& encoding);
bool SetXrecordData(ObjectBody& body, const resbuf* list, const TextEncoding& encoding, std::string& error);

// Text of the first tag with the code among the object's own tags ("" when absent).
std::string_view FirstValue(const ObjectBody& body, int code);

} // namespace vel::dxf
