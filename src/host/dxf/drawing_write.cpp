// Writing a whole drawing: the bytes of every record that did not change copied as they
// were, changed and added objects and changed header variables written anew, binary
// drawings converted back to binary.
#include "host/dxf/drawing.hpp"

#include "host/dxf/binary.hpp"
#include "text/text.hpp"

namespace vel::dxf {

// A text drawing streams straight into the sink piece by piece. A binary one is first written
// whole as text into memory, then converted, and reaches the sink in a single call. Every failure
// carries kCannotWrite and an empty file name.
VelResult DrawingFile::Write(const Sink& sink) const
{
    const auto failed = [](std::string message) {
        return VelResult::Failed(VelStatus::kCannotWrite, {}, 0, std::move(message));
    };
    if (!binary_)
        return WriteText(sink) ? VelResult() : failed("écriture interrompue");
    std::string text;
    // The collecting sink always returns true, so this text writing cannot be stopped. On this
    // path only the conversion or the final sink call can fail.
    WriteText([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    std::string bytes;
    if (ParseError error; !TextToBinary(text, wideCodes_, bytes, error))
        return failed(FormatString("conversion en DXF binaire impossible, ligne %u : il fallait %s", error.line,
                                   error.expected.c_str()));
    if (!sink(bytes))
        return failed("écriture interrompue");
    return {};
}

// Walks the file's records in file order. Before each record it emits the records added before it,
// then the record itself: the header rebuilt when a variable changed, an object marked dirty
// rewritten, and anything else copied from the source bytes.
bool DrawingFile::WriteText(const Sink& sink) const
{
    const std::string_view buf = source_->view();
    const std::string& eol = sections_.eol();
    Writer w(buf, sink);
    const std::vector<std::string> changed = ChangedHeaderVars();
    const bool header = !changed.empty();
    const std::size_t headerRecord = sections_.header();
    // Without any record from the file there are no spans to copy around, so the leading and
    // trailing copies are skipped.
    if (sourceCount_ > 0)
        w.Raw(0, sections_[0].begin);
    // A file without a HEADER section gets a new one ahead of its first record, so that changed
    // settings still reach the output.
    if (header && headerRecord == SIZE_MAX)
        header_.Write(w, nullptr, changed, handles_.next(), eol);
    for (std::size_t i = 0; i < sourceCount_; ++i) {
        const auto ins = insertions_.find(i);
        if (ins != insertions_.end())
            for (std::size_t k : ins->second)
                WriteObject(*bodies_[k], w.Buffer(), eol);
        const RecordSpan rec = sections_.Span(i);
        if (i == headerRecord && header)
            header_.Write(w, &rec, changed, handles_.next(), eol);
        else if (bodies_[i] && bodies_[i]->dirty)
            WriteObject(*bodies_[i], w.Buffer(), eol);
        else
            w.Raw(rec.begin, rec.end);
    }
    // Whatever follows the last record in the source is copied as it was.
    if (sourceCount_ > 0)
        w.Raw(sections_.Span(sourceCount_ - 1).end, buf.size());
    return w.Finish();
}

} // namespace vel::dxf
