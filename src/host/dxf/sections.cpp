// Cutting a drawing file into its records in one pass over its text, and checking the
// order of its sections and tables.
#include "host/dxf/sections.hpp"

#include <cstring>

#include "host/dxf/binary.hpp"
#include "host/dxf/xdata_check.hpp"

namespace vel::dxf {
namespace {

// Maps a section name that the caller has already trimmed to its enum value. Any name not listed,
// including a misspelt one, gives Section::Other rather than an error.
Section SectionOf(std::string_view name)
{
    if (name == "HEADER")
        return Section::Header;
    if (name == "CLASSES")
        return Section::Classes;
    if (name == "TABLES")
        return Section::Tables;
    if (name == "BLOCKS")
        return Section::Blocks;
    if (name == "ENTITIES")
        return Section::Entities;
    if (name == "OBJECTS")
        return Section::Objects;
    return Section::Other;
}

// Types every file has, numbered first.
enum : std::uint16_t { kSectionType, kEndsecType, kEofType, kDimstyleType };
// Scan registers these names first, so their numbers are 0 to 3. Their order must match the enum
// above, because records are later compared by number (for example, rec.type == kEndsecType).
constexpr std::string_view kFirstTypes[] = {"SECTION", "ENDSEC", "EOF", "DIMSTYLE"};

} // namespace

// Gives each distinct type name the next free number, which is the current size of types_. It also
// notes whether that type is a dictionary. Once types_ holds 65 536 entries, a new name is refused
// with false, and the numbers already given stay valid.
bool Sections::TypeOf(std::string_view name, std::uint16_t& type)
{
    const auto found = typeOf_.find(name);
    if (found != typeOf_.end()) {
        type = found->second;
        return true;
    }
    if (types_.size() > UINT16_MAX)
        return false;
    type = static_cast<std::uint16_t>(types_.size());
    typeOf_.emplace(name, type);
    types_.push_back({name, IsDictionaryType(name)});
    return true;
}

// A fast path for short names. Values of 1 to 16 bytes are loaded as two 64-bit words and looked
// up in a small cache of recent types. Because size - 1 wraps around when size is 0, an empty
// value skips the cache. The 16-byte check keeps both memcpy calls inside the buffer. Long values,
// values near the end of the buffer and values with trailing blanks fall back to trimming and
// TypeOf.
inline bool Sections::TypeOfValue(std::string_view value, const char* end, std::uint16_t& type)
{
    const std::size_t size = value.size();
    // Sixteen bytes can be read from the value's start, and the name has no trailing blank.
    if (size - 1 < 16 && end - value.data() >= 16 && value.back() != ' ' && value.back() != '\t') {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, value.data(), 8);
        std::memcpy(&high, value.data() + 8, 8);
        const std::uint64_t all = ~std::uint64_t{0};
        // These masks keep only the low 8*size bits, so bytes after the name are zeroed before
        // comparing. On a little-endian machine these bits are the name's own bytes. For "CIRCLE"
        // (size 6), low keeps 48 bits and high is 0.
        low &= size >= 8 ? all : ~(all << (8 * size));
        high &= size >= 16 ? all : size <= 8 ? 0 : ~(all << (8 * (size - 8)));
        // Shifting right by 58 leaves 6 bits, so the slot index runs from 0 to 63. A miss
        // overwrites the slot with the new name.
        RecentType& slot = recentTypes_[((low ^ (high * 31) ^ size) * 0x9E3779B97F4A7C15ULL) >> 58];
        if (slot.low == low && slot.high == high && slot.size == size) {
            type = slot.type;
            return true;
        }
        if (!TypeOf(value, type))
            return false;
        slot = {low, high, size, type};
        return true;
    }
    return TypeOf(TrimRight(value), type);
}

// Only the first fileRecords_ records come from the file. Each one ends where the next file record
// begins, and the last one ends at fileEnd_. Records made later by Add have no bytes and get the
// span {0, 0}.
RecordSpan Sections::Span(std::size_t record) const
{
    const Record& rec = records_[record];
    if (rec.added)
        return {0, 0, rec.line};
    return {rec.begin, record + 1 < fileRecords_ ? records_[record + 1].begin : fileEnd_, rec.line};
}

// The order matters: ReadStructure walks the tableRecords_ runs and the spans that Scan fills in.
bool Sections::Read(std::string_view text, ParseError& error)
{
    return Scan(text, error) && ReadStructure(text, error);
}

// The record is pushed first and its type number is written in place. The returned index points
// after all the file records.
std::size_t Sections::Add(const Record& record, std::string_view type)
{
    records_.push_back(record);
    // A drawing that already has every type there can be is given this one's number
    // nonetheless: its records are read as the type they show.
    if (!TypeOf(type, records_.back().type))
        records_.back().type = 0;
    return records_.size() - 1;
}

// Gives the index of the table's ENDTAB record, or SIZE_MAX when no table of that name was closed.
std::size_t Sections::TableEnd(const std::string& table) const
{
    const auto it = tableEnds_.find(table);
    return it == tableEnds_.end() ? SIZE_MAX : it->second;
}

// Gives 0 when the table was not seen.
std::uint64_t Sections::TableHandle(const std::string& table) const
{
    const auto it = tableHandles_.find(table);
    return it == tableHandles_.end() ? 0 : it->second;
}

bool Sections::Scan(std::string_view buf, ParseError& error)
{
    if (BinarySignatureOf(buf) != BinarySignature::kNone) {
        error = {1, "la signature complète du DXF binaire"};
        return false;
    }
    // A UTF-8 byte order mark is skipped.
    std::size_t start = buf.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::size_t firstNl = buf.find('\n');
    // The first newline alone decides the line ending: "\r\n" if a carriage return comes right
    // before it, otherwise "\n".
    eol_ = firstNl != std::string_view::npos && firstNl > 0 && buf[firstNl - 1] == '\r' ? "\r\n" : "\n";

    // The results are ignored because the table is still empty here, so these calls cannot fail.
    for (std::string_view name : kFirstTypes) {
        std::uint16_t type = 0;
        TypeOf(name, type);
    }
    TagReader reader(buf, start, 1);
    reader.CheckUtf8();
    const char* bufEnd = buf.data() + buf.size();
    // Both vectors are reserved at about one record per 96 bytes of text, plus 16.
    records_.reserve(buf.size() / 96 + 16);
    handles_.reserve(buf.size() / 96 + 16);
    Section section = Section::None;
    bool wantSectionName = false;
    // This starts true so that no tag is taken as a handle until a record that carries one begins.
    bool handleDone = true;
    bool isDimstyle = false;
    bool inXData = false;
    XDataChecker checker;
    Record* cur = nullptr;
    bool ended = false;
    bool refused = false;
    // Returning false stops the reader both for an error and at EOF. The refused flag tells the
    // two apart after ReadAll returns.
    const auto refuse = [&] {
        refused = true;
        return false;
    };
    // Inside a record, once its handle is read and outside its XData, only the next
    // record and XData matter: the other tags need not come.
    bool quiet = false;
    const auto onTag = [&](const Tag& t, std::size_t tagStart) __attribute__((always_inline))
    {
        if (t.code == 0) {
            // A 0 tag ends any XData left open in the previous record, so the checker must accept
            // that XData as complete.
            if (inXData) {
                if (!checker.Finish()) {
                    error = {t.line, checker.expected()};
                    return refuse();
                }
                inXData = false;
            }
            if (wantSectionName) {
                error = {t.line, "le nom de la section (code 2)"};
                return refuse();
            }
            Record rec;
            rec.begin = tagStart;
            rec.line = t.line;
            if (!TypeOfValue(t.value, bufEnd, rec.type)) {
                error = {t.line, "au plus 65 536 types d'objets différents dans un dessin"};
                return refuse();
            }
            rec.section = section;
            // SECTION, ENDSEC and EOF records look for no handle. Only other records reset
            // handleDone to false, at the branch below.
            handleDone = true;
            if (rec.type == kSectionType) {
                if (section != Section::None) {
                    error = {t.line, "0 ENDSEC avant la section suivante"};
                    return refuse();
                }
                wantSectionName = true;
            } else if (rec.type == kEndsecType) {
                if (section == Section::None) {
                    error = {t.line, "0 SECTION avant 0 ENDSEC"};
                    return refuse();
                }
                section = Section::None;
            } else if (rec.type == kEofType) {
                if (section != Section::None) {
                    error = {t.line, "0 ENDSEC avant 0 EOF"};
                    return refuse();
                }
                // EOF is recorded and reading stops. Any tags after it are never read, and refused
                // stays false.
                records_.push_back(rec);
                ended = true;
                return false;
            } else {
                if (section == Section::None) {
                    error = {t.line, "0 SECTION"};
                    return refuse();
                }
                handleDone = false;
                isDimstyle = rec.type == kDimstyleType;
            }
            records_.push_back(rec);
            // cur points into records_ and is reset on every 0 tag, before the next push_back
            // could move the vector.
            cur = &records_.back();
            const std::size_t index = records_.size() - 1;
            // tableRecords_ holds [first, last) runs of consecutive record indices that belong to
            // TABLES. For example, records 10, 11 and 12 give (10, 13). rec.section was taken
            // before ENDSEC reset the section, so the closing ENDSEC joins the run, but the
            // SECTION record does not.
            if (rec.section == Section::Tables) {
                if (tableRecords_.empty() || tableRecords_.back().second != index)
                    tableRecords_.emplace_back(index, index + 1);
                else
                    ++tableRecords_.back().second;
            } else if (rec.section == Section::Objects) {
                // Inside OBJECTS, the index of ENDSEC is noted, and the first dictionary record is
                // taken as the root dictionary.
                if (rec.type == kEndsecType)
                    objectsEnd_ = index;
                else if (rootDictionary_ == SIZE_MAX && types_[rec.type].dictionary)
                    rootDictionary_ = index;
            }
            if (types_[rec.type].dictionary)
                dictionaries_.push_back(index);
        } else if (cur == nullptr) {
            // Before the first 0 tag, only 999 comment tags are allowed.
            if (t.code != 999) {
                error = {t.line, "0 SECTION"};
                return refuse();
            }
        } else if (wantSectionName) {
            if (t.code != 2) {
                error = {t.line, "le nom de la section (code 2)"};
                return refuse();
            }
            // The section is set on the SECTION record itself. header_ is the index of that
            // record.
            section = SectionOf(TrimRight(t.value));
            cur->section = section;
            if (section == Section::Header)
                header_ = records_.size() - 1;
            wantSectionName = false;
        } else if (t.code >= 1000) {
            if (!inXData) {
                if (t.code != 1001) {
                    error = {t.line, "le code 1001 (nom d'application) avant les données étendues"};
                    return refuse();
                }
                inXData = true;
            }
            if (!checker.Feed(t)) {
                error = {t.line, checker.expected()};
                return refuse();
            }
        } else {
            // An ordinary tag after XData closes the group, and the checker must accept the group
            // as complete.
            if (inXData) {
                if (!checker.Finish()) {
                    error = {t.line, checker.expected()};
                    return refuse();
                }
                inXData = false;
            }
            // Only the first code 5 in a record becomes its handle, or code 105 in DIMSTYLE. A
            // handle that cannot be parsed, or that is zero, is refused.
            if (!handleDone && (t.code == 5 || (t.code == 105 && isDimstyle))) {
                const auto h = ParseHandle(t.value);
                if (!h || *h == 0) {
                    error = {t.line + 1, "un identifiant hexadécimal non nul"};
                    return refuse();
                }
                cur->handle = *h;
                // This notes where handles stop rising. For handles 1A, 2F and 20, the entry for
                // 20 starts a new run at position 2 of handles_. At most 65 run starts are kept.
                if (!handles_.empty() && *h < records_[handles_.back()].handle && handleRuns_.size() <= 64)
                    handleRuns_.push_back(handles_.size());
                maxHandle_ = std::max(maxHandle_, *h);
                handles_.push_back(static_cast<std::uint32_t>(records_.size() - 1));
                handleDone = true;
            }
        }
        // quiet is recomputed after every tag and read by ReadAll. It is true only inside a record
        // whose handle is known, outside XData, and when no section name is awaited.
        quiet = cur != nullptr && handleDone && !inXData && !wantSectionName;
        return true;
    };
    reader.ReadAll(onTag, quiet);
    if (refused)
        return false;
    // Malformed tag lines are reported with the reader's own line and message.
    if (reader.failed()) {
        error = {reader.errorLine(), reader.expected()};
        return false;
    }
    if (!ended) {
        error = {reader.line(), "0 EOF en fin de fichier (fichier tronqué ?)"};
        return false;
    }
    // The reader's offset just after the EOF tag bounds the last record's span. fileRecords_ fixes
    // which records came from the file before any Add.
    fileEnd_ = reader.offset();
    fileRecords_ = records_.size();
    invalidUtf8_ = reader.InvalidUtf8();
    return true;
}

bool Sections::ReadStructure(std::string_view buf, ParseError& error)
{
    // The scan noted the header and the objects' places; the tables are checked here.
    std::string table;
    // table holds the name of the open table and is empty between tables. Each run is checked on
    // its own.
    for (const auto& [first, last] : tableRecords_)
        for (std::size_t i = first; i < last; ++i) {
            const Record& rec = records_[i];
            const std::string_view type = Type(i);
            if (type == "TABLE") {
                if (!table.empty()) {
                    error = {rec.line, "0 ENDTAB avant la table suivante"};
                    return false;
                }
                const RecordSpan span = Span(i);
                // Only the TABLE record's own bytes are read, cut at its span end. The first code
                // 2 tag gives the name.
                TagReader r(buf.substr(0, span.end), span.begin, span.line);
                Tag t;
                while (r.next(t))
                    if (t.code == 2) {
                        table = std::string(TrimRight(t.value));
                        break;
                    }
                if (table.empty()) {
                    error = {rec.line, "le nom de la table (code 2)"};
                    return false;
                }
                // A repeated table name overwrites the handle and ENDTAB index noted for the
                // earlier table.
                tableHandles_[table] = rec.handle;
            } else if (type == "ENDTAB") {
                if (table.empty()) {
                    error = {rec.line, "0 TABLE avant 0 ENDTAB"};
                    return false;
                }
                tableEnds_[table] = i;
                table.clear();
            } else if (rec.type == kEndsecType) {
                if (!table.empty()) {
                    error = {rec.line, "0 ENDTAB avant la fin de la section"};
                    return false;
                }
            } else if (table.empty()) {
                error = {rec.line, "0 TABLE avant l'entrée de table"};
                return false;
            } else if (type == "LAYER") {
                layers_.push_back(i);
            } else if (type == "APPID") {
                apps_.push_back(i);
            }
        }
    return true;
}

} // namespace vel::dxf
