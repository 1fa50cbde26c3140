// The changes a drawing keeps so that they can be made again on a newer version of its
// file, and the saves that replace only the version the drawing stands on.
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/editor.h"
#include "velhost/opened.h"

namespace {

VelDrawingChange& Note(AcDbDatabase& database, VelDrawingChange::Kind kind, AcDbHandle handle)
{
    VelDrawingChange& change = database.drawingState().changes.emplace_back();
    change.kind = kind;
    change.handle = handle;
    return change;
}

bool SameFile(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

bool SameList(const resbuf* a, const resbuf* b)
{
    for (; a != nullptr && b != nullptr; a = a->rbnext, b = b->rbnext) {
        if (a->restype != b->restype)
            return false;
        switch (velRbKind(a->restype)) {
        case VelRbKind::Real:
            if (a->resval.rreal != b->resval.rreal)
                return false;
            break;
        case VelRbKind::Point:
            for (int i = 0; i < 3; ++i)
                if (a->resval.rpoint[i] != b->resval.rpoint[i])
                    return false;
            break;
        case VelRbKind::Short:
            if (a->resval.rint != b->resval.rint)
                return false;
            break;
        case VelRbKind::Long:
            if (a->resval.rlong != b->resval.rlong)
                return false;
            break;
        case VelRbKind::String:
            if (velRbText(a) != velRbText(b))
                return false;
            break;
        case VelRbKind::Binary:
            if (std::string_view(a->resval.rbinary.buf, static_cast<std::size_t>(a->resval.rbinary.clen)) !=
                std::string_view(b->resval.rbinary.buf, static_cast<std::size_t>(b->resval.rbinary.clen)))
                return false;
            break;
        case VelRbKind::EntityName:
            if (a->resval.rlname[0] != b->resval.rlname[0] || a->resval.rlname[1] != b->resval.rlname[1])
                return false;
            break;
        case VelRbKind::None:
            break;
        }
    }
    return a == nullptr && b == nullptr;
}

// What an object holds as the functions give it: its record's data and its XData.
struct Content {
    VelRbPtr data;
    VelRbPtr xdata;
    static Content Of(const AcDbObject& object)
    {
        Content content;
        if (const auto* record = dynamic_cast<const AcDbXrecord*>(&object)) {
            resbuf* data = nullptr;
            record->rbChain(data);
            content.data.reset(data);
        }
        content.xdata.reset(object.xData());
        return content;
    }
    bool operator==(const Content& other) const
    {
        return SameList(data.get(), other.data.get()) && SameList(xdata.get(), other.xdata.get());
    }
};

// Making the changes again on another version of the file.
class Replayer {
public:
    explicit Replayer(AcDbDatabase& target) : target_(target) {}

    // One change; false with what could not be done.
    bool Replay(const VelDrawingChange& change, std::string& why);
    // Entries both versions filed under one name must end alike; false with the first that
    // does not.
    bool Agree(std::string& why);

private:
    AcDbHandle HandleOf(AcDbHandle handle) const
    {
        const auto found = filed_.find(handle);
        return found != filed_.end() ? found->second : handle;
    }
    bool Open(const VelDrawingChange& change, AcDbObject*& object, std::string& why);

    // A record filed here under a name the other version filed too, and what that one held.
    struct Shared {
        AcDbHandle handle;
        std::string name;
        Content before;
    };

    AcDbDatabase& target_;
    // The handles of the objects the drawing filed, to those they have in the target.
    std::map<AcDbHandle, AcDbHandle> filed_;
    std::vector<Shared> shared_;
};

bool Replayer::Open(const VelDrawingChange& change, AcDbObject*& object, std::string& why)
{
    const Acad::ErrorStatus status =
        target_.openObject(object, AcDbObjectId(&target_, HandleOf(change.handle)), AcDb::kForWrite);
    if (status != Acad::eOk)
        why = FormatString("l'objet %llX n'est plus dans la version enregistrée (%s)",
                           static_cast<unsigned long long>(change.handle), acadErrorStatusText(status));
    return status == Acad::eOk;
}

bool Replayer::Replay(const VelDrawingChange& change, std::string& why)
{
    using Kind = VelDrawingChange::Kind;
    const auto refused = [&](const std::string& what, Acad::ErrorStatus status) {
        why = FormatString("%s refusé par la version enregistrée (%s)", what.c_str(), acadErrorStatusText(status));
        return false;
    };
    switch (change.kind) {
    case Kind::kLayer: {
        AcDbObjectId id;
        const Acad::ErrorStatus status = target_.addLayer(change.name, id);
        return status == Acad::eOk || status == Acad::eDuplicateKey ||
               refused(FormatString("le calque « %s »", change.name.c_str()), status);
    }
    case Kind::kRegApp: {
        const Acad::ErrorStatus status = target_.addRegApp(change.name);
        return status == Acad::eOk || status == Acad::eDuplicateKey ||
               refused(FormatString("l'application « %s »", change.name.c_str()), status);
    }
    case Kind::kXData:
    case Kind::kXrecordData: {
        AcDbObject* object = nullptr;
        if (!Open(change, object, why))
            return false;
        const VelOpened<> closer(object);
        const std::string what =
            FormatString("le contenu de l'objet %llX", static_cast<unsigned long long>(change.handle));
        if (change.kind == Kind::kXData) {
            const Acad::ErrorStatus status = object->setXData(change.data.get());
            return status == Acad::eOk || refused(what, status);
        }
        auto* record = dynamic_cast<AcDbXrecord*>(object);
        const Acad::ErrorStatus status =
            record != nullptr ? record->setFromRbChain(change.data.get()) : Acad::eNotThatKindOfClass;
        return status == Acad::eOk || refused(what, status);
    }
    case Kind::kFiled:
    case Kind::kRemoved: {
        AcDbObject* object = nullptr;
        if (!Open(change, object, why))
            return false;
        const VelOpened<> closer(object);
        auto* dictionary = dynamic_cast<AcDbDictionary*>(object);
        if (dictionary == nullptr)
            return refused(FormatString("l'entrée « %s »", change.name.c_str()), Acad::eNotThatKindOfClass);
        if (change.kind == Kind::kRemoved) {
            const Acad::ErrorStatus status = dictionary->remove(change.name);
            return status == Acad::eOk || status == Acad::eKeyNotFound ||
                   refused(FormatString("le retrait de l'entrée « %s »", change.name.c_str()), status);
        }
        // Filed there too (the same folder of records, the same project's record): the
        // changes made here go to that entry, which must end as this drawing has it.
        AcDbObject* existing = nullptr;
        if (dictionary->getAt(change.name, existing, AcDb::kForRead) == Acad::eOk) {
            const VelOpened<> existingCloser(existing);
            if (existing->dxfName() != change.type) {
                why = FormatString("l'entrée « %s » existe aussi dans la version enregistrée, d'un autre type",
                                   change.name.c_str());
                return false;
            }
            filed_[change.filed] = existing->objectId().handle();
            if (change.type != "DICTIONARY")
                shared_.push_back({existing->objectId().handle(), change.name, Content::Of(*existing)});
            return true;
        }
        std::unique_ptr<AcDbObject> created;
        if (change.type == "DICTIONARY")
            created = std::make_unique<AcDbDictionary>();
        else if (change.type == "XRECORD")
            created = std::make_unique<AcDbXrecord>();
        else
            return refused(FormatString("l'entrée « %s » de type %s", change.name.c_str(), change.type.c_str()),
                           Acad::eNotImplementedYet);
        if (change.data)
            static_cast<AcDbXrecord&>(*created).setFromRbChain(change.data.get());
        if (change.xdata)
            created->setXData(change.xdata.get());
        AcDbObjectId id;
        const Acad::ErrorStatus status = dictionary->setAt(change.name, created.get(), id);
        if (status != Acad::eOk)
            return refused(FormatString("l'entrée « %s »", change.name.c_str()), status);
        const VelOpened<> createdCloser(created.release());
        filed_[change.filed] = id.handle();
        return true;
    }
    }
    return false;
}

bool Replayer::Agree(std::string& why)
{
    for (const Shared& entry : shared_) {
        AcDbObject* object = nullptr;
        if (target_.openObject(object, AcDbObjectId(&target_, entry.handle), AcDb::kForRead) != Acad::eOk)
            continue;
        const VelOpened<> closer(object);
        // Both users made the entry, with different contents: which one stands is theirs to say.
        if (!(Content::Of(*object) == entry.before)) {
            why = FormatString("l'entrée « %s » a aussi été créée dans la version enregistrée, avec un autre contenu",
                               entry.name.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// A list given to an object takes the place of the one given to it before, at that one's
// place in the order: nothing made between them reads it, so the changes made again end
// the same, and the log grows with the objects changed, not with the commands run.
void NoteData(const AcDbObject& object, VelDrawingChange::Kind kind, const resbuf* list)
{
    AcDbDatabase* database = object.database();
    if (database == nullptr)
        return;
    VelDrawingState& state = database->drawingState();
    const AcDbHandle handle = object.objectId().handle();
    auto& latest = kind == VelDrawingChange::Kind::kXData ? state.xdataChange : state.recordChange;
    const auto [at, first] = latest.try_emplace(handle, state.changes.size());
    if (first)
        Note(*database, kind, handle).data.Assign(list);
    else
        state.changes[at->second].data.Assign(list);
}

} // namespace

void velNoteXData(const AcDbObject& object, const resbuf* list)
{
    NoteData(object, VelDrawingChange::Kind::kXData, list);
}

void velNoteXrecordData(const AcDbObject& object, const resbuf* list)
{
    NoteData(object, VelDrawingChange::Kind::kXrecordData, list);
}

void velNoteFiled(const AcDbDictionary& dictionary, const std::string& key, const AcDbObject& filed)
{
    if (dictionary.database() == nullptr)
        return;
    VelDrawingChange& change =
        Note(*dictionary.database(), VelDrawingChange::Kind::kFiled, dictionary.objectId().handle());
    change.name = key;
    change.type = filed.dxfName();
    change.filed = filed.objectId().handle();
    // What it was given before it was filed.
    if (const auto* record = dynamic_cast<const AcDbXrecord*>(&filed)) {
        resbuf* data = nullptr;
        record->rbChain(data);
        change.data.Assign(VelRbPtr(data).get());
    }
    change.xdata.Assign(VelRbPtr(filed.xData()).get());
}

void velNoteRemoved(const AcDbDictionary& dictionary, const std::string& key)
{
    if (dictionary.database() != nullptr)
        Note(*dictionary.database(), VelDrawingChange::Kind::kRemoved, dictionary.objectId().handle()).name = key;
}

void velNoteTableEntry(AcDbDatabase& database, VelDrawingChange::Kind kind, const std::string& name)
{
    Note(database, kind, 0).name = name;
}

VelResult velSaveDrawingChecked(AcDbDatabase& database, const std::string& path)
{
    // Compared and replaced under the lock: another host cannot slip its version in between.
    // A share that keeps no locks still gets the comparison, and the drawing its save.
    const VelFileLock lock(path);
    if (!lock.locked() && lock.result().error != ENOLCK)
        return lock.result();
    std::vector<std::string> warnings;
    if (!lock.locked())
        warnings.push_back(FormatString("Dessin « %s » : %s ; il est enregistré sans verrou, un autre "
                                        "enregistrement simultané pourrait passer inaperçu.",
                                        path.c_str(), velFileErrorReason(ENOLCK).c_str()));
    VelResult result;
    const VelDrawingState& state = database.drawingState();
    if (state.known && SameFile(state.path, path)) {
        const VelFileStamp now = velFileStamp(path);
        // A file gone meanwhile holds nothing to lose; one merely touched or rewritten
        // alike is still the version.
        if (now.exists && now != state.stamp && !state.identity.sameContent(velFileIdentity(path)))
            result = VelResult::Failed(VelStatus::kChangedMeanwhile, path);
    }
    if (result)
        result = velSaveDrawing(database, path);
    result.warnings.insert(result.warnings.begin(), warnings.begin(), warnings.end());
    return result;
}

void velAdoptDrawingFile(AcDbDatabase& database, const std::string& path)
{
    VelDrawingState& state = database.drawingState();
    state.known = true;
    state.path = path;
    state.stamp = velFileStamp(path);
    state.identity = velFileIdentity(path);
}

VelResult velReloadDrawing(AcDbDatabase& database)
{
    VelDrawingState& state = database.drawingState();
    if (!state.known)
        return VelResult::Failed("Ce dessin n'a pas de fichier à relire.");
    const std::string path = state.path;
    std::unique_ptr<AcDbDatabase> fresh;
    if (const VelResult read = velOpenDrawing(path, fresh); !read)
        return VelResult::Failed(FormatString("Le dessin « %s » ne se relit pas : %s Rien n'est changé en mémoire.",
                                              path.c_str(), read.description().c_str()));
    for (const auto& object : database.objects_)
        if (object && object->isReadEnabled())
            return VelResult::Failed(FormatString(
                "Le dessin « %s » ne peut pas être relu pendant qu'une commande s'en sert.", path.c_str()));
    Replayer replayer(*fresh);
    std::string why;
    bool replayed = true;
    for (const VelDrawingChange& change : state.changes)
        if (!(replayed = replayer.Replay(change, why)))
            break;
    if (!replayed || !replayer.Agree(why))
        return VelResult::Failed(
            FormatString("Vos changements ne peuvent pas être reportés sur la version enregistrée du dessin "
                         "« %s » : %s. Rien n'est changé en mémoire ni sur le disque.",
                         path.c_str(), why.c_str()));
    // The settings changed here, over those of the new version.
    VelHeaderSettings merged = fresh->headerSettings();
    velWalkHeaderVars(
        [](const VelHeaderVar&, auto& target, const auto& here, const auto& before) {
            if (here != before)
                target = here;
        },
        merged, database.headerSettings(), state.settings);
    if (const Acad::ErrorStatus status = fresh->setHeaderSettings(merged); status != Acad::eOk)
        return VelResult::Failed(
            FormatString("Vos réglages du dessin ne peuvent pas être reportés sur la version enregistrée de "
                         "« %s » (%s). Rien n'est changé en mémoire ni sur le disque.",
                         path.c_str(), acadErrorStatusText(status)));
    // The new version in place of the old, in the same database: ids held elsewhere stay
    // valid. The changes made again there are the ones still to save.
    std::swap(database.file_, fresh->file_);
    std::swap(database.objects_, fresh->objects_);
    std::swap(database.state_, fresh->state_);
    for (const auto& object : database.objects_)
        if (object)
            object->database_ = &database;
    for (const auto& object : fresh->objects_)
        if (object)
            object->database_ = fresh.get();
    database.drawingState().path = path;
    database.noteModified();
    return {};
}
