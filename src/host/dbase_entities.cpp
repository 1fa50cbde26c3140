// The drawing's entities as read-only copies: walks the records of the ENTITIES section,
// folds vertices and attributes into their owner, and decodes every value to UTF-8.
#include "velhost/entities.h"

#include "host/dbase_internal.h"
#include "host/dxf/drawing.hpp"
#include "text/text.hpp"
#include "velhost/opened.h"

using vel::dxf::DrawingFile;
using vel::dxf::ObjectBody;
using vel::dxf::Section;

namespace {

const std::string* FirstText(const std::vector<VelDxfValue>& values, int code)
{
    for (const VelDxfValue& value : values)
        if (value.code == code)
            return &value.text;
    return nullptr;
}

} // namespace

void velValuesOf(const ObjectBody& body, const vel::dxf::TextEncoding& encoding, std::vector<VelDxfValue>& values)
{
    std::size_t n = 0;
    bool first = true;
    for (const auto* part : {&body.tags, &body.tail}) {
        for (const vel::dxf::Tag& tag : *part) {
            if (first && tag.code == 0) {
                first = false;
                continue;
            }
            first = false;
            if (n == values.size())
                values.emplace_back();
            VelDxfValue& value = values[n++];
            value.code = tag.code;
            if (vel::dxf::DecodesAsIs(tag.value, encoding))
                value.text.assign(tag.value); // in the room the text had
            else
                value.text = vel::dxf::DecodeText(tag.value, encoding);
        }
    }
    values.resize(n);
}

std::optional<double> velDxfReal(const std::vector<VelDxfValue>& values, int code)
{
    const std::string* text = FirstText(values, code);
    if (text == nullptr)
        return std::nullopt;
    std::string_view view = *text;
    while (!view.empty() && view.front() == ' ')
        view.remove_prefix(1);
    while (!view.empty() && view.back() == ' ')
        view.remove_suffix(1);
    return ParseReal(view);
}

std::optional<std::string> VelEntity::text(int code) const
{
    const std::string* found = FirstText(values, code);
    if (found == nullptr)
        return std::nullopt;
    return *found;
}

std::optional<double> VelEntity::real(int code) const
{
    return velDxfReal(values, code);
}

resbuf* VelEntity::xData(const char* regappName) const
{
    const VelOpened<> object(id, AcDb::kForRead);
    return object ? object->xData(regappName) : nullptr;
}

const resbuf* VelEntity::xData(const char* regappName, VelRbScratch& into) const
{
    into.clear();
    const VelOpened<> object(id, AcDb::kForRead);
    return object ? object->xData(regappName, into) : nullptr;
}

namespace {

// Whether XData hold a group of the application: asked of every entity of the drawing,
// so the names are decoded only when they are not plain UTF-8 already.
bool Carries(const std::vector<vel::dxf::Tag>& xdata, std::string_view app, const vel::dxf::TextEncoding& encoding)
{
    for (const vel::dxf::Tag& tag : xdata) {
        if (tag.code != kXdRegAppName)
            continue;
        const std::string_view name = vel::dxf::TrimRight(tag.value);
        if (vel::dxf::DecodesAsIs(name, encoding) ? EqualsNoCase(name, app)
                                                  : EqualsNoCase(vel::dxf::DecodeText(name, encoding), app))
            return true;
    }
    return false;
}

// Walks the ENTITIES section one entity at a time, its storage reused: an entity is whole
// once the next one, or the end, comes; VERTEX or ATTRIB records join it until its SEQEND.
// With `app`, only the entities that carry XData of that application are decoded and
// handed on; the others are parsed into a scratch body and forgotten.
void Walk(AcDbDatabase& database, const std::function<void(const VelEntity&)>& onEntity, std::size_t* skipped,
          const char* app)
{
    std::size_t bad = 0;
    DrawingFile& file = database.file();
    ObjectBody scratch;
    VelEntity entity;
    std::size_t children = 0;
    bool pending = false;
    bool open = false;
    const auto finish = [&] {
        if (!pending)
            return;
        entity.children.resize(children);
        onEntity(entity);
        pending = false;
    };
    for (std::size_t record = 0; record < file.records().size(); ++record) {
        if (file.records()[record].section != Section::Entities)
            continue;
        const std::string_view type = file.records().Type(record);
        if (type == "SECTION" || type == "ENDSEC")
            continue;
        if (type == "SEQEND") {
            open = false;
            continue;
        }
        const ObjectBody* body = app == nullptr ? file.Body(record) : file.Peek(record, scratch);
        if (body == nullptr) {
            ++bad;
            continue;
        }
        if (type == "VERTEX" || type == "ATTRIB") {
            if (open) {
                if (children == entity.children.size())
                    entity.children.emplace_back();
                velValuesOf(*body, file.encoding(), entity.children[children++]);
            }
            continue;
        }
        finish();
        open = false;
        if (app != nullptr && !Carries(body->xdata, app, file.encoding()))
            continue;
        entity.dxfName = body->type;
        entity.handle = body->handle;
        entity.id = AcDbObjectId(&database, body->handle);
        velValuesOf(*body, file.encoding(), entity.values);
        const std::string* layer = FirstText(entity.values, 8);
        entity.layer = layer != nullptr ? *layer : "0";
        const auto space = velDxfReal(entity.values, 67);
        entity.paperSpace = space && *space == 1;
        children = 0;
        pending = true;
        open = type == "POLYLINE" || type == "INSERT";
    }
    finish();
    if (skipped != nullptr)
        *skipped = bad;
}

} // namespace

void velForEachEntity(AcDbDatabase& database, const std::function<void(const VelEntity&)>& onEntity,
                      std::size_t* skipped, const char* regappName)
{
    Walk(database, onEntity, skipped, regappName);
}

std::vector<VelEntity> velReadEntities(AcDbDatabase& database, std::size_t* skipped)
{
    std::vector<VelEntity> entities;
    velForEachEntity(
        database, [&](const VelEntity& entity) { entities.push_back(entity); }, skipped);
    return entities;
}

std::vector<VelEntity> velReadEntitiesWithXData(AcDbDatabase& database, const char* regappName, std::size_t* skipped)
{
    std::vector<VelEntity> entities;
    velForEachEntity(
        database, [&](const VelEntity& entity) { entities.push_back(entity); }, skipped,
        regappName != nullptr ? regappName : "");
    return entities;
}
