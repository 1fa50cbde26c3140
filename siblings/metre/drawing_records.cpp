// Reading the projects' quantity records with the reading shared by every module, and
// keeping the metre module's estimate records in an XRECORD dictionary of the drawing.
#include "drawing_records.hpp"

#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/opened.h"
#include "velhost/resbuf.h"

#include <algorithm>

namespace metre {

namespace {

// Builds the chain RecordedEstimates reads back by position: three type-1 strings in the order
// name, workbook path, CSV path, then a type-90 line count, then two type-40 reals, tax-exclusive
// before tax-inclusive. Reordering them would misread estimates already filed in drawings. The
// chain released here goes to the caller, which wraps it in a VelRbPtr.
resbuf* EstimateData(const EstimateRecord& record)
{
    VelRbBuilder builder;
    builder.add(velRbString(1, record.name));
    builder.add(velRbString(1, record.workbookPath));
    builder.add(velRbString(1, record.csvPath));
    builder.add(velRbLong(90, record.lineCount));
    builder.add(velRbReal(40, record.totalExclTax));
    builder.add(velRbReal(40, record.totalInclTax));
    return builder.release();
}

} // namespace

// Each record the shared reader yields goes through Add in the order given, so what Add does with
// repeated names decides which record wins.
ProjectTables ProjectTables::Read(AcDbDatabase& database)
{
    ProjectTables tables;
    velproj::ForEachProjectRecord(&database, [&](int kind, const std::string& name, velproj::QuantityTable quantities) {
        tables.Add(kind, name, std::move(quantities));
    });
    return tables;
}

// A project name new to its kind takes the next slot of projects_. A name seen again reuses its
// slot after clearing it, so the later record's quantities and doubtful texts replace the earlier
// ones rather than merging with them. Kinds are found by a linear scan, and a kind is appended on
// first use.
void ProjectTables::Add(int projectKind, const std::string& project, velproj::QuantityTable quantities)
{
    auto kind = std::find_if(kinds_.begin(), kinds_.end(), [&](const auto& k) { return k.first == projectKind; });
    if (kind == kinds_.end())
        kind = kinds_.insert(kinds_.end(), {projectKind, {}});
    // This default is kept only when the name is new; a known name overwrites it.
    std::uint32_t index = static_cast<std::uint32_t>(projects_.size());
    if (const std::uint32_t* known = kind->second.Find(project)) {
        index = *known;
        projects_[index] = {}; // a name read again: the later record wins
    } else {
        kind->second.Insert(project, index);
        projects_.emplace_back();
    }
    Project& table = projects_[index];
    std::string folded;
    // This is an upper bound: keys differing only by case end up in one entry.
    table.byFoldedKey.Reserve(quantities.Entries().size());
    for (const auto& [key, value] : quantities.Entries()) {
        // The same buffer takes each folded key in turn. For example, keys "Long" then "LONG" fold
        // alike, and the second value replaces the first.
        FoldCaseInto(key, folded);
        if (double* known = table.byFoldedKey.Find(folded))
            *known = value;
        else
            table.byFoldedKey.Insert(folded, value);
    }
    // Doubtful texts are keyed by folded key as well, so the later of two keys differing only by
    // case keeps its text.
    for (const velproj::DoubtfulQuantity& doubt : quantities.Doubtful())
        table.doubtful[FoldCase(doubt.key)] = doubt.text;
}

// Add keeps at most one entry per kind, so the first kind that matches decides the result. The
// pointer returned points into projects_ and is valid only until the next Add, which may
// reallocate the vector.
const ProjectTables::Project* ProjectTables::Find(int projectKind, std::string_view project) const
{
    for (const auto& [kind, names] : kinds_)
        if (kind == projectKind) {
            const std::uint32_t* index = names.Find(project);
            return index == nullptr ? nullptr : &projects_[*index];
        }
    return nullptr;
}

bool ProjectTables::HasProject(int projectKind, const std::string& project) const
{
    return Find(projectKind, project) != nullptr;
}

// The given kind is tried first and then the fixed order platform, road, Korvane, network. The
// first kind holding the name is returned, so a name present under several kinds resolves to the
// earliest of them.
std::optional<int> ProjectTables::KindHolding(int projectKind, const std::string& project) const
{
    if (HasProject(projectKind, project))
        return projectKind;
    for (int kind : {velproj::kKindPlatform, velproj::kKindRoad, velproj::kKindKorvane, velproj::kKindNetwork})
        if (HasProject(kind, project))
            return kind;
    return std::nullopt;
}

// Callers that look up one key across many projects can fold it once and call FoldedQuantity
// instead.
std::optional<double> ProjectTables::Quantity(int projectKind, const std::string& project, const std::string& key) const
{
    return FoldedQuantity(projectKind, project, FoldCase(key));
}

std::optional<double> ProjectTables::FoldedQuantity(int projectKind, const std::string& project,
                                                    const std::string& foldedKey) const
{
    const Project* found = Find(projectKind, project);
    const double* quantity = found == nullptr ? nullptr : found->byFoldedKey.Find(foldedKey);
    return quantity == nullptr ? std::nullopt : std::optional<double>(*quantity);
}

std::optional<std::string> ProjectTables::DoubtfulText(int projectKind, const std::string& project,
                                                       const std::string& key) const
{
    const Project* found = Find(projectKind, project);
    // An empty table returns early and skips folding the key.
    if (found == nullptr || found->doubtful.empty())
        return std::nullopt;
    const auto doubt = found->doubtful.find(FoldCase(key));
    if (doubt == found->doubtful.end())
        return std::nullopt;
    return doubt->second;
}

// Opens the named-object dictionary for write, finds or creates the estimates dictionary, then
// either overwrites the xrecord filed under record.name or adds a new one. VelOpened guards close
// each opened object on every return path. The refused lambda fills error and yields false, so
// each failure is a single return.
bool RecordEstimate(AcDbDatabase& database, const EstimateRecord& record, std::string& error)
{
    const auto refused = [&](const char* what, Acad::ErrorStatus status) {
        error = FormatString("Le devis « %s » n'est pas enregistré dans le dessin : %s (%s).", record.name.c_str(),
                             what, acadErrorStatusText(status));
        return false;
    };
    AcDbDictionary* named = nullptr;
    Acad::ErrorStatus status = database.getNamedObjectsDictionary(named, AcDb::kForWrite);
    if (status != Acad::eOk)
        return refused("dictionnaire des objets nommés inaccessible", status);
    const VelOpened<> namedCloser(named);
    AcDbObject* folderObject = nullptr;
    // When getAt does not yield the entry, a new dictionary is added under kEstimateDictionary.
    if (named->getAt(kEstimateDictionary, folderObject, AcDb::kForWrite) != Acad::eOk) {
        auto* created = new AcDbDictionary();
        AcDbObjectId id;
        status = named->setAt(kEstimateDictionary, created, id);
        if (status != Acad::eOk) {
            // setAt failed, so the object never joined the database and is still owned here.
            delete created;
            return refused("dictionnaire des devis impossible à créer", status);
        }
        folderObject = created;
    }
    // This guard covers both cases: a folder opened by getAt, and one left open by setAt after it
    // was added.
    const VelOpened<> folderCloser(folderObject);
    auto* folder = dynamic_cast<AcDbDictionary*>(folderObject);
    if (folder == nullptr)
        return refused("l'entrée des devis n'est pas un dictionnaire", Acad::eNotThatKindOfClass);
    // The chain is built once for both branches, and VelRbPtr frees it on every return.
    VelRbPtr data(EstimateData(record));
    AcDbObject* existing = nullptr;
    // Dictionary keys match without regard to case, so "Devis A" replaces "DEVIS A".
    if (folder->getAt(record.name, existing, AcDb::kForWrite) == Acad::eOk) {
        const VelOpened<> existingCloser(existing);
        auto* xrecord = dynamic_cast<AcDbXrecord*>(existing);
        if (xrecord == nullptr)
            return refused("une entrée du même nom n'est pas un devis", Acad::eNotThatKindOfClass);
        status = xrecord->setFromRbChain(data.get());
        // On eOk this returns true; otherwise it returns refused's false along with the message.
        return status == Acad::eOk || refused("données refusées", status);
    }
    auto* xrecord = new AcDbXrecord();
    AcDbObjectId id;
    status = folder->setAt(record.name, xrecord, id);
    if (status != Acad::eOk) {
        delete xrecord;
        return refused("nom refusé", status);
    }
    // After setAt the new xrecord is open, and this guard closes it once the data is written.
    const VelOpened<> recordCloser(xrecord);
    status = xrecord->setFromRbChain(data.get());
    return status == Acad::eOk || refused("données refusées", status);
}

// Keeps one xrecord directly in the named-object dictionary. It is a flat list of pairs, each a
// type-1 key followed by a type-3 value: first the known fields in kOperationFields order, then
// the pairs from the old chain whose keys are unknown. recordCloser starts empty and takes
// whichever object was opened or created.
bool RecordOperation(AcDbDatabase& database, const velop::Operation& operation, std::string& error)
{
    const auto refused = [&](const char* what, Acad::ErrorStatus status) {
        error = FormatString("L'identité de l'opération n'est pas enregistrée dans le dessin : %s (%s).", what,
                             acadErrorStatusText(status));
        return false;
    };
    AcDbDictionary* named = nullptr;
    Acad::ErrorStatus status = database.getNamedObjectsDictionary(named, AcDb::kForWrite);
    if (status != Acad::eOk)
        return refused("dictionnaire des objets nommés inaccessible", status);
    const VelOpened<> namedCloser(named);
    AcDbObject* existing = nullptr;
    AcDbXrecord* xrecord = nullptr;
    VelOpened<> recordCloser;
    if (named->getAt(velop::kOperationRecord, existing, AcDb::kForWrite) == Acad::eOk) {
        recordCloser.reset(existing);
        xrecord = dynamic_cast<AcDbXrecord*>(existing);
        if (xrecord == nullptr)
            return refused("une entrée du même nom n'est pas une identité d'opération", Acad::eNotThatKindOfClass);
    }
    // The pairs already there whose keys this version does not know stay as they are.
    VelRbBuilder builder;
    for (const velop::OperationField& field : velop::kOperationFields) {
        builder.add(velRbString(1, field.key));
        builder.add(velRbString(3, operation.*field.member));
    }
    if (xrecord != nullptr) {
        resbuf* raw = nullptr;
        xrecord->rbChain(raw);
        // rbChain hands over a copy of the chain, and VelRbPtr frees it when the block ends.
        const VelRbPtr old(raw);
        // The loop condition requires a following item, so a pair is always complete. A type 1 not
        // followed by a type 3 is skipped alone, while a matching pair advances twice. For
        // example, with "a" known and "b" not, the chain 1 "a", 3 "x", 1 "b", 3 "y" keeps only
        // "b"/"y", because the builder already holds the current value of "a".
        for (const resbuf* item = old.get(); item != nullptr && item->rbnext != nullptr; item = item->rbnext) {
            if (item->restype != 1 || item->rbnext->restype != 3)
                continue;
            const std::string key = velRbText(item);
            const bool known = std::any_of(velop::kOperationFields.begin(), velop::kOperationFields.end(),
                                           [&](const velop::OperationField& field) { return key == field.key; });
            item = item->rbnext;
            if (!known) {
                builder.add(velRbString(1, key));
                builder.add(velRbString(3, velRbText(item)));
            }
        }
    }
    const VelRbPtr data(builder.release());
    // A new xrecord is created only when none existed.
    if (xrecord == nullptr) {
        auto* created = new AcDbXrecord();
        AcDbObjectId id;
        status = named->setAt(velop::kOperationRecord, created, id);
        if (status != Acad::eOk) {
            delete created;
            return refused("entrée impossible à créer", status);
        }
        recordCloser.reset(created);
        xrecord = created;
    }
    status = xrecord->setFromRbChain(data.get());
    return status == Acad::eOk || refused("données refusées", status);
}

// Read-only. Any failure to open the named-object dictionary or the estimates folder returns an
// empty list, and entries that cannot be opened or are not xrecords are skipped silently.
std::vector<EstimateRecord> RecordedEstimates(AcDbDatabase& database)
{
    std::vector<EstimateRecord> records;
    AcDbDictionary* named = nullptr;
    if (database.getNamedObjectsDictionary(named, AcDb::kForRead) != Acad::eOk)
        return records;
    const VelOpened<> namedCloser(named);
    AcDbObject* folderObject = nullptr;
    if (named->getAt(kEstimateDictionary, folderObject, AcDb::kForRead) != Acad::eOk)
        return records;
    const VelOpened<> folderCloser(folderObject);
    auto* folder = dynamic_cast<AcDbDictionary*>(folderObject);
    if (folder == nullptr)
        return records;
    std::unique_ptr<AcDbDictionaryIterator> it(folder->newIterator(AcRx::kDictSorted));
    for (; !it->done(); it->next()) {
        AcDbObject* entry = nullptr;
        if (it->getObject(entry, AcDb::kForRead) != Acad::eOk)
            continue;
        const VelOpened<> entryCloser(entry);
        auto* xrecord = dynamic_cast<AcDbXrecord*>(entry);
        if (xrecord == nullptr)
            continue;
        resbuf* raw = nullptr;
        xrecord->rbChain(raw);
        VelRbPtr data(raw);
        EstimateRecord record;
        // The dictionary key is a fallback only: the first type-1 string of the chain, when
        // present, replaces it.
        record.name = it->name();
        int texts = 0, reals = 0;
        // Values are matched by position, following EstimateData's order. The nth string goes to
        // name, workbook path, then CSV path, and any string past the third is ignored. The first
        // real sets the tax-exclusive total, each later real overwrites the tax-inclusive one, and
        // the last type 90 sets the line count.
        for (const resbuf* item = data.get(); item != nullptr; item = item->rbnext) {
            if (item->restype == 1) {
                std::string& target = texts == 0 ? record.name : texts == 1 ? record.workbookPath : record.csvPath;
                if (texts < 3)
                    target = velRbText(item);
                ++texts;
            } else if (item->restype == 90) {
                record.lineCount = item->resval.rlong;
            } else if (item->restype == 40) {
                (reals++ == 0 ? record.totalExclTax : record.totalInclTax) = item->resval.rreal;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace metre
