// Any header variable read from the file's own text, for settings the host does not
// interpret but a module may (the drawing's units, say).
#include "host/dxf/drawing.hpp"

namespace vel::dxf {

std::optional<std::string> DrawingFile::HeaderValue(std::string_view name) const
{
    const std::size_t section = sections_.header();
    if (section == SIZE_MAX || !source_)
        return std::nullopt;
    const Record& record = sections_[section];
    const std::string_view text = source_->view();
    if (record.end > text.size() || record.begin > record.end)
        return std::nullopt;
    TagReader reader(text.substr(0, record.end), record.begin, record.line);
    Tag tag;
    bool wanted = false;
    while (reader.next(tag)) {
        if (tag.code == 9) {
            wanted = TrimRight(tag.value) == name;
            continue;
        }
        if (wanted)
            return DecodeText(tag.value, encoding());
    }
    return std::nullopt;
}

} // namespace vel::dxf
