// Opening a drawing from a DXF file or a buffer, and writing it to a string or, whole
// or not at all, to a file.
#include <memory>
#include <string>

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velhost/editor.h"
#include "velhost/files.h"

using vel::dxf::DrawingFile;

namespace {

VelResult ReadFrom(std::unique_ptr<vel::dxf::Source> source, const std::string& name,
                   std::unique_ptr<AcDbDatabase>& out)
{
    std::unique_ptr<DrawingFile> file;
    VelResult result = DrawingFile::Read(std::move(source), name, file);
    if (result)
        out = std::make_unique<AcDbDatabase>(std::move(file), name);
    return result;
}

} // namespace

VelResult velOpenDrawing(const std::string& path, std::unique_ptr<AcDbDatabase>& out)
{
    auto source = std::make_unique<vel::dxf::Source>();
    // The version read: its bytes' identity, and where it was, unless something wrote the
    // file during the reading (it then matches no version).
    const VelFileStamp before = velFileStamp(path);
    if (VelResult loaded = source->Load(path); !loaded)
        return loaded;
    VelFileIdentity identity = source->identity();
    const VelFileStamp after = velFileStamp(path);
    identity.readable = before == after;
    VelResult result = ReadFrom(std::move(source), path, out);
    if (result) {
        VelDrawingState& state = out->drawingState();
        state.known = true;
        state.path = path;
        state.identity = identity;
        state.stamp = after;
        state.settings = out->headerSettings();
    }
    return result;
}

VelResult velReadDrawing(std::string content, const std::string& name, std::unique_ptr<AcDbDatabase>& out)
{
    auto source = std::make_unique<vel::dxf::Source>();
    source->Own(std::move(content));
    return ReadFrom(std::move(source), name, out);
}

VelResult velWriteDrawing(AcDbDatabase& database, std::string& out)
{
    out.clear();
    out.reserve(database.file().SourceSize() + 4096);
    return database.file().Write([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
}

VelResult velSaveDrawing(AcDbDatabase& database, const std::string& path)
{
    VelWriteOptions options;
    options.identify = true;
    VelAtomicFile file(path, options);
    VelResult result = file.open();
    if (!result)
        return result;
    VelResult written = database.file().Write([&](std::string_view piece) {
        result = file.write(piece);
        return static_cast<bool>(result);
    });
    // The file's own failure says more than the interruption it caused.
    if (!result)
        return result;
    if (!written) {
        written.file = path;
        written.message = FormatString("« %s » : %s", path.c_str(), written.message.c_str());
        return written;
    }
    result = file.commit();
    if (!result)
        return result;
    database.fileName_ = path;
    database.modified_ = false;
    // The version written is the one the drawing now stands on, with nothing to make again.
    VelDrawingState& state = database.drawingState();
    state.known = true;
    state.path = path;
    state.identity = file.written();
    state.stamp = velFileStamp(path);
    state.settings = database.headerSettings();
    state.ClearChanges();
    return result;
}
