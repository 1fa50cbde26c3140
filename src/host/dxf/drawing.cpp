// Reading a whole drawing (its records, then the header, the handle index and the
// dictionaries, each by its own layer) and the objects of its records, read on first use
// or added by the host.
#include "host/dxf/drawing.hpp"

#include <algorithm>

#include "host/dxf/binary.hpp"
#include "text/text.hpp"

namespace vel::dxf {

DrawingFile::~DrawingFile() = default;

// `out` is set only on success. A file with the whole binary sentinel is first turned into text
// and read from a source that owns that text, so Load and everything after it see the text form.
// binary_ and wideCodes_ record how to write the file back.
VelResult DrawingFile::Read(std::unique_ptr<Source> source, const std::string& name, std::unique_ptr<DrawingFile>& out)
{
    std::unique_ptr<DrawingFile> file(new DrawingFile);
    file->name_ = name;
    // Files with a kCut or kNone signature are both read as text here.
    if (BinarySignatureOf(source->view()) == BinarySignature::kWhole) {
        file->binary_ = true;
        std::string text;
        std::uint64_t group = 0;
        std::string expected;
        if (!BinaryToText(source->view(), text, file->wideCodes_, group, expected))
            return file->FailAtGroup(group, expected);
        source = std::make_unique<Source>();
        source->Own(std::move(text));
    }
    VelResult result = file->Load(std::move(source));
    if (result)
        out = std::move(file);
    return result;
}

// The copy shares the source and copies the sections, header and handles, but its bodies_ slots
// start empty. Objects are parsed again from the shared source on first use, so bodies changed in
// this file are not carried over, and neither are insertions_ or the two name indexes.
std::unique_ptr<DrawingFile> DrawingFile::Copy() const
{
    std::unique_ptr<DrawingFile> copy(new DrawingFile);
    copy->source_ = source_;
    copy->name_ = name_;
    copy->binary_ = binary_;
    copy->wideCodes_ = wideCodes_;
    copy->sections_ = sections_;
    copy->header_ = header_;
    copy->handles_ = handles_;
    copy->sourceCount_ = sourceCount_;
    copy->bodies_.resize(sourceCount_);
    return copy;
}

// The steps run in order: sections, then the header within its span, then UTF-8 validity, then
// handles and dictionaries. Each step runs only if every step before it succeeded.
VelResult DrawingFile::Load(std::shared_ptr<const Source> source)
{
    source_ = std::move(source);
    const std::string_view text = source_->view();
    ParseError pe;
    bool ok = sections_.Read(text, pe);
    if (ok) {
        // SIZE_MAX means there is no HEADER section, and the header is then read with a null span.
        const RecordSpan header = sections_.header() == SIZE_MAX ? RecordSpan() : sections_.Span(sections_.header());
        ok = header_.Read(text, sections_.header() == SIZE_MAX ? nullptr : &header, pe);
    }
    // Only UTF-8 files are checked. The offset of the first invalid byte is turned into a line for
    // the error.
    if (ok && header_.encoding().utf8) {
        const std::size_t bad = sections_.InvalidUtf8();
        if (bad != std::string_view::npos) {
            pe = {LineOfOffset(text, bad), "un texte UTF-8 valide"};
            ok = false;
        }
    }
    // These are set even when an earlier step failed.
    sourceCount_ = sections_.size();
    bodies_.resize(sourceCount_);
    // Because of short-circuiting, TakeHandles is called only when every earlier step succeeded.
    ok = ok && handles_.Index(sections_, sections_.TakeHandles(), header_.handseed(), pe) && CheckDictionaries(pe);
    return ok ? VelResult{} : Fail(pe.line, pe.expected);
}

VelResult DrawingFile::Fail(std::uint32_t line, const std::string& expected) const
{
    // The text form of a binary drawing has two lines per group.
    if (binary_)
        return FailAtGroup((line + 1) / 2, expected);
    return VelResult::Malformed(name_, line, expected);
}

VelResult DrawingFile::FailAtGroup(std::uint64_t group, const std::string& expected) const
{
    // The group number goes where a line number would, with a message naming the group and the
    // binary form.
    return VelResult::Malformed(name_, static_cast<std::int64_t>(group), expected,
                                FormatString("« %s » (DXF binaire), groupe %llu : il fallait %s", name_.c_str(),
                                             static_cast<unsigned long long>(group), expected.c_str()));
}

// Works in three passes. It parses every dictionary, layer and app record, checks that every
// dictionary entry leads to an existing record, and then walks the entries depth first to refuse a
// dictionary that reaches itself again.
bool DrawingFile::CheckDictionaries(ParseError& error)
{
    const std::vector<std::size_t>& dictionaries = sections_.dictionaries();
    // Every object the host needs at once is read now, so that a malformed one refuses
    // the file instead of going missing later.
    std::vector<std::size_t> eager = dictionaries;
    eager.insert(eager.end(), sections_.layers().begin(), sections_.layers().end());
    eager.insert(eager.end(), sections_.apps().begin(), sections_.apps().end());
    for (std::size_t i : eager) {
        // Body fills `error` when a record fails to parse, and the file is refused.
        if (!Body(i, &error))
            return false;
    }
    for (std::size_t i : dictionaries)
        for (const auto& e : bodies_[i]->entries)
            if (e.handle == 0 || handles_.FindInFile(sections_, e.handle) == SIZE_MAX) {
                error = {e.line, FormatString("une entrée vers un objet du dessin (l'identifiant %s de « %s » "
                                              "n'existe pas)",
                                              FormatHandle(e.handle).c_str(), e.key.c_str())};
                return false;
            }
    // Depth-first walk over dictionary entries: 1 on the path, 2 done.
    std::vector<std::uint8_t> state(sections_.size(), 0);
    // A frame holds a dictionary record and the index of its next entry to follow.
    struct Frame {
        std::size_t record;
        std::size_t next;
    };
    for (std::size_t root : dictionaries) {
        // A dictionary already reached through another root is not walked again.
        if (state[root] != 0)
            continue;
        std::vector<Frame> stack{{root, 0}};
        state[root] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const auto& entries = bodies_[f.record]->entries;
            if (f.next == entries.size()) {
                state[f.record] = 2;
                stack.pop_back();
                continue;
            }
            const DictEntry& e = entries[f.next++];
            const std::size_t child = handles_.FindInFile(sections_, e.handle);
            // Entries that lead to records other than dictionaries are leaves.
            if (!sections_.IsDictionary(child))
                continue;
            // Reaching a dictionary still on the path means a cycle, and the error names the entry
            // and the line of the dictionary it leads back to. A child in state 2 was walked fully
            // before and is skipped.
            if (state[child] == 1) {
                error = {e.line, FormatString("une entrée qui ne remonte pas à un dictionnaire parent (« %s » "
                                              "ramène au dictionnaire de la ligne %u)",
                                              e.key.c_str(), sections_[child].line)};
                return false;
            }
            if (state[child] == 0) {
                state[child] = 1;
                stack.push_back({child, 0});
            }
        }
    }
    return true;
}

// Parses a record on first use and caches it in bodies_, and a record at or past bodies_.size()
// gives null. After a parse error the slot stays empty, so the next call parses again; the error
// reaches `failure` only when one is given.
ObjectBody* DrawingFile::Body(std::size_t record, ParseError* failure)
{
    if (record >= bodies_.size())
        return nullptr;
    if (bodies_[record])
        return bodies_[record].get();
    const RecordSpan rec = sections_.Span(record);
    auto body = std::make_unique<ObjectBody>();
    ParseError pe;
    // The object's text is the record's span of the source, and rec.line gives its starting line
    // for error messages.
    if (!ParseObject(source_->view().substr(rec.begin, rec.end - rec.begin), rec.line, encoding(), *body, pe)) {
        if (failure)
            *failure = pe;
        return nullptr;
    }
    body->handle = HandleOf(record);
    bodies_[record] = std::move(body);
    return bodies_[record].get();
}

// Returns the cached body when there is one. Otherwise it parses into the caller's `scratch`
// without caching, so the pointer lasts only until scratch is reused or destroyed, and a parse
// error gives null with no detail.
const ObjectBody* DrawingFile::Peek(std::size_t record, ObjectBody& scratch)
{
    if (record >= bodies_.size())
        return nullptr;
    if (bodies_[record])
        return bodies_[record].get();
    // Every field is reset, so nothing from an earlier peek stays in scratch.
    scratch.type.clear();
    scratch.handle = 0;
    scratch.handleWritten = false;
    scratch.owner = 0;
    scratch.dirty = false;
    scratch.isDictionary = false;
    scratch.hardOwner = false;
    scratch.tags.clear();
    scratch.entryPos = 0;
    scratch.entries.clear();
    scratch.xdata.clear();
    scratch.tail.clear();
    scratch.arena.clear();
    const RecordSpan rec = sections_.Span(record);
    ParseError pe;
    if (!ParseObject(source_->view().substr(rec.begin, rec.end - rec.begin), rec.line, encoding(), scratch, pe))
        return nullptr;
    scratch.handle = HandleOf(record);
    return &scratch;
}

// The new record takes index sections_.size(), at the end of the list, and is filed in insertions_
// under `before`. Nothing is added when handles_.next() is 0, even for a record without a handle.
bool DrawingFile::AddRecord(std::unique_ptr<ObjectBody>&& body, std::size_t before, Section section,
                            std::uint64_t owner, bool withHandle, std::size_t& record)
{
    Record rec;
    rec.added = true;
    rec.section = section;
    if (handles_.next() == 0)
        return false;
    record = sections_.size();
    // The handle is bound to the index the record is about to take, before sections_.Add adds it.
    if (withHandle)
        rec.handle = handles_.Add(record);
    body->owner = owner;
    body->dirty = true;
    std::vector<Tag> head;
    if (withHandle) {
        // The type tag is followed by the handle (5), then a reactor group naming the owner for an
        // owned object, then the owner (330). An object owned by C gets 5, 102 {ACAD_REACTORS, 330
        // C, 102 }, and 330 C.
        head.push_back({5, 0, body->keep(FormatHandle(rec.handle))});
        body->handleWritten = true;
        if (section == Section::Objects && owner != 0) {
            head.push_back({102, 0, "{ACAD_REACTORS"});
            head.push_back({330, 0, body->keep(FormatHandle(owner))});
            head.push_back({102, 0, "}"});
        }
        head.push_back({330, 0, body->keep(FormatHandle(owner))});
    }
    // tags.begin() + 1 is just after the type tag, which the body must already hold. entryPos
    // moves by the same count, so it still points at the same tag.
    body->tags.insert(body->tags.begin() + 1, head.begin(), head.end());
    body->entryPos += head.size();
    sections_.Add(rec, body->type);
    bodies_.push_back(std::move(body));
    bodies_.back()->handle = HandleOf(record);
    insertions_[before].push_back(record);
    return true;
}

bool DrawingFile::AddObject(std::unique_ptr<ObjectBody>& body, std::uint64_t owner, std::size_t& record)
{
    // An R12 drawing has no OBJECTS section to hold it.
    if (sections_.objectsEnd() == SIZE_MAX || handles_.next() == 0)
        return false;
    return AddRecord(std::move(body), sections_.objectsEnd(), Section::Objects, owner, true, record);
}

std::size_t DrawingFile::FindName(const std::vector<std::size_t>& records,
                                  std::unordered_map<std::string, std::size_t>& index, const std::string& name)
{
    // The index is built on the first lookup from every record's folded name, and try_emplace
    // keeps the first of two records with the same name. With no records it stays empty, and every
    // lookup gives SIZE_MAX.
    if (index.empty() && !records.empty())
        for (std::size_t i : records)
            index.try_emplace(FoldCase(RecordName(i)), i);
    const auto found = index.find(FoldCase(name));
    return found == index.end() ? SIZE_MAX : found->second;
}

std::size_t DrawingFile::LayerRecord(const std::string& name)
{
    return FindName(sections_.layers(), layerIndex_, name);
}

std::size_t DrawingFile::AppRecord(const std::string& name)
{
    return FindName(sections_.apps(), appIndex_, name);
}

std::string DrawingFile::RecordName(std::size_t record)
{
    const ObjectBody* body = Body(record);
    // Group 2 holds the name, and trailing blanks are dropped before decoding. A record that does
    // not parse gives an empty name.
    return body ? DecodeText(TrimRight(FirstValue(*body, 2)), encoding()) : std::string();
}

namespace {

std::unique_ptr<ObjectBody> NewTableRecord(const char* type, const char* subclass, bool r12)
{
    auto body = std::make_unique<ObjectBody>();
    body->type = type;
    body->tags.push_back({0, 0, type});
    // R12 table records carry no subclass markers.
    if (!r12) {
        body->tags.push_back({100, 0, "AcDbSymbolTableRecord"});
        body->tags.push_back({100, 0, subclass});
    }
    return body;
}

} // namespace

bool DrawingFile::AddLayer(const std::string& name, std::size_t& record)
{
    const std::size_t end = sections_.TableEnd("LAYER");
    if (end == SIZE_MAX)
        return false;
    // Versions compare as strings, so "AC1009" and earlier count as R12.
    const bool r12 = acadver() <= "AC1009";
    auto body = NewTableRecord("LAYER", "AcDbLayerTableRecord", r12);
    body->tags.push_back({2, 0, body->keep(EncodeText(name, encoding()))});
    // The new layer gets flags 0, color 7, and a linetype name spelled as its version expects.
    body->tags.push_back({70, 0, "0"});
    body->tags.push_back({62, 0, "7"});
    body->tags.push_back({6, 0, r12 ? "CONTINUOUS" : "Continuous"});
    // This is set before AddRecord, which then moves it past the tags it inserts.
    body->entryPos = body->tags.size();
    // R12 layers get no handle. The owner passed is the handle of the LAYER table.
    if (!AddRecord(std::move(body), end, Section::Tables, sections_.TableHandle("LAYER"), !r12, record))
        return false;
    sections_.AddLayer(record);
    // An index not yet built will pick the layer up from sections_.layers() when it is first
    // built, so only a built index is updated.
    if (!layerIndex_.empty())
        layerIndex_.try_emplace(FoldCase(name), record);
    return true;
}

bool DrawingFile::AddApp(const std::string& name)
{
    const std::size_t end = sections_.TableEnd("APPID");
    if (end == SIZE_MAX)
        return false;
    const bool r12 = acadver() <= "AC1009";
    auto body = NewTableRecord("APPID", "AcDbRegAppTableRecord", r12);
    body->tags.push_back({2, 0, body->keep(EncodeText(name, encoding()))});
    body->tags.push_back({70, 0, "0"});
    body->entryPos = body->tags.size();
    // The index of the new record is not passed back to the caller.
    std::size_t record = 0;
    if (!AddRecord(std::move(body), end, Section::Tables, sections_.TableHandle("APPID"), !r12, record))
        return false;
    sections_.AddApp(record);
    if (!appIndex_.empty())
        appIndex_.try_emplace(FoldCase(name), record);
    return true;
}

std::vector<std::string> DrawingFile::ChangedHeaderVars() const
{
    std::vector<std::string> changed = header_.Changed();
    // A seed the file left too low is raised only when something is written anyway, so
    // that a drawing saved without change stays byte for byte the same.
    const bool anyChange = !changed.empty() || handles_.AnyAdded() ||
                           std::any_of(bodies_.begin(), bodies_.end(), [](const auto& b) { return b && b->dirty; });
    // $HANDSEED is added only when the next handle is above the seed, the file had a seed or
    // handles were added, and something is being written anyway.
    if (handles_.next() > header_.handseed() && (header_.HasSeed() || handles_.AnyAdded()) && anyChange)
        changed.push_back("$HANDSEED");
    return changed;
}

} // namespace vel::dxf
