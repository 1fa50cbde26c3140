// Block definitions, layer states, header values and XData application names, read from
// the drawing's records without making objects of them.
#include "velhost/drawing_tables.h"

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"

using vel::dxf::DrawingFile;
using vel::dxf::ObjectBody;
using vel::dxf::Section;

namespace {

// Gathers every group-code value of the record body, decoded with the drawing's text encoding,
// into a new vector that the caller owns, such as an entity's values or one child's values.
std::vector<VelDxfValue> ValuesOf(const ObjectBody& body, const vel::dxf::TextEncoding& encoding)
{
    std::vector<VelDxfValue> values;
    velValuesOf(body, encoding, values);
    return values;
}

// Trims the first value of the group code and parses it. A missing or unparsable value, or one
// outside the 32-bit signed range, gives nullopt, so each caller picks its own default with
// value_or.
std::optional<int> IntOf(const ObjectBody& body, int code)
{
    const auto value = ParseInt(TrimBlanks(vel::dxf::FirstValue(body, code)));
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

// Walks the Blocks-section records in file order. A BLOCK opens a block, and the entities that
// follow join it until ENDBLK. VERTEX and ATTRIB records become children of the last POLYLINE or
// INSERT until SEQEND. Records with an unreadable body are counted into *skipped when it is
// non-null.
std::vector<VelBlock> velReadBlocks(AcDbDatabase& database, std::size_t* skipped)
{
    std::vector<VelBlock> blocks;
    std::size_t bad = 0;
    DrawingFile& file = database.file();
    VelBlock* block = nullptr;
    // The entity that VERTEX or ATTRIB records join until its SEQEND.
    std::size_t parent = SIZE_MAX;
    for (std::size_t record = 0; record < file.records().size(); ++record) {
        if (file.records()[record].section != Section::Blocks)
            continue;
        const std::string_view type = file.records().Type(record);
        // Section markers carry no block content.
        if (type == "SECTION" || type == "ENDSEC")
            continue;
        // ENDBLK closes both the block and any open sequence, while SEQEND closes only the
        // sequence, so a later VERTEX is not joined to a finished parent.
        if (type == "ENDBLK" || type == "SEQEND") {
            if (type == "ENDBLK")
                block = nullptr;
            parent = SIZE_MAX;
            continue;
        }
        const ObjectBody* body = file.Body(record);
        if (body == nullptr) {
            ++bad;
            continue;
        }
        if (type == "BLOCK") {
            VelBlock& added = blocks.emplace_back();
            added.name = vel::dxf::DecodeText(vel::dxf::TrimRight(vel::dxf::FirstValue(*body, 2)), file.encoding());
            added.flags = IntOf(*body, 70).value_or(0);
            const std::vector<VelDxfValue> values = ValuesOf(*body, file.encoding());
            for (int axis = 0; axis < 3; ++axis)
                added.base[axis] = velDxfReal(values, 10 + 10 * axis).value_or(0.0);
            block = &added;
            parent = SIZE_MAX;
            continue;
        }
        // An entity that comes before any BLOCK, or between ENDBLK and the next BLOCK, has no
        // block to join and is dropped.
        if (block == nullptr)
            continue;
        if (type == "VERTEX" || type == "ATTRIB") {
            // A VERTEX or ATTRIB with no open POLYLINE or INSERT is dropped.
            if (parent != SIZE_MAX)
                block->entities[parent].children.push_back(ValuesOf(*body, file.encoding()));
            continue;
        }
        VelEntity entity;
        entity.dxfName = body->type;
        entity.handle = body->handle;
        entity.id = AcDbObjectId(&database, body->handle);
        entity.values = ValuesOf(*body, file.encoding());
        const auto layer = entity.text(8);
        // An entity with no code 8 is put on layer "0".
        entity.layer = layer ? *layer : "0";
        block->entities.push_back(std::move(entity));
        // Only POLYLINE and INSERT open a sequence. Any other entity closes it, so a stray VERTEX
        // after, say, a LINE is dropped.
        parent = (type == "POLYLINE" || type == "INSERT") ? block->entities.size() - 1 : SIZE_MAX;
    }
    if (skipped != nullptr)
        *skipped = bad;
    return blocks;
}

// Builds one state per layer record that records().layers() lists, in that order, and skips
// unreadable bodies. For example, flags 5 give frozen and locked. A negative colour in code 62
// means off, and a missing colour defaults to 7, which means on.
std::vector<VelLayerState> velReadLayers(AcDbDatabase& database)
{
    std::vector<VelLayerState> layers;
    DrawingFile& file = database.file();
    for (std::size_t record : file.records().layers()) {
        const ObjectBody* body = file.Body(record);
        if (body == nullptr)
            continue;
        VelLayerState layer;
        layer.name = file.RecordName(record);
        const int flags = IntOf(*body, 70).value_or(0);
        layer.frozen = (flags & 1) != 0;
        layer.locked = (flags & 4) != 0;
        layer.off = IntOf(*body, 62).value_or(7) < 0;
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::optional<std::string> velHeaderValue(AcDbDatabase& database, std::string_view name)
{
    return database.file().HeaderValue(name);
}

// Finds the record by handle. An unknown handle, an unreadable body and empty XData all give an
// empty list.
std::vector<std::string> velXDataApplications(AcDbDatabase& database, AcDbHandle handle)
{
    DrawingFile& file = database.file();
    const std::size_t record = file.FindRecord(handle);
    if (record == SIZE_MAX)
        return {};
    const ObjectBody* body = file.Body(record);
    if (body == nullptr || body->xdata.empty())
        return {};
    return vel::dxf::XDataApps(body->xdata, file.encoding());
}
