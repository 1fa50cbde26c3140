// The drawing's objects: any object with its XData and open state, XRECORDs, layer
// records, colours, and the names of the error statuses.
#include <string>
#include <vector>

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"
#include "velhost/dbase.h"

using vel::dxf::ObjectBody;
using vel::dxf::TextEncoding;

const AcDbObjectId AcDbObjectId::kNull;

// Gives the enumerator's own name for the messages built elsewhere. A status not listed here gives
// "?".
const char* acadErrorStatusText(Acad::ErrorStatus status)
{
    switch (status) {
    case Acad::eOk:
        return "eOk";
    case Acad::eNotImplementedYet:
        return "eNotImplementedYet";
    case Acad::eInvalidInput:
        return "eInvalidInput";
    case Acad::eNullObjectId:
        return "eNullObjectId";
    case Acad::eNullObjectPointer:
        return "eNullObjectPointer";
    case Acad::eKeyNotFound:
        return "eKeyNotFound";
    case Acad::eDuplicateKey:
        return "eDuplicateKey";
    case Acad::eInvalidKey:
        return "eInvalidKey";
    case Acad::eUnknownHandle:
        return "eUnknownHandle";
    case Acad::eNotThatKindOfClass:
        return "eNotThatKindOfClass";
    case Acad::eWasOpenedForRead:
        return "eWasOpenedForRead";
    case Acad::eWasOpenedForWrite:
        return "eWasOpenedForWrite";
    case Acad::eNotOpenForWrite:
        return "eNotOpenForWrite";
    case Acad::eNotOpenForRead:
        return "eNotOpenForRead";
    case Acad::eAlreadyInDb:
        return "eAlreadyInDb";
    case Acad::eBadDxfSequence:
        return "eBadDxfSequence";
    case Acad::eRegappIdNotFound:
        return "eRegappIdNotFound";
    case Acad::eNotApplicable:
        return "eNotApplicable";
    }
    return "?";
}

// The accepted indexes run from 0 through 256. Any other value, such as -1 or 257, leaves the
// stored index as it was and returns eInvalidInput.
Acad::ErrorStatus AcCmColor::setColorIndex(short index)
{
    if (index < 0 || index > 256)
        return Acad::eInvalidInput;
    index_ = index;
    return Acad::eOk;
}

namespace {

// New objects outside a database hold UTF-8.
const TextEncoding kUtf8;

} // namespace

const TextEncoding& velEncodingOf(const AcDbObject& object)
{
    // An object not yet added to a database reads and writes its texts as UTF-8. Once it is added,
    // it uses its drawing file's encoding.
    return object.database() ? object.database()->file().encoding() : kUtf8;
}

// A null database (an object outside any drawing) registers nothing. Checking isRegApp first means
// addRegApp is called only for names the drawing lacks, so a name listed twice is added once.
void velRegisterApps(AcDbDatabase* database, const std::vector<std::string>& apps)
{
    if (database == nullptr)
        return;
    for (const auto& app : apps)
        if (!database->isRegApp(app))
            database->addRegApp(app);
}

// ---------------------------------------------------------------- AcDbObject

AcDbObject::AcDbObject() : own_(std::make_unique<ObjectBody>()), body_(own_.get()) {}

AcDbObject::AcDbObject(const char* dxfName) : AcDbObject()
{
    // The DXF type is kept both as `type` and as the leading 0 tag. `entryPos` marks the end of
    // the tags written so far, and derived constructors push their own tags and move it past them.
    body_->type = dxfName;
    body_->tags.push_back({0, 0, body_->keep(dxfName)});
    body_->entryPos = body_->tags.size();
}

AcDbObject::~AcDbObject() = default;

const std::string& AcDbObject::dxfName() const
{
    return body_->type;
}

AcDbObjectId AcDbObject::objectId() const
{
    // An object outside a database has a null id even if its body carries a handle.
    return database_ ? AcDbObjectId(database_, body_->handle) : AcDbObjectId();
}

AcDbObjectId AcDbObject::ownerId() const
{
    // An owner handle of 0 also gives a null id.
    return database_ && body_->owner ? AcDbObjectId(database_, body_->owner) : AcDbObjectId();
}

AcDbDatabase* AcDbObject::database() const
{
    return database_;
}

bool AcDbObject::isReadEnabled() const
{
    // An object outside a database counts as open for both reading and writing, so a new object
    // can be filled before it is added. `readers_` counts read openings, and `writer_` marks the
    // one write opening.
    return database_ == nullptr || readers_ > 0 || writer_;
}

bool AcDbObject::isWriteEnabled() const
{
    return database_ == nullptr || writer_;
}

Acad::ErrorStatus AcDbObject::close()
{
    // Undoes one opening: the write opening if there is one, otherwise one read. Closing an object
    // that is not open does nothing and still returns eOk.
    if (writer_)
        writer_ = false;
    else if (readers_ > 0)
        --readers_;
    return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::assertWriteEnabled() const
{
    return isWriteEnabled() ? Acad::eOk : Acad::eNotOpenForWrite;
}

Acad::ErrorStatus AcDbObject::assertReadEnabled() const
{
    return isReadEnabled() ? Acad::eOk : Acad::eNotOpenForRead;
}

Acad::ErrorStatus AcDbObject::addToDatabase(AcDbObject* newObject)
{
    // Hands the new object to this object's database together with this object's handle. Outside a
    // database it returns eNotApplicable.
    return database_ ? database_->addObject(newObject, body_->handle) : Acad::eNotApplicable;
}

void AcDbObject::noteChange()
{
    if (database_)
        database_->noteModified();
}

resbuf* AcDbObject::xData(const char* regappName) const
{
    // A null application name is passed on as an empty string. The caller owns the list returned;
    // the journal wraps it in VelRbPtr.
    return vel::dxf::XDataToRb(body_->xdata, regappName ? regappName : "", velEncodingOf(*this));
}

const resbuf* AcDbObject::xData(const char* regappName, VelRbScratch& into) const
{
    // Fills `into` instead of allocating, so the list returned lives in `into`'s storage.
    return vel::dxf::XDataInto(body_->xdata, regappName ? regappName : "", velEncodingOf(*this), into);
}

Acad::ErrorStatus AcDbObject::setXData(const resbuf* xdata)
{
    if (const auto es = assertWriteEnabled(); es != Acad::eOk)
        return es;
    std::vector<std::string> apps;
    std::string error;
    bool changed = false;
    // MergeXData reports through `changed` whether the stored XData differs from before. A list it
    // refuses gives eInvalidInput.
    if (!vel::dxf::MergeXData(*body_, xdata, velEncodingOf(*this), apps, changed, error))
        return Acad::eInvalidInput;
    // Data given again as it stands is no change: the drawing is not marked modified
    // and its log, carried onto a newer version of the file at a save, keeps nothing.
    if (!changed)
        return Acad::eOk;
    // Applications are registered only for an actual change. The log keeps the list as given, not
    // the merged result.
    velRegisterApps(database_, apps);
    noteChange();
    velNoteXData(*this, xdata);
    return Acad::eOk;
}

std::vector<std::string> AcDbObject::xDataApplications() const
{
    return vel::dxf::XDataApps(body_->xdata, velEncodingOf(*this));
}
// ---------------------------------------------------------------- AcDbXrecord

AcDbXrecord::AcDbXrecord() : AcDbObject("XRECORD")
{
    body().tags.push_back({100, 0, "AcDbXrecord"});
    body().tags.push_back({280, 0, "1"});
    // Record data set later goes after these two tags.
    body().entryPos = body().tags.size();
}

Acad::ErrorStatus AcDbXrecord::rbChain(resbuf*& list) const
{
    // Always eOk. The list is new, and the caller releases it.
    list = vel::dxf::XrecordToRb(body(), velEncodingOf(*this));
    return Acad::eOk;
}

Acad::ErrorStatus AcDbXrecord::setFromRbChain(const resbuf* list)
{
    if (const auto es = assertWriteEnabled(); es != Acad::eOk)
        return es;
    std::string error;
    // Unlike setXData, every accepted list marks the drawing modified and is logged, even when it
    // matches what is stored.
    if (!vel::dxf::SetXrecordData(body(), list, velEncodingOf(*this), error))
        return Acad::eInvalidInput;
    noteChange();
    velNoteXrecordData(*this, list);
    return Acad::eOk;
}

// ---------------------------------------------------------------- AcDbLayerTableRecord

AcDbLayerTableRecord::AcDbLayerTableRecord() : AcDbObject("LAYER") {}

std::string AcDbLayerTableRecord::name() const
{
    // Takes the first group 2 value, trims trailing spaces, then decodes it with the drawing's
    // encoding.
    return vel::dxf::DecodeText(vel::dxf::TrimRight(vel::dxf::FirstValue(body(), 2)), velEncodingOf(*this));
}

AcCmColor AcDbLayerTableRecord::color() const
{
    AcCmColor color;
    const auto v = ParseInt(vel::dxf::FirstValue(body(), 62));
    // A missing or unparsable 62 gives 7. A negative value loses its sign and anything above 256
    // becomes 256: "-3" gives 3 and "300" gives 256. Every result lies within the range
    // setColorIndex accepts.
    color.setColorIndex(static_cast<short>(v ? std::min(std::llabs(*v), 256LL) : 7));
    return color;
}
