// Dictionaries: entries by key without regard to case, in file order, found through an
// index of their folded keys, and their iterator.
#include <algorithm>

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"
#include "velhost/dbase.h"

using vel::dxf::ObjectBody;

// ---------------------------------------------------------------- AcDbDictionary

AcDbDictionary::AcDbDictionary() : AcDbObject("DICTIONARY")
{
    // The new body is marked as a dictionary and given its fixed tags; entryPos is set to the tag
    // count after them, the place where the entries follow.
    body().isDictionary = true;
    body().tags.push_back({100, 0, "AcDbDictionary"});
    body().tags.push_back({281, 0, "1"});
    body().entryPos = body().tags.size();
}

std::uint32_t AcDbDictionary::numEntries() const
{
    return static_cast<std::uint32_t>(body().entries.size());
}

void AcDbDictionary::indexEntries() const
{
    // Rebuilds the index from nothing, keyed by folded key. equalKeys_ becomes true when any two
    // keys fold alike, which remove relies on. Storing the entry count marks the index as current.
    const auto& entries = body().entries;
    index_.Clear();
    index_.Reserve(entries.size());
    equalKeys_ = false;
    std::string folded;
    for (const auto& e : entries) {
        FoldCaseInto(e.key, folded);
        equalKeys_ = !index_.Insert(folded, e.handle) || equalKeys_;
    }
    indexed_ = entries.size();
}

AcDbHandle AcDbDictionary::find(const std::string& key) const
{
    // The entries change only through setAt and remove, which keep the index; a count
    // that differs means they changed some other way.
    if (indexed_ != body().entries.size())
        indexEntries();
    // Folded in a buffer kept from call to call: a dictionary is asked for thousands of
    // keys in a row.
    static thread_local std::string folded;
    FoldCaseInto(key, folded);
    const AcDbHandle* found = index_.Find(folded);
    // A handle of 0 stands for a missing key; has and getAt rely on this.
    return found == nullptr ? 0 : *found;
}

bool AcDbDictionary::has(const std::string& key) const
{
    return find(key) != 0;
}

Acad::ErrorStatus AcDbDictionary::getAt(const std::string& key, AcDbObjectId& id) const
{
    // The id is reset first, so it is null whenever the key is missing.
    id = AcDbObjectId();
    const AcDbHandle handle = find(key);
    if (handle == 0)
        return Acad::eKeyNotFound;
    id = AcDbObjectId(database(), handle);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDictionary::getAt(const std::string& key, AcDbObject*& object, AcDb::OpenMode mode) const
{
    object = nullptr;
    AcDbObjectId id;
    if (const auto es = getAt(key, id); es != Acad::eOk)
        return es;
    if (id.isNull())
        return Acad::eNullObjectId;
    // The entry is opened through the dictionary's database in the mode the caller asked for.
    return database()->openObject(object, id, mode);
}

Acad::ErrorStatus AcDbDictionary::setAt(const std::string& key, AcDbObject* newValue, AcDbObjectId& id)
{
    id = AcDbObjectId();
    // The checks run before anything is changed: the dictionary must be open for write, and the
    // value must be non-null, have a key with no line breaks, belong to no database yet, and use a
    // key not already present in any case. The object is added to the database before the entry is
    // appended.
    if (const auto es = assertWriteEnabled(); es != Acad::eOk)
        return es;
    if (newValue == nullptr)
        return Acad::eNullObjectPointer;
    if (key.empty() || key.find_first_of("\r\n") != std::string::npos)
        return Acad::eInvalidKey;
    if (database() == nullptr)
        return Acad::eNotApplicable;
    if (newValue->database() != nullptr)
        return Acad::eAlreadyInDb;
    if (has(key))
        return Acad::eDuplicateKey;
    if (const auto es = addToDatabase(newValue); es != Acad::eOk)
        return es;
    ObjectBody& b = body();
    // A new entry takes the group code of the last entry. The first entry uses 360 when the
    // dictionary is a hard owner and 350 otherwise.
    const int code = b.entries.empty() ? (b.hardOwner ? 360 : 350) : b.entries.back().code;
    b.entries.push_back(
        {key, b.keep(vel::dxf::EncodeText(key, velEncodingOf(*this))), newValue->body().handle, code, 0});
    // The index is updated in place only if it was current before the push; otherwise it is left
    // stale, and the next find rebuilds it because the counts differ.
    if (indexed_ + 1 == b.entries.size()) {
        index_.Insert(FoldCase(key), newValue->body().handle);
        indexed_ = b.entries.size();
    }
    b.dirty = true;
    // The application names used by the new object's XData are registered in the database.
    velRegisterApps(database(), newValue->xDataApplications());
    id = newValue->objectId();
    velNoteFiled(*this, key, *newValue);
    return Acad::eOk;
}

Acad::ErrorStatus AcDbDictionary::remove(const std::string& key)
{
    if (const auto es = assertWriteEnabled(); es != Acad::eOk)
        return es;
    const AcDbHandle handle = find(key);
    if (handle == 0)
        return Acad::eKeyNotFound;
    // Two entries may name one object: the key tells them apart, compared only where the
    // handle matches.
    auto& entries = body().entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const vel::dxf::DictEntry& e) {
        return e.handle == handle && EqualsNoCase(e.key, key);
    });
    if (it == entries.end())
        return Acad::eKeyNotFound;
    entries.erase(it);
    if (equalKeys_) {
        indexed_ = SIZE_MAX; // another entry of an equal key takes the key's place
    } else {
        // With no keys that fold alike, the single index entry can simply be dropped, and the
        // index stays current.
        index_.Erase(FoldCase(key));
        indexed_ = entries.size();
    }
    body().dirty = true;
    noteChange();
    velNoteRemoved(*this, key);
    return Acad::eOk;
}

bool AcDbDictionary::nameAt(AcDbObjectId id, std::string& key) const
{
    // Scans the entries in file order and returns the first key naming the object. An id from
    // another database never matches.
    for (const auto& e : body().entries)
        if (e.handle == id.handle() && id.database() == database()) {
            key = e.key;
            return true;
        }
    return false;
}

AcDbDictionaryIterator* AcDbDictionary::newIterator(AcRx::DictIterType type) const
{
    std::vector<AcDbDictionaryIterator::Entry> entries;
    entries.reserve(body().entries.size());
    for (const auto& e : body().entries)
        entries.push_back({e.key, AcDbObjectId(database(), e.handle)});
    // The sort is stable, so keys that have the same case-free sort key keep their file order; any
    // other type keeps file order. The caller owns the returned iterator.
    if (type == AcRx::kDictSorted && entries.size() > 1) {
        std::vector<std::pair<std::string, std::size_t>> keyed;
        keyed.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            keyed.emplace_back(NoCaseSortKey(entries[i].key), i);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<AcDbDictionaryIterator::Entry> sorted;
        sorted.reserve(entries.size());
        for (const auto& [key, i] : keyed)
            sorted.push_back(std::move(entries[i]));
        entries = std::move(sorted);
    }
    return new AcDbDictionaryIterator(std::move(entries));
}

// Stops at the end, as the command iterator does, and reports whether an entry remains.
bool AcDbDictionaryIterator::next()
{
    if (pos_ < entries_.size())
        ++pos_;
    return !done();
}

const std::string& AcDbDictionaryIterator::name() const
{
    // A static empty string, so the reference returned past the end stays valid.
    static const std::string kEmpty;
    return done() ? kEmpty : entries_[pos_].key;
}

AcDbObjectId AcDbDictionaryIterator::objectId() const
{
    return done() ? AcDbObjectId() : entries_[pos_].id;
}

Acad::ErrorStatus AcDbDictionaryIterator::getObject(AcDbObject*& object, AcDb::OpenMode mode) const
{
    object = nullptr;
    // Past the end, eKeyNotFound is returned and the object stays null.
    if (done())
        return Acad::eKeyNotFound;
    return acdbOpenObject(object, entries_[pos_].id, mode);
}
