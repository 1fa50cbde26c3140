// Reading the HEADER section's variables (those of the header table by the table's walk)
// and writing the section back with only the changed ones written anew.
#include "host/dxf/header.hpp"

#include <algorithm>
#include <type_traits>

#include "text/text.hpp"

namespace vel::dxf {

// Each 9 tag opens a variable whose byte span runs to the next 9 tag, or to the section's end for
// the last one. Only the first value tag after the name is interpreted; later tags stay in the
// span unread. The encoding is settled only after the whole walk, so $DWGCODEPAGE may come after
// the texts it governs.
bool Header::Read(std::string_view buf, const RecordSpan* section, ParseError& error)
{
    std::string_view codepage;
    if (section != nullptr) {
        const RecordSpan& rec = *section;
        // The reader is cut at the section's end, so the walk stops there instead of running on
        // into later sections.
        TagReader r(buf.substr(0, rec.end), rec.begin, rec.line);
        Tag t;
        r.next(t); // 0 SECTION
        r.next(t); // 2 HEADER
        std::string_view name;
        bool valueSeen = true;
        auto bad = [&](const char* expected) {
            error = {t.line + 1, FormatString("%s pour %.*s", expected, static_cast<int>(name.size()), name.data())};
            return false;
        };
        // One reading per type of setting; a flag is set by any non-zero integer, as other
        // readers take it.
        auto read = [&](const VelHeaderVar& var, auto& field) {
            using Field = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, std::string>) {
                field = std::string(t.value); // decoded below, once the code page is known
            } else if constexpr (std::is_same_v<Field, double>) {
                const auto v = ParseReal(t.value);
                if (!v)
                    return bad("un nombre réel");
                field = *v;
            } else {
                const auto v = ParseInt(t.value);
                // A bool accepts any integer, so 2 or -1 set the flag. Other integer fields must
                // lie within [var.min, var.max]; with a range of 0 to 256, for example, 300 is
                // refused.
                if (!v || (!std::is_same_v<Field, bool> && (*v < var.min || *v > var.max)))
                    return bad("un entier");
                field = static_cast<Field>(*v);
            }
            return true;
        };
        // Offsets are taken before each tag, so a variable's span begins at its own 9 tag and ends
        // exactly where the next one begins.
        std::size_t tagStart = r.offset();
        while (r.next(t)) {
            if (t.code == 9) {
                // Closes the previous variable's span at this 9 tag. The new one provisionally
                // runs to the section's end until another 9 tag closes it.
                if (!vars_.empty())
                    vars_.back().end = tagStart;
                name = TrimRight(t.value);
                // The stored name is a view into `buf`, so the bytes read must outlive this Header
                // for FileValue and Write to use it.
                vars_.push_back({name, tagStart, rec.end});
                valueSeen = false;
            } else if (vars_.empty()) {
                error = {t.line, "le code 9 (nom de variable d'en-tête)"};
                return false;
            } else if (!valueSeen) {
                valueSeen = true;
                bool ok = true;
                if (name == "$ACADVER")
                    acadver_ = std::string(TrimRight(t.value));
                else if (name == "$DWGCODEPAGE")
                    codepage = TrimRight(t.value);
                else if (name == "$HANDSEED") {
                    const auto h = ParseHandle(t.value);
                    if (!h)
                        return bad("un identifiant hexadécimal");
                    handseed_ = *h;
                } else {
                    // Visits every table variable with its field. Only the one whose name matches
                    // is read, and `ok` keeps the first failure.
                    velWalkHeaderVars(
                        [&](const VelHeaderVar& var, auto& field) {
                            if (ok && name == var.name)
                                ok = read(var, field);
                        },
                        settings_);
                }
                if (!ok)
                    return false;
            }
            tagStart = r.offset();
        }
        if (r.failed()) {
            error = {r.errorLine(), r.expected()};
            return false;
        }
    }
    // Without a section, acadver_ stays "AC1009" and the code page is empty.
    encoding_ = TextEncoding::For(acadver_, codepage);
    // The current layer is the only setting decoded here; Value encodes string settings back when
    // it writes them.
    settings_.clayer = DecodeText(settings_.clayer, encoding_);
    // A snapshot of the values as read. Changed compares the live settings against it.
    fileSettings_ = settings_;
    return true;
}

std::optional<std::string_view> Header::FileValue(std::string_view text, std::string_view name) const
{
    // Only variables whose span fits inside `text` are looked at. The second next() call reaches
    // the first tag after the 9 tag.
    for (const HeaderVar& var : vars_) {
        if (var.name != name || var.end > text.size())
            continue;
        TagReader reader(text.substr(0, var.end), var.begin);
        Tag tag;
        if (reader.next(tag) && reader.next(tag))
            return TrimRight(tag.value);
    }
    return std::nullopt;
}

bool Header::HasSeed() const
{
    return std::any_of(vars_.begin(), vars_.end(), [](const HeaderVar& v) { return v.name == "$HANDSEED"; });
}

// Compares every field of the live settings with the snapshot taken by Read. A variable changed
// and then set back to its read value is not listed.
std::vector<std::string> Header::Changed() const
{
    std::vector<std::string> changed;
    velWalkHeaderVars(
        [&](const VelHeaderVar& var, const auto& now, const auto& read) {
            if (now != read)
                changed.push_back(var.name);
        },
        settings_, fileSettings_);
    return changed;
}

// $HANDSEED becomes a 5 tag holding `seed`, and a table variable is written with its own group
// code. A name that matches neither gives an empty string.
std::string Header::Value(std::string_view name, std::uint64_t seed, const std::string& eol) const
{
    std::string out;
    if (name == "$HANDSEED")
        AppendTag(out, 5, FormatHandle(seed), eol);
    velWalkHeaderVars(
        [&](const VelHeaderVar& var, const auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            if (name != var.name)
                return;
            if constexpr (std::is_same_v<Field, std::string>)
                AppendTag(out, var.code, EncodeText(field, encoding_), eol);
            else if constexpr (std::is_same_v<Field, double>)
                AppendTag(out, var.code, FormatRealShortest(field), eol);
            else
                AppendTag(out, var.code, std::to_string(static_cast<int>(field)), eol);
        },
        settings_);
    return out;
}

// The bytes from the section's start to its first variable are kept. Each unchanged variable's
// span is copied, and a changed one is rewritten where it stood. Changed variables the file lacked
// follow the last span.
void Header::Write(Writer& w, const RecordSpan* section, const std::vector<std::string>& changed, std::uint64_t seed,
                   const std::string& eol) const
{
    std::vector<bool> written(changed.size(), false);
    // Index of a name in `changed`, found by a linear search; -1 when the variable did not change.
    auto slot = [&](std::string_view name) -> int {
        for (std::size_t k = 0; k < changed.size(); ++k)
            if (changed[k] == name)
                return static_cast<int>(k);
        return -1;
    };
    auto newVar = [&](const std::string& name) {
        std::string& out = w.Buffer();
        AppendTag(out, 9, name, eol);
        out += Value(name, seed, eol);
    };
    if (section == nullptr) {
        // A file without header gets one, so that the settings are kept.
        std::string& out = w.Buffer();
        AppendTag(out, 0, "SECTION", eol);
        AppendTag(out, 2, "HEADER", eol);
        for (const auto& name : changed)
            newVar(name);
        AppendTag(w.Buffer(), 0, "ENDSEC", eol);
        return;
    }
    const RecordSpan& rec = *section;
    const std::uint64_t varsBegin = vars_.empty() ? rec.end : vars_.front().begin;
    w.Raw(rec.begin, varsBegin);
    for (const auto& v : vars_) {
        const int k = slot(v.name);
        if (k < 0) {
            w.Raw(v.begin, v.end);
            continue;
        }
        written[static_cast<std::size_t>(k)] = true;
        newVar(changed[static_cast<std::size_t>(k)]);
    }
    // Changed variables the file did not have are written after the last variable's span, before
    // the bytes that close the section.
    for (std::size_t k = 0; k < changed.size(); ++k)
        if (!written[k])
            newVar(changed[k]);
    // Copies from the end of the last variable to the section's end.
    w.Raw(vars_.empty() ? rec.end : vars_.back().end, rec.end);
}

} // namespace vel::dxf
