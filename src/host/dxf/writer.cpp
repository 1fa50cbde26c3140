// Writing a whole drawing: the bytes of every record that did not change copied as they
// were, changed and added objects and changed header variables written anew, binary
// drawings converted back to binary.
#include "host/dxf/drawing.hpp"

#include "host/dxf/binary.hpp"

namespace vel::dxf {

// Text drawings stream straight to the sink. Binary ones are first written whole as text into one
// string, then converted with wideCodes_, then given to the sink in one call, so nothing reaches
// the sink if the conversion fails.
bool DrawingFile::Write(const Sink& sink, std::string& error) const
{
    if (!binary_)
        return WriteText(sink, error);
    std::string text;
    if (!WriteText(
            [&](std::string_view piece) {
                text.append(piece);
                return true;
            },
            error))
        return false;
    std::string bytes;
    if (!TextToBinary(text, wideCodes_, bytes, error)) {
        // The converter's own reason is kept after this French prefix.
        error = "conversion en DXF binaire impossible, " + error;
        return false;
    }
    if (!sink(bytes)) {
        error = "écriture interrompue";
        return false;
    }
    return true;
}

bool DrawingFile::WriteText(const Sink& sink, std::string& error) const
{
    const std::string_view buf = source_->view();
    const std::string& eol = sections_.eol();
    Writer w(buf, sink);
    const std::vector<std::string> changed = ChangedHeaderVars();
    const bool header = !changed.empty();
    const std::size_t headerRecord = sections_.header();
    // Everything before the first record's start (for example a leading comment) is copied as it
    // stood, and only when there are records.
    if (sourceCount_ > 0)
        w.Raw(0, sections_[0].begin);
    // A drawing whose source had no header record gets its changed header variables written before
    // the first record, with no source span to patch (nullptr).
    if (header && headerRecord == SIZE_MAX)
        header_.Write(w, nullptr, changed, handles_.next(), eol);
    for (std::size_t i = 0; i < sourceCount_; ++i) {
        // Objects added before source record i are written just ahead of it, in their stored
        // order; each k indexes bodies_, not a source record.
        const auto ins = insertions_.find(i);
        if (ins != insertions_.end())
            for (std::size_t k : ins->second)
                WriteObject(*bodies_[k], w.Buffer(), eol);
        const RecordSpan rec = sections_.Span(i);
        // The header record takes precedence over a dirty body. A record that is neither header
        // nor dirty is copied byte for byte from the source buffer.
        if (i == headerRecord && header)
            header_.Write(w, &rec, changed, handles_.next(), eol);
        else if (bodies_[i] && bodies_[i]->dirty)
            WriteObject(*bodies_[i], w.Buffer(), eol);
        else
            w.Raw(rec.begin, rec.end);
    }
    // Bytes after the last record's end are copied too, so the file's tail survives unchanged.
    if (sourceCount_ > 0)
        w.Raw(sections_.Span(sourceCount_ - 1).end, buf.size());
    // Failures of the sink are reported only here, once everything has been handed to the writer.
    if (!w.Finish()) {
        error = "écriture interrompue";
        return false;
    }
    return true;
}

} // namespace vel::dxf
