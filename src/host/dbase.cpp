// The drawing database: its objects by record as opened or added, header settings,
// layers, applications and the named-object dictionary, over the drawing's DXF form.
#include "velhost/dbase.h"

#include <algorithm>

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"

using vel::dxf::DrawingFile;
using vel::dxf::ObjectBody;

// ---------------------------------------------------------------- AcDbDatabase

namespace {

// Revisions are numbered across all drawings, so that a drawing made where another one
// was never takes up its numbers.
std::uint64_t NextRevision()
{
    // A function-local counter shared by every drawing: the first call returns 1, and each later
    // call returns one more than the call before.
    static std::uint64_t last = 0;
    return ++last;
}

} // namespace

// Starts a new, empty drawing with a fresh state and its own revision number.
AcDbDatabase::AcDbDatabase()
    : file_(DrawingFile::New()), state_(std::make_unique<VelDrawingState>()), revision_(NextRevision())
{}

// Takes ownership of a drawing file that has already been read, and keeps the name it was read
// under.
AcDbDatabase::AcDbDatabase(std::unique_ptr<DrawingFile> file, std::string fileName)
    : file_(std::move(file)), fileName_(std::move(fileName)), state_(std::make_unique<VelDrawingState>()),
      revision_(NextRevision())
{}

void AcDbDatabase::noteModified()
{
    modified_ = true;
    // Each change takes a new number from the shared counter, so a revision seen earlier is never
    // handed out again, and comparing a stored revision with the current one shows whether the
    // drawing has changed since.
    revision_ = NextRevision();
}

AcDbDatabase::~AcDbDatabase() = default;

AcDbObject* AcDbDatabase::objectAt(std::size_t record)
{
    // Each record has at most one wrapper object; it is created on first request and cached, so
    // later opens of the same record return the same object and see its readers and writer counts.
    if (record < objects_.size() && objects_[record])
        return objects_[record].get();
    ObjectBody* body = file_->Body(record);
    if (body == nullptr)
        return nullptr;
    const vel::dxf::Record& rec = file_->records()[record];
    const std::string_view type = file_->records().Type(record);
    std::unique_ptr<AcDbObject> object;
    // The dictionary flag is checked first, then XRECORD. A LAYER record becomes a layer record
    // only in the TABLES section; anywhere else it gets the plain object class.
    if (body->isDictionary)
        object = std::make_unique<AcDbDictionary>();
    else if (type == "XRECORD")
        object = std::make_unique<AcDbXrecord>();
    else if (type == "LAYER" && rec.section == vel::dxf::Section::Tables)
        object = std::make_unique<AcDbLayerTableRecord>();
    else
        object = std::make_unique<AcDbObject>();
    // Discards any body the constructor built for itself and points the wrapper at the body the
    // file holds, so reads and writes go straight to the file's data.
    object->own_.reset();
    object->body_ = body;
    object->database_ = this;
    if (record >= objects_.size())
        objects_.resize(file_->records().size() > record ? file_->records().size() : record + 1);
    return (objects_[record] = std::move(object)).get();
}

Acad::ErrorStatus AcDbDatabase::addObject(AcDbObject* object, AcDbHandle owner)
{
    std::size_t record = 0;
    // Only an object that still has a body of its own can be added, which means one not taken from
    // a file. If the check fails or the file refuses the object, eNotApplicable is returned and
    // the database takes nothing.
    if (!object->own_ || !file_->AddObject(object->own_, owner, record))
        return Acad::eNotApplicable;
    object->database_ = this;
    // The new object stays open for write, and the cache's unique_ptr takes ownership of it, so
    // the caller must not delete it.
    object->writer_ = true;
    if (record >= objects_.size())
        objects_.resize(record + 1);
    objects_[record].reset(object);
    noteModified();
    return Acad::eOk;
}

const VelHeaderSettings& AcDbDatabase::headerSettings() const
{
    return file_->settings();
}

Acad::ErrorStatus AcDbDatabase::setHeaderSettings(const VelHeaderSettings& wanted)
{
    // Checks are made on a copy, so a rejected call leaves the current settings untouched.
    VelHeaderSettings checked = wanted;
    Acad::ErrorStatus status = Acad::eOk;
    velWalkHeaderVars(
        [&](const VelHeaderVar& var, auto& value, const auto& current) {
            using Field = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Field, int>) {
                // Only int fields have their ranges checked, against the variable's min and max;
                // double and bool fields are not checked. A range error sets eInvalidInput even
                // when an earlier layer error was already recorded.
                if (value < var.min || value > var.max)
                    status = Acad::eInvalidInput;
            } else if constexpr (std::is_same_v<Field, std::string>) {
                // The layer as the table spells it; one the file named without a record stays.
                if (value == current)
                    return;
                // A layer name that matches a record is replaced by that record's stored name. A
                // missing layer sets eKeyNotFound only if no earlier error has been recorded.
                const std::size_t record = file_->LayerRecord(value);
                if (record == SIZE_MAX && status == Acad::eOk)
                    status = Acad::eKeyNotFound;
                else if (record != SIZE_MAX)
                    value = file_->RecordName(record);
            }
        },
        checked, file_->settings());
    if (status != Acad::eOk)
        return status;
    bool changed = false;
    // The second walk compares the fields one by one. When every field is equal, nothing is
    // written and neither the modified flag nor the revision changes, so passing back the current
    // settings is a no-op.
    velWalkHeaderVars([&](const VelHeaderVar&, const auto& a, const auto& b) { changed = changed || a != b; }, checked,
                      file_->settings());
    if (changed) {
        file_->settings() = std::move(checked);
        noteModified();
    }
    return Acad::eOk;
}

namespace {

// One setting changed through the whole-settings check.
template <class T>
Acad::ErrorStatus SetOne(AcDbDatabase& db, T VelHeaderSettings::*member, T value)
{
    // Each single setter copies all current settings, changes one field and sends the whole set
    // back, so it passes the same checks and the same no-change rule as setHeaderSettings.
    VelHeaderSettings settings = db.headerSettings();
    settings.*member = value;
    return db.setHeaderSettings(settings);
}

} // namespace

short AcDbDatabase::aunits() const
{
    return static_cast<short>(file_->settings().aunits);
}
Acad::ErrorStatus AcDbDatabase::setAunits(short value)
{
    return SetOne(*this, &VelHeaderSettings::aunits, int(value));
}
double AcDbDatabase::angbase() const
{
    return file_->settings().angbase;
}
Acad::ErrorStatus AcDbDatabase::setAngbase(double value)
{
    return SetOne(*this, &VelHeaderSettings::angbase, value);
}
bool AcDbDatabase::angdir() const
{
    return file_->settings().angdir;
}
Acad::ErrorStatus AcDbDatabase::setAngdir(bool value)
{
    return SetOne(*this, &VelHeaderSettings::angdir, value);
}
int AcDbDatabase::osmode() const
{
    return file_->settings().osmode;
}
Acad::ErrorStatus AcDbDatabase::setOsmode(int value)
{
    return SetOne(*this, &VelHeaderSettings::osmode, value);
}
AcCmColor AcDbDatabase::cecolor() const
{
    AcCmColor color;
    // Stored values above 256 are reported as kByLayer; values from 256 down are passed through as
    // the color index.
    color.setColorIndex(
        static_cast<short>(file_->settings().cecolor > 256 ? AcCmColor::kByLayer : file_->settings().cecolor));
    return color;
}
Acad::ErrorStatus AcDbDatabase::setCecolor(const AcCmColor& value)
{
    // Only the color index is stored, so any other part of the color is lost.
    return SetOne(*this, &VelHeaderSettings::cecolor, int(value.colorIndex()));
}
bool AcDbDatabase::attdia() const
{
    return file_->settings().attdia;
}
Acad::ErrorStatus AcDbDatabase::setAttdia(bool value)
{
    return SetOne(*this, &VelHeaderSettings::attdia, value);
}
bool AcDbDatabase::attreq() const
{
    return file_->settings().attreq;
}
Acad::ErrorStatus AcDbDatabase::setAttreq(bool value)
{
    return SetOne(*this, &VelHeaderSettings::attreq, value);
}
bool AcDbDatabase::limcheck() const
{
    return file_->settings().limcheck;
}
Acad::ErrorStatus AcDbDatabase::setLimcheck(bool value)
{
    return SetOne(*this, &VelHeaderSettings::limcheck, value);
}
bool AcDbDatabase::orthomode() const
{
    return file_->settings().orthomode;
}
Acad::ErrorStatus AcDbDatabase::setOrthomode(bool value)
{
    return SetOne(*this, &VelHeaderSettings::orthomode, value);
}

AcDbObjectId AcDbDatabase::clayer() const
{
    // The id is null when no layer record matches the current layer name, because getLayerId
    // resets the id before it looks the name up.
    AcDbObjectId id;
    getLayerId(file_->settings().clayer, id);
    return id;
}

Acad::ErrorStatus AcDbDatabase::setClayer(AcDbObjectId layerId)
{
    if (layerId.isNull())
        return Acad::eNullObjectId;
    if (layerId.database() != this)
        return Acad::eInvalidInput;
    // The handle must resolve to one of the records in the layer table. A handle of any other
    // kind, or one the file does not know, gives eNotThatKindOfClass; the setting stores the
    // record's name, not its handle.
    const std::size_t record = file_->FindRecord(layerId.handle());
    if (std::find(file_->records().layers().begin(), file_->records().layers().end(), record) ==
        file_->records().layers().end())
        return Acad::eNotThatKindOfClass;
    return SetOne(*this, &VelHeaderSettings::clayer, file_->RecordName(record));
}

Acad::ErrorStatus AcDbDatabase::getLayerId(const std::string& name, AcDbObjectId& id) const
{
    // The id is reset first, so it is null whenever the call fails.
    id = AcDbObjectId();
    const std::size_t record = file_->LayerRecord(name);
    if (record == SIZE_MAX)
        return Acad::eKeyNotFound;
    id = AcDbObjectId(const_cast<AcDbDatabase*>(this), file_->HandleOf(record));
    return Acad::eOk;
}

std::string AcDbDatabase::layerName(AcDbObjectId layerId) const
{
    // An id from another database, or one that is not a layer, gives an empty string rather than
    // an error.
    if (layerId.database() != this)
        return std::string();
    const std::size_t record = file_->FindRecord(layerId.handle());
    if (std::find(file_->records().layers().begin(), file_->records().layers().end(), record) ==
        file_->records().layers().end())
        return std::string();
    return file_->RecordName(record);
}

std::vector<std::string> AcDbDatabase::layerNames() const
{
    std::vector<std::string> names;
    for (std::size_t record : file_->records().layers())
        names.push_back(file_->RecordName(record));
    return names;
}

Acad::ErrorStatus AcDbDatabase::addLayer(const std::string& name, AcDbObjectId& id)
{
    id = AcDbObjectId();
    // Names that are empty, or that contain a line break or any of the listed characters, are
    // rejected before the file is consulted. A name that already exists gives eDuplicateKey, and a
    // refusal by the file gives eNotApplicable, leaving the id null.
    if (name.empty() || name.find_first_of("\r\n<>/\\\":;?*|=`") != std::string::npos)
        return Acad::eInvalidInput;
    if (file_->LayerRecord(name) != SIZE_MAX)
        return Acad::eDuplicateKey;
    std::size_t record = 0;
    if (!file_->AddLayer(name, record))
        return Acad::eNotApplicable;
    // The change is recorded only after the file has added the layer, so a refused layer leaves
    // the revision and the modified flag as they were.
    noteModified();
    velNoteTableEntry(*this, VelDrawingChange::Kind::kLayer, name);
    id = AcDbObjectId(this, file_->HandleOf(record));
    return Acad::eOk;
}

AcDbObjectId AcDbDatabase::namedObjectsDictionaryId() const
{
    const std::size_t root = file_->records().rootDictionary();
    // SIZE_MAX means the file has no root dictionary, and the id is then null.
    if (root == SIZE_MAX)
        return AcDbObjectId();
    return AcDbObjectId(const_cast<AcDbDatabase*>(this), file_->HandleOf(root));
}

Acad::ErrorStatus AcDbDatabase::getNamedObjectsDictionary(AcDbDictionary*& dictionary, AcDb::OpenMode mode)
{
    // The out pointer stays null unless the open succeeds.
    dictionary = nullptr;
    const AcDbObjectId id = namedObjectsDictionaryId();
    if (id.isNull())
        return Acad::eNotApplicable;
    return acdbOpenObject(dictionary, id, mode);
}

Acad::ErrorStatus AcDbDatabase::openObject(AcDbObject*& object, AcDbObjectId id, AcDb::OpenMode mode)
{
    object = nullptr;
    if (id.isNull())
        return Acad::eNullObjectId;
    if (id.database() != this)
        return Acad::eInvalidInput;
    const std::size_t record = file_->FindRecord(id.handle());
    if (record == SIZE_MAX)
        return Acad::eUnknownHandle;
    AcDbObject* found = objectAt(record);
    // A record that exists but whose body cannot be built gives eBadDxfSequence, which is kept
    // apart from an unknown handle.
    if (found == nullptr)
        return Acad::eBadDxfSequence;
    // Any number of readers, or a single writer: an object open for write refuses every further
    // open, even for read, and an object open for read refuses a write. After two read opens
    // readers_ is 2, and a write request then gives eWasOpenedForRead.
    if (found->writer_)
        return Acad::eWasOpenedForWrite;
    if (mode == AcDb::kForWrite) {
        if (found->readers_ > 0)
            return Acad::eWasOpenedForRead;
        found->writer_ = true;
    } else {
        ++found->readers_;
    }
    object = found;
    return Acad::eOk;
}

AcDbObjectId AcDbDatabase::idFromHandle(AcDbHandle handle) const
{
    // Handle 0 never names an object, and a handle the file cannot find also gives a null id.
    if (handle == 0 || file_->FindRecord(handle) == SIZE_MAX)
        return AcDbObjectId();
    return AcDbObjectId(const_cast<AcDbDatabase*>(this), handle);
}

bool AcDbDatabase::isRegApp(const std::string& name) const
{
    return file_->AppRecord(name) != SIZE_MAX;
}

Acad::ErrorStatus AcDbDatabase::addRegApp(const std::string& name)
{
    // Only empty names and names with line breaks are rejected; a refusal by the file gives
    // eNotApplicable.
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
        return Acad::eInvalidInput;
    if (isRegApp(name))
        return Acad::eDuplicateKey;
    if (!file_->AddApp(name))
        return Acad::eNotApplicable;
    noteModified();
    velNoteTableEntry(*this, VelDrawingChange::Kind::kRegApp, name);
    return Acad::eOk;
}

std::string AcDbDatabase::dxfVersion() const
{
    return file_->acadver();
}
const std::string& AcDbDatabase::fileName() const
{
    return fileName_;
}
bool AcDbDatabase::isModified() const
{
    return modified_;
}
std::size_t AcDbDatabase::objectCount() const
{
    std::size_t n = 0;
    const vel::dxf::Sections& records = file_->records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string_view type = records.Type(i);
        // Every record is counted except the six structural types: the section and table brackets,
        // CLASS and EOF.
        if (type != "SECTION" && type != "ENDSEC" && type != "TABLE" && type != "ENDTAB" && type != "CLASS" &&
            type != "EOF")
            ++n;
    }
    return n;
}
