// What the database's files share apart from modules: the text encoding of an object's
// drawing, the registration of the applications its XData names, and what a drawing
// knows of the version of its file it stands on, with the changes made since.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/dxf/codepage.hpp"
#include "host/dxf/objects.hpp"
#include "velhost/dbase.h"
#include "velhost/entities.h"
#include "velhost/files.h"
#include "velhost/resbuf.h"

// Encoding of the object's drawing; UTF-8 for an object outside any.
const vel::dxf::TextEncoding& velEncodingOf(const AcDbObject& object);
// Registers each application the drawing does not know yet.
void velRegisterApps(AcDbDatabase* database, const std::vector<std::string>& apps);
// The values of an object after its 0 tag, decoded, into `values`, whose strings are
// reused from one object to the next.
void velValuesOf(const vel::dxf::ObjectBody& body, const vel::dxf::TextEncoding& encoding,
                 std::vector<VelDxfValue>& values);

// A copy of a list of result buffers in two blocks of its own, one for the buffers and one
// for their texts and bytes: the log keeps one for every object changed, and giving an
// object a list again refills the blocks it already has. Only the log reads it.
class VelRbCopy {
public:
    VelRbCopy() = default;
    VelRbCopy(VelRbCopy&&) noexcept = default;
    VelRbCopy& operator=(VelRbCopy&&) noexcept = default;
    // Copying would leave the copy pointing into the blocks of the original.
    VelRbCopy(const VelRbCopy&) = delete;
    VelRbCopy& operator=(const VelRbCopy&) = delete;

    // What acutDupRb(list) would give; nothing for an empty list.
    void Assign(const resbuf* list);
    const resbuf* get() const { return nodes_.empty() ? nullptr : nodes_.data(); }
    explicit operator bool() const { return !nodes_.empty(); }

private:
    std::vector<resbuf> nodes_;
    std::vector<char> bytes_;
};

// One change made to a drawing through the host's functions, kept so that it can be made
// again on a newer version of the file. Objects are named by handle: those of the file
// keep theirs in any version; one the drawing filed itself is named by the handle it got
// here, which the new version gives it anew.
struct VelDrawingChange {
    enum class Kind { kXData, kXrecordData, kFiled, kRemoved, kLayer, kRegApp };
    Kind kind = Kind::kXData;
    AcDbHandle handle = 0; // the object changed, or the dictionary of kFiled and kRemoved
    std::string name;      // the entry's key, the layer's or the application's name
    std::string type;      // kFiled: the new object's DXF type
    AcDbHandle filed = 0;  // kFiled: the new object's handle
    VelRbCopy data;        // kXData, kXrecordData: the list given; kFiled: the record's data
    VelRbCopy xdata;       // kFiled: the XData the new object came with
};

struct VelDrawingState {
    // Whether the drawing was read from or saved to `path`, and that version's identity,
    // its place as the system keeps it, and its header settings.
    bool known = false;
    std::string path;
    VelFileIdentity identity;
    VelFileStamp stamp;
    VelHeaderSettings settings;
    // In the order made.
    std::vector<VelDrawingChange> changes;
    // Where in `changes` each object's XData and record data were last given: only the
    // last list given to an object matters when the changes are made again.
    std::unordered_map<AcDbHandle, std::size_t> xdataChange, recordChange;
    void ClearChanges()
    {
        changes.clear();
        xdataChange.clear();
        recordChange.clear();
    }
};

// Keep a change of the object's drawing (nothing for an object outside any).
void velNoteXData(const AcDbObject& object, const resbuf* list);
void velNoteXrecordData(const AcDbObject& object, const resbuf* list);
void velNoteFiled(const AcDbDictionary& dictionary, const std::string& key, const AcDbObject& filed);
void velNoteRemoved(const AcDbDictionary& dictionary, const std::string& key);
void velNoteTableEntry(AcDbDatabase& database, VelDrawingChange::Kind kind, const std::string& name);
