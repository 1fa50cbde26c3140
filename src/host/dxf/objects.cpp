// Reading one DXF object into its tags and the parts the host interprets, writing it
// back, and converting its XData and XRECORD data to and from result buffers.
#include "host/dxf/objects.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "text/text.hpp"

namespace vel::dxf {
namespace {

// Each pair of digits gives one byte. An odd trailing digit is dropped: "4A1" gives the single
// byte 0x4A.
std::string HexDecode(std::string_view hex)
{
    hex = TrimRight(hex);
    std::string out;
    // OR-ing 0x20 folds upper case to lower, so 'A' and 'a' both give 10.
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return out;
}

// Two upper-case digits per byte, high nibble first: byte 0x4A gives "4A".
std::string HexEncode(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::string AppName(std::string_view raw, const TextEncoding& encoding)
{
    return DecodeText(TrimRight(raw), encoding);
}

// A value that does not parse reads as 0.0.
double RealOf(std::string_view value)
{
    return ParseReal(value).value_or(0.0);
}

// One result buffer from a tag (and, for a point, the two tags after it), added to `out`.
void RbFromTags(const std::vector<Tag>& tags, std::size_t& i, std::size_t end, const TextEncoding& encoding,
                VelRbScratch& out)
{
    const Tag& t = tags[i];
    const auto code = static_cast<short>(t.code);
    switch (velRbKind(t.code)) {
    case VelRbKind::Point: {
        double xyz[3] = {RealOf(t.value), 0.0, 0.0};
        ++i;
        // A point's Y and Z come from the tags whose codes are the X code plus 10 and plus 20, but
        // only while they follow directly. For 1010, 1020, 1030 all three are read; a missing 1030
        // leaves Z at 0.
        for (int axis = 1; axis < 3 && i < end && tags[i].code == t.code + 10 * axis; ++axis, ++i)
            xyz[axis] = RealOf(tags[i].value);
        out.addPoint(code, xyz[0], xyz[1], xyz[2]);
        // `i` already stands past every tag the point took, so the final increment is skipped.
        return;
    }
    case VelRbKind::Real:
        out.addReal(code, RealOf(t.value));
        break;
    case VelRbKind::Short:
        out.addShort(code, static_cast<short>(ParseInt(t.value).value_or(0)));
        break;
    case VelRbKind::Long:
        // Going through uint32 wraps a parsed value above INT32_MAX: 4294967295 becomes -1.
        out.addLong(code, static_cast<std::int32_t>(static_cast<std::uint32_t>(ParseInt(t.value).value_or(0))));
        break;
    case VelRbKind::Binary:
        out.addBinary(HexDecode(t.value));
        break;
    default: {
        // Most texts are stored as they read: copied once, straight from the tag.
        const std::string_view raw = code == kXdRegAppName ? TrimRight(t.value) : std::string_view(t.value);
        // When the raw bytes already read as they are, no decoded copy is made.
        if (DecodesAsIs(raw, encoding))
            out.addText(code, raw);
        else
            out.addText(code, DecodeText(raw, encoding));
        break;
    }
    }
    ++i;
}

// A list built in the calling thread's scratch list, copied out for a caller to own.
VelRbScratch& ConversionScratch()
{
    // Each thread has its own list, and every call clears it. A head taken from an earlier call is
    // therefore spoiled by the next one, which is why callers duplicate the list with acutDupRb.
    thread_local VelRbScratch scratch;
    scratch.clear();
    return scratch;
}

// Group codes and value texts of result buffers. Its texts are kept when it is emptied,
// so that filling it again takes no new memory.
class TextList {
public:
    // Keeps the items and the capacity of their strings, so Add reuses them.
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    const std::pair<int, std::string>& operator[](std::size_t i) const { return items_[i]; }
    // Returns the item's text, cleared but with its capacity kept, for the caller to assign.
    std::string& Add(int code)
    {
        if (size_ == items_.size())
            items_.emplace_back();
        auto& item = items_[size_++];
        item.first = code;
        item.second.clear();
        return item.second;
    }

private:
    std::vector<std::pair<int, std::string>> items_;
    std::size_t size_ = 0;
};

// The tags of one result buffer as group codes and value texts, added to `out`.
bool TextsFromRb(const resbuf* rb, const TextEncoding& encoding, TextList& out, std::string& error)
{
    // A point becomes three tags at code, code+10 and code+20; 1010 gives 1010, 1020 and 1030.
    // Every other kind gives one tag.
    const int code = rb->restype;
    switch (velRbKind(code)) {
    case VelRbKind::Point:
        for (int axis = 0; axis < 3; ++axis)
            out.Add(code + 10 * axis) = FormatRealShortest(rb->resval.rpoint[axis]);
        return true;
    case VelRbKind::Real:
        out.Add(code) = FormatRealShortest(rb->resval.rreal);
        return true;
    case VelRbKind::Short:
        out.Add(code) = std::to_string(rb->resval.rint);
        return true;
    case VelRbKind::Long:
        out.Add(code) = std::to_string(rb->resval.rlong);
        return true;
    case VelRbKind::Binary:
        // A null buffer or a length of zero or less encodes as an empty text.
        out.Add(code) = HexEncode(std::string_view(rb->resval.rbinary.buf ? rb->resval.rbinary.buf : "",
                                                   rb->resval.rbinary.buf && rb->resval.rbinary.clen > 0
                                                       ? static_cast<std::size_t>(rb->resval.rbinary.clen)
                                                       : 0));
        return true;
    case VelRbKind::String: {
        const std::string_view text = rb->resval.rstring ? rb->resval.rstring : "";
        // A value occupies one line in ASCII DXF, so a line break inside a text is refused.
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            error = FormatString("le texte du code %d contient un saut de ligne", code);
            return false;
        }
        std::string& value = out.Add(code);
        // In a UTF-8 drawing the text is copied as it stands, into storage the list keeps.
        if (encoding.utf8)
            value.assign(text); // what EncodeText gives, into the text kept
        else
            value = EncodeText(text, encoding);
        return true;
    }
    default:
        error = FormatString("type de valeur %d inconnu", code);
        return false;
    }
}

// Tags of one result buffer, values kept in the body's storage.
bool TagsFromRb(ObjectBody& body, const resbuf* rb, const TextEncoding& encoding, std::vector<Tag>& out,
                std::string& error)
{
    // body.keep copies each text into the body's storage, so the tags' views stay valid after this
    // local list is gone.
    TextList texts;
    if (!TextsFromRb(rb, encoding, texts, error))
        return false;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back({texts[i].first, 0, body.keep(texts[i].second)});
    return true;
}

// Splits XData tags into application groups: [begin, end) per group.
void Groups(const std::vector<Tag>& xdata, std::vector<std::pair<std::size_t, std::size_t>>& groups)
{
    // A group starts at each 1001 tag and ends where the next one starts; the last ends at the
    // list's end. Tags before the first 1001 belong to no group.
    groups.clear();
    for (std::size_t i = 0; i < xdata.size(); ++i) {
        if (xdata[i].code == kXdRegAppName) {
            if (!groups.empty())
                groups.back().second = i;
            groups.push_back({i, xdata.size()});
        }
    }
}

std::vector<std::pair<std::size_t, std::size_t>> Groups(const std::vector<Tag>& xdata)
{
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    Groups(xdata, groups);
    return groups;
}

// What one call works in, kept for the next: objects' data is read and set by the
// thousand in one command.
std::vector<std::pair<std::size_t, std::size_t>>& GroupsScratch()
{
    // One result per thread, overwritten by the next call. XDataInto and MergeXData each fill it
    // and use it before returning.
    thread_local std::vector<std::pair<std::size_t, std::size_t>> groups;
    return groups;
}

// Values set after reading live in the body's arena, and a value replaced leaves its old
// text there: an object whose data a command sets again and again would grow without
// end. Once the arena holds several times as many texts as the object has values, the
// live ones move to a new arena and the rest goes.
void CompactArena(ObjectBody& body)
{
    // With 10 values, for example, the arena is left alone until it reaches 104 (4 × 10 + 64).
    const std::size_t values = body.tags.size() + body.xdata.size() + body.tail.size() + body.entries.size();
    if (body.arena.size() < 4 * values + 64)
        return;
    std::vector<std::pair<const char*, const char*>> spans;
    // The blocks are sorted by start address, so the block holding a value can be found by binary
    // search.
    body.arena.ForEachBlock([&](const char* first, const char* last) { spans.emplace_back(first, last); });
    std::sort(spans.begin(), spans.end());
    TextArena arena;
    // Only values whose bytes lie wholly inside one of the arena's blocks are copied into the new
    // arena. Values pointing elsewhere, such as the file's bytes, stay as they are.
    const auto move = [&](std::string_view& value) {
        // upper_bound finds the first block starting after the value, so the one before it is the
        // only block that can hold it.
        auto span = std::upper_bound(spans.begin(), spans.end(), std::make_pair(value.data(), value.data()),
                                     [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
        if (span == spans.begin())
            return;
        --span;
        // std::less_equal<> gives a total order even between pointers into unrelated blocks, which
        // the built-in <= does not guarantee.
        if (std::less_equal<>()(span->first, value.data()) &&
            std::less_equal<>()(value.data() + value.size(), span->second))
            value = arena.Keep(value);
    };
    for (auto* part : {&body.tags, &body.xdata, &body.tail})
        for (Tag& tag : *part)
            move(tag.value);
    for (DictEntry& entry : body.entries)
        move(entry.rawKey);
    // After the swap the old arena, holding the dead texts, is destroyed along with the local.
    body.arena.swap(arena);
}

} // namespace

bool IsDictionaryType(std::string_view type)
{
    return type == "DICTIONARY" || type == "ACDBDICTIONARYWDFLT";
}

// The first tag gives the type. Later tags go to `tags` until the first 1001, to `xdata` while the
// codes are 1000 or more, and to `tail` after that. In a dictionary's AcDbDictionary part, each 3
// tag and the reference after it become an entry; entryPos records where they stood among the
// tags, so WriteObject puts them back there.
bool ParseObject(std::string_view bytes, std::uint32_t firstLine, const TextEncoding& encoding, ObjectBody& body,
                 ParseError& error)
{
    TagReader reader(bytes, 0, firstLine);
    Tag t;
    bool first = true;
    bool inXData = false;
    bool afterXData = false;
    bool inDictPart = true;
    bool in102 = false;
    XDataChecker checker;
    auto fail = [&](std::uint32_t line, std::string expected) {
        error.line = line;
        error.expected = std::move(expected);
        return false;
    };
    while (reader.next(t)) {
        if (first) {
            body.type = std::string(TrimRight(t.value));
            body.isDictionary = IsDictionaryType(body.type);
            body.tags.push_back(t);
            first = false;
            continue;
        }
        // XData can only open with 1001. Once they have ended, every later tag goes to `tail`,
        // including further codes of 1000 and above.
        if (!afterXData && (inXData || t.code == 1001)) {
            if (t.code >= 1000) {
                inXData = true;
                if (!checker.Feed(t))
                    return fail(t.line, checker.expected());
                body.xdata.push_back(t);
                continue;
            }
            // The first tag below 1000 ends the XData, which must then form a complete structure.
            if (!checker.Finish())
                return fail(t.line, checker.expected());
            inXData = false;
            afterXData = true;
        }
        if (afterXData) {
            body.tail.push_back(t);
            continue;
        }
        if (t.code >= 1000)
            return fail(t.line, "le code 1001 (nom d'application) avant les données étendues");
        if (t.code == 102) {
            // A "{" value opens a 102 group and any other value closes it. A 330 inside such a
            // group is not taken as the owner.
            in102 = !t.value.empty() && t.value.front() == '{';
        } else if (!body.handleWritten && (t.code == 5 || (t.code == 105 && body.type == "DIMSTYLE"))) {
            const auto h = ParseHandle(t.value);
            if (!h || *h == 0)
                return fail(t.line, "un identifiant hexadécimal non nul");
            body.handle = *h;
            body.handleWritten = true;
        } else if (t.code == 330 && !in102 && body.owner == 0) {
            const auto h = ParseHandle(t.value);
            if (!h)
                return fail(t.line, "un identifiant hexadécimal");
            body.owner = *h;
        } else if (body.isDictionary) {
            if (t.code == 100) {
                // Each 100 marker switches the part. The 280 flag and entries are read only within
                // AcDbDictionary; 3 tags in other subclasses stay plain tags.
                inDictPart = TrimRight(t.value) == "AcDbDictionary";
            } else if (t.code == 280 && inDictPart) {
                body.hardOwner = TrimRight(t.value) == "1";
            } else if (t.code == 3 && inDictPart) {
                // The entry's reference must be the tag right after its key, and reading it here
                // consumes it.
                Tag ref;
                if (!reader.next(ref))
                    return fail(reader.failed() ? reader.errorLine() : t.line + 2,
                                reader.failed() ? reader.expected() : "le code 350 ou 360 de l'entrée");
                if (ref.code != 350 && ref.code != 360)
                    return fail(ref.line, "le code 350 ou 360 de l'entrée de dictionnaire");
                const auto h = ParseHandle(ref.value);
                if (!h)
                    return fail(ref.line, "un identifiant hexadécimal");
                if (body.entries.empty())
                    body.entryPos = body.tags.size();
                // Both the decoded key and its raw bytes are kept, so writing gives back the
                // file's own bytes.
                body.entries.push_back({DecodeText(t.value, encoding), t.value, *h, ref.code, ref.line});
                continue;
            }
        }
        body.tags.push_back(t);
    }
    if (reader.failed())
        return fail(reader.errorLine(), reader.expected());
    // XData that run to the object's end are checked here, since no later tag closed them.
    if (inXData && !checker.Finish())
        return fail(body.xdata.back().line, checker.expected());
    // Without entries, entryPos stands at the end, so WriteObject writes none in the middle.
    if (body.entries.empty())
        body.entryPos = body.tags.size();
    return true;
}

void WriteObject(const ObjectBody& body, std::string& out, std::string_view eol)
{
    // The loop runs to tags.size() inclusive, so entries placed after the last tag are still
    // written.
    for (std::size_t i = 0; i <= body.tags.size(); ++i) {
        if (i == body.entryPos)
            for (const auto& e : body.entries) {
                AppendTag(out, 3, e.rawKey, eol);
                // The reference is formatted from the stored handle, not copied from the file's
                // text.
                AppendTag(out, e.code, FormatHandle(e.handle), eol);
            }
        if (i < body.tags.size())
            AppendTag(out, body.tags[i].code, body.tags[i].value, eol);
    }
    for (const auto& t : body.xdata)
        AppendTag(out, t.code, t.value, eol);
    for (const auto& t : body.tail)
        AppendTag(out, t.code, t.value, eol);
}

// With an empty `app`, every group is converted. Otherwise every group whose decoded name equals
// `app` without regard to case is converted, in order. The result lives in `into` until it is
// cleared.
const resbuf* XDataInto(const std::vector<Tag>& xdata, std::string_view app, const TextEncoding& encoding,
                        VelRbScratch& into)
{
    into.clear();
    auto& groups = GroupsScratch();
    Groups(xdata, groups);
    for (const auto& [begin, end] : groups) {
        if (!app.empty() && !EqualsNoCase(AppName(xdata[begin].value, encoding), app))
            continue;
        for (std::size_t i = begin; i < end;)
            RbFromTags(xdata, i, end, encoding, into);
    }
    return into.head();
}

resbuf* XDataToRb(const std::vector<Tag>& xdata, std::string_view app, const TextEncoding& encoding)
{
    // The scratch list is duplicated, so the caller owns a list that later calls leave alone.
    return acutDupRb(XDataInto(xdata, app, encoding, ConversionScratch()));
}

std::vector<std::string> XDataApps(const std::vector<Tag>& xdata, const TextEncoding& encoding)
{
    std::vector<std::string> apps;
    for (const auto& g : Groups(xdata))
        apps.push_back(AppName(xdata[g.first].value, encoding));
    return apps;
}

namespace {

// One application's group of a list being merged: its name and its texts.
struct IncomingGroup {
    std::string_view name;
    std::size_t first = 0, last = 0;
};

// Whether merging the groups would leave the XData as they stand: each group names an
// application whose first group holds exactly its tags, or removes one the object does
// not have. Most setXData calls of a command give data again as it was.
bool SameGroups(const std::vector<Tag>& xdata, const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                const std::vector<IncomingGroup>& incoming, const TextList& texts, const TextEncoding& encoding)
{
    // An incoming group holding only its 1001 tag asks for removal: nothing changes only when the
    // object lacks that application. Otherwise it must match the object's first group of that name
    // tag by tag, in code and in encoded text.
    for (const IncomingGroup& in : incoming) {
        const auto span = std::find_if(spans.begin(), spans.end(), [&](const auto& s) {
            const std::string_view name = TrimRight(xdata[s.first].value);
            // Decoding is skipped when the trimmed name already reads as it is.
            return DecodesAsIs(name, encoding) ? EqualsNoCase(name, in.name)
                                               : EqualsNoCase(DecodeText(name, encoding), in.name);
        });
        if (in.last - in.first == 1) {
            if (span != spans.end())
                return false;
            continue;
        }
        if (span == spans.end() || span->second - span->first != in.last - in.first)
            return false;
        for (std::size_t i = 0; i < in.last - in.first; ++i) {
            const Tag& tag = xdata[span->first + i];
            if (tag.code != texts[in.first + i].first || tag.value != texts[in.first + i].second)
                return false;
        }
    }
    return true;
}

} // namespace

// The whole list is converted and checked before the object is touched, so a failure leaves it
// unchanged. Each named group replaces the object's group of that name, a name-only group removes
// it, and a new name is appended. Unnamed groups stay where they were. Every incoming name is
// added to `apps`.
bool MergeXData(ObjectBody& body, const resbuf* list, const TextEncoding& encoding, std::vector<std::string>& apps,
                bool& changed, std::string& error)
{
    if (list == nullptr || list->restype != kXdRegAppName) {
        error = "la liste doit commencer par le nom d'application (code 1001)";
        return false;
    }
    // An application's group: its name and its tags, in storage kept from one call to
    // the next (`count` groups in use).
    struct Group {
        std::string name;
        std::vector<Tag> tags;
    };
    // Thread-local storage, kept from one call to the next so that repeated calls reuse their
    // memory.
    thread_local TextList texts;
    thread_local std::vector<IncomingGroup> incoming;
    thread_local std::vector<Group> groups;
    thread_local std::vector<Tag> made;
    texts.clear();
    incoming.clear();

    // Build and check the new groups before touching the object.
    XDataChecker checker;
    for (const resbuf* rb = list; rb; rb = rb->rbnext) {
        // Only codes 1000 to 1071 may appear; anything else is refused before the object is
        // touched.
        if (rb->restype < 1000 || rb->restype > 1071) {
            error = FormatString("code de données étendues %d inattendu", rb->restype);
            return false;
        }
        if (rb->restype == kXdRegAppName) {
            const std::string_view name = rb->resval.rstring ? rb->resval.rstring : "";
            if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) {
                error = "nom d'application vide ou invalide";
                return false;
            }
            // A group's texts begin with its own name tag, so a length of one means the group
            // holds only the name.
            incoming.push_back({name, texts.size(), texts.size()});
        }
        const std::size_t first = texts.size();
        if (!TextsFromRb(rb, encoding, texts, error))
            return false;
        // A group always exists here, because the list was required to start with a 1001.
        incoming.back().last = texts.size();
        for (std::size_t i = first; i < texts.size(); ++i)
            if (!checker.Feed({texts[i].first, 0, texts[i].second})) {
                error = "données étendues incorrectes : il fallait " + checker.expected();
                return false;
            }
    }
    if (!checker.Finish()) {
        error = "données étendues incorrectes : il fallait " + checker.expected();
        return false;
    }
    auto& spans = GroupsScratch();
    Groups(body.xdata, spans);
    if (SameGroups(body.xdata, spans, incoming, texts, encoding)) {
        for (const IncomingGroup& in : incoming)
            apps.emplace_back(in.name);
        changed = false;
        return true;
    }
    changed = true;
    std::size_t count = 0;
    const auto addGroup = [&]() -> Group& {
        if (count == groups.size())
            groups.emplace_back();
        return groups[count++];
    };
    for (const auto& [begin, end] : spans) {
        Group& group = addGroup();
        group.name = AppName(body.xdata[begin].value, encoding);
        group.tags.assign(body.xdata.begin() + static_cast<std::ptrdiff_t>(begin),
                          body.xdata.begin() + static_cast<std::ptrdiff_t>(end));
    }
    for (const IncomingGroup& in : incoming) {
        apps.emplace_back(in.name);
        auto it = groups.begin();
        const auto used = groups.begin() + static_cast<std::ptrdiff_t>(count);
        while (it != used && !EqualsNoCase(it->name, in.name))
            ++it;
        const bool remove = in.last - in.first == 1;
        if (remove) {
            if (it != used) {
                // To the end of those in use, its storage kept.
                std::rotate(it, it + 1, used);
                --count;
            }
            continue;
        }
        // A value set again as it was keeps its storage: data written again and again
        // as it stands takes no more room.
        made.clear();
        for (std::size_t i = 0; i < in.last - in.first; ++i) {
            const auto& [code, text] = texts[in.first + i];
            // A tag equal in code and text to the old tag at the same index keeps the old view.
            // Replacing three tags where only the second differs stores a single new text.
            const bool same =
                it != used && i < it->tags.size() && it->tags[i].code == code && it->tags[i].value == text;
            made.push_back({code, 0, same ? it->tags[i].value : body.keep(text)});
        }
        if (it == used) {
            Group& group = addGroup();
            group.name.assign(in.name);
            // The swap leaves the old tags in `made`, to be cleared and reused by the next group.
            group.tags.swap(made);
        } else {
            it->tags.swap(made);
        }
    }
    // The XData are rebuilt from the groups in use, in order.
    body.xdata.clear();
    for (std::size_t g = 0; g < count; ++g)
        body.xdata.insert(body.xdata.end(), groups[g].tags.begin(), groups[g].tags.end());
    body.dirty = true;
    CompactArena(body);
    return true;
}

namespace {

// Index of the first data tag of an XRECORD (after the marker and the cloning flag).
std::size_t XrecordDataStart(const ObjectBody& body)
{
    // The data start after the AcDbXrecord marker, skipping a 280 right after it. Without the
    // marker they start at the end.
    for (std::size_t i = 0; i < body.tags.size(); ++i)
        if (body.tags[i].code == 100 && TrimRight(body.tags[i].value) == "AcDbXrecord") {
            std::size_t start = i + 1;
            if (start < body.tags.size() && body.tags[start].code == 280)
                ++start;
            return start;
        }
    return body.tags.size();
}

} // namespace

resbuf* XrecordToRb(const ObjectBody& body, const TextEncoding& encoding)
{
    VelRbScratch& list = ConversionScratch();
    const std::size_t end = body.tags.size();
    for (std::size_t i = XrecordDataStart(body); i < end;)
        RbFromTags(body.tags, i, end, encoding, list);
    return acutDupRb(list.head());
}

bool SetXrecordData(ObjectBody& body, const resbuf* list, const TextEncoding& encoding, std::string& error)
{
    std::vector<Tag> tags;
    for (const resbuf* rb = list; rb; rb = rb->rbnext) {
        // Codes of 0 or less, 5, 100, 102 and 1000 and above are refused before anything is
        // converted.
        if (rb->restype <= 0 || rb->restype == 5 || rb->restype == 100 || rb->restype == 102 || rb->restype >= 1000) {
            error = FormatString("code %d interdit dans les données d'un XRECORD", rb->restype);
            return false;
        }
        if (!TagsFromRb(body, rb, encoding, tags, error))
            return false;
    }
    // An XRECORD without its marker gets one appended, and the data go after it.
    std::size_t start = XrecordDataStart(body);
    if (start == body.tags.size() && (body.tags.empty() || body.tags.back().code != 280) &&
        std::none_of(body.tags.begin(), body.tags.end(),
                     [](const Tag& t) { return t.code == 100 && TrimRight(t.value) == "AcDbXrecord"; })) {
        body.tags.push_back({100, 0, "AcDbXrecord"});
        start = body.tags.size();
    }
    // The old data are dropped and the new tags follow the marker part.
    body.tags.resize(start);
    body.tags.insert(body.tags.end(), tags.begin(), tags.end());
    // entryPos moves to the end, so WriteObject writes no entries among the data.
    body.entryPos = body.tags.size();
    body.dirty = true;
    CompactArena(body);
    return true;
}

// Searches `tags` only, not XData or tail. An absent code gives an empty view, indistinguishable
// from an empty value.
std::string_view FirstValue(const ObjectBody& body, int code)
{
    for (const auto& t : body.tags)
        if (t.code == code)
            return t.value;
    return {};
}

} // namespace vel::dxf
