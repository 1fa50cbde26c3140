// Any header variable read from the file's own text, for settings the host does not
// interpret but a module may (the drawing's units, say).
#include "host/dxf/drawing.hpp"

namespace vel::dxf {

std::optional<std::string> DrawingFile::HeaderValue(std::string_view name) const
{
    if (!source_)
        return std::nullopt;
    const std::optional<std::string_view> value = header_.FileValue(source_->view(), name);
    if (!value)
        return std::nullopt;
    return DecodeText(*value, encoding());
}

} // namespace vel::dxf
