// The section structure of a drawing file: the file cut into its records (every 0-tag
// object, in file order), with the places of what the host needs: the header, the tables
// and their layers and applications, the named-object dictionary, the end of OBJECTS.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/dxf/objects.hpp"

namespace vel::dxf {

enum class Section : std::uint8_t { None, Header, Classes, Tables, Blocks, Entities, Objects, Other };

// One 0-tag record of the file, or one the host added; small, as a drawing has hundreds
// of thousands: its bytes end where the next record's begin, and its type is a number.
struct Record {
    std::uint64_t begin = 0; // 0 for a record the host added
    std::uint64_t handle = 0;
    std::uint32_t line = 0;
    std::uint16_t type = 0; // see Sections::Type
    Section section = Section::None;
    bool added = false;
};

static_assert(sizeof(Record) <= 24, "a record stays small");

// Where a record's bytes lie.
struct RecordSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint32_t line = 0;
};

class Sections {
public:
    // Cuts the text into records, checking the XData of each and that the text is UTF-8
    // as it goes, then the order of sections and tables. False with where and what was
    // expected otherwise; the first byte that is not UTF-8 is left to the caller, who
    // knows whether the drawing must be (InvalidUtf8, npos for none).
    bool Read(std::string_view text, ParseError& error);
    std::size_t InvalidUtf8() const { return invalidUtf8_; }

    std::size_t size() const { return records_.size(); }
    const Record& operator[](std::size_t record) const { return records_[record]; }
    // A record's type ("LINE", "DICTIONARY"...), and whether it is a dictionary.
    std::string_view Type(std::size_t record) const { return types_[records_[record].type].name; }
    bool IsDictionary(std::size_t record) const { return types_[records_[record].type].dictionary; }
    // A record's bytes in the file (none for one the host added).
    RecordSpan Span(std::size_t record) const;
    // Adds a record after the file's ones, of the given type; answers its index.
    std::size_t Add(const Record& record, std::string_view type);
    // The file's records that have a handle, in file order, where their handles stop
    // rising (up to 64 places) and the highest: taken once.
    struct FileHandles {
        std::vector<std::uint32_t> records;
        std::vector<std::size_t> falls;
        std::uint64_t highest = 0;
    };
    FileHandles TakeHandles() { return {std::move(handles_), std::move(handleRuns_), maxHandle_}; }

    // Line ending of the file ("\n" or "\r\n").
    const std::string& eol() const { return eol_; }
    // The HEADER section's SECTION record, the first dictionary of OBJECTS and the ENDSEC
    // of OBJECTS; SIZE_MAX when the file has none.
    std::size_t header() const { return header_; }
    std::size_t rootDictionary() const { return rootDictionary_; }
    std::size_t objectsEnd() const { return objectsEnd_; }
    // ENDTAB record and TABLE handle of a table; SIZE_MAX and 0 when absent.
    std::size_t TableEnd(const std::string& table) const;
    std::uint64_t TableHandle(const std::string& table) const;
    // The file's dictionaries, in file order.
    const std::vector<std::size_t>& dictionaries() const { return dictionaries_; }
    // Records of the layer and application tables, added ones included.
    const std::vector<std::size_t>& layers() const { return layers_; }
    const std::vector<std::size_t>& apps() const { return apps_; }
    void AddLayer(std::size_t record) { layers_.push_back(record); }
    void AddApp(std::size_t record) { apps_.push_back(record); }

private:
    bool Scan(std::string_view text, ParseError& error);
    bool ReadStructure(std::string_view text, ParseError& error);
    // The number of a type name, given on first sight; false when there are too many.
    bool TypeOf(std::string_view name, std::uint16_t& type);
    // The same for the value of a 0-tag, trailing blanks dropped, found first among the
    // last types met; `end` is the end of the text it lies in.
    bool TypeOfValue(std::string_view value, const char* end, std::uint16_t& type);

    struct TypeName {
        std::string_view name;
        bool dictionary;
    };
    std::vector<TypeName> types_;
    std::unordered_map<std::string_view, std::uint16_t> typeOf_;
    // The last types met, their names (up to 16 bytes) as two words: a file repeats a
    // handful of types.
    struct RecentType {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::uint64_t size = 0;
        std::uint16_t type = 0;
    };
    std::array<RecentType, 64> recentTypes_{};
    std::vector<Record> records_;
    std::size_t fileRecords_ = 0;
    std::uint64_t fileEnd_ = 0; // end of the file's last record (EOF)
    std::vector<std::uint32_t> handles_;
    std::vector<std::size_t> handleRuns_;
    std::uint64_t maxHandle_ = 0;
    // The TABLES sections' records, as ranges, for the check of the tables.
    std::vector<std::pair<std::size_t, std::size_t>> tableRecords_;
    std::size_t invalidUtf8_ = std::string_view::npos;
    std::string eol_ = "\n";
    std::size_t header_ = SIZE_MAX;
    std::size_t rootDictionary_ = SIZE_MAX;
    std::size_t objectsEnd_ = SIZE_MAX;
    std::map<std::string, std::size_t> tableEnds_;
    std::map<std::string, std::uint64_t> tableHandles_;
    std::vector<std::size_t> dictionaries_;
    std::vector<std::size_t> layers_;
    std::vector<std::size_t> apps_;
};

} // namespace vel::dxf
