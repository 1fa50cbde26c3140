// The standard catalogue against the expected texts transcribed by hand in
// tests/data/catalogue_expected.tsv: kinds, natures, codes, units and every network's texts.
#include "schedule/catalogue.hpp"
#include "schedule/schedule_store.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace zodevi;

namespace {

// A backslash followed by n, r or t becomes the matching control character. A backslash followed
// by any other character yields that character alone, so two backslashes become one. A final lone
// backslash is kept. For example, a, backslash, t, b becomes a, tab, b.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

// One line of the expected file, minus its template number, which serves as the key in the
// multimap.
struct ExpectedRow {
    int kind = 0;
    int nature = 0;
    int index = 0;
    std::string code, unit, designation, description, category, prefix;
};

// Columns in order: template number, kind, nature, code, unit, network index, designation,
// description, category, prefix. A template has one row per network index, hence the multimap. A
// missing file yields no rows, which the size assertion then catches.
std::multimap<int, ExpectedRow> LoadExpected()
{
    std::ifstream in(std::string(VEL_TEST_DATA) + "/catalogue_expected.tsv");
    std::multimap<int, ExpectedRow> rows;
    std::string line;
    // The first line holds the column names and is skipped.
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            f.push_back(Unescape(field));
        // getline drops a final empty field, so short rows are padded to ten and missing trailing
        // texts read as empty strings.
        while (f.size() < 10)
            f.emplace_back();
        rows.emplace(std::stoi(f[0]), ExpectedRow{.kind = std::stoi(f[1]),
                                                  .nature = std::stoi(f[2]),
                                                  .index = std::stoi(f[5]),
                                                  .code = f[3],
                                                  .unit = f[4],
                                                  .designation = f[6],
                                                  .description = f[7],
                                                  .category = f[8],
                                                  .prefix = f[9]});
    }
    return rows;
}

// The arguments a code pattern is written to take.
TemplateArgs ArgsWritten(const std::string& pattern)
{
    // Any %s makes it a name pattern, whatever else it holds.
    if (pattern.find("%s") != std::string::npos)
        return TemplateArgs::Name;
    std::size_t numbers = 0;
    // Searching again from one past each hit counts every "%." once. For example, two hits give
    // BoundPair, one gives Value and none gives None.
    for (std::size_t at = pattern.find("%."); at != std::string::npos; at = pattern.find("%.", at + 1))
        ++numbers;
    return numbers == 0 ? TemplateArgs::None : numbers == 1 ? TemplateArgs::Value : TemplateArgs::BoundPair;
}

TEST(Catalogue, MatchesTheExpectedTextsEverywhere)
{
    const auto expected = LoadExpected();
    // A floor on the row count catches a missing or truncated data file before the per-template
    // checks.
    ASSERT_GT(expected.size(), 300u);
    const CZodEVIBdr bdr;
    const CZodEVIArtTemplateArray& catalogue = bdr.Catalogue();
    // The file numbers templates from 1 to 53; the array holds them from 0.
    ASSERT_EQ(catalogue.GetSize(), 53);
    for (int number = 1; number <= 53; ++number) {
        SCOPED_TRACE("template #" + std::to_string(number));
        const CZodEVIArtTemplate* t = catalogue[number - 1];
        ASSERT_NE(t, nullptr);
        const auto [first, last] = expected.equal_range(number);
        ASSERT_NE(first, last);
        // The set keeps each network index once, even if the file repeated a row.
        std::set<int> indexes;
        for (auto it = first; it != last; ++it) {
            const ExpectedRow& row = it->second;
            SCOPED_TRACE("index " + std::to_string(row.index));
            indexes.insert(row.index);
            EXPECT_EQ(t->kind, row.kind);
            EXPECT_EQ(t->nature, row.nature);
            EXPECT_EQ(t->codePattern, row.code);
            EXPECT_EQ(t->unit, row.unit);
            const CZodEVIArtParam* texts = t->TextsOf(row.index);
            ASSERT_NE(texts, nullptr);
            EXPECT_EQ(texts->designation, row.designation);
            EXPECT_EQ(texts->description, row.description);
            EXPECT_EQ(texts->categoryPattern, row.category);
            EXPECT_EQ(texts->numberingPrefix, row.prefix);
        }
        // Indexes without an expected row have no text: the template skips that network.
        EXPECT_EQ(t->TextCount(), indexes.size());
        // What the updates read of a kind is what each of its templates holds.
        const auto kind = static_cast<TemplateKind>(t->kind);
        // Each template's pattern and argument count must agree with what the kind alone gives, so
        // the two must hold the same code pattern.
        EXPECT_EQ(CodePatternOfKind(kind), t->codePattern);
        EXPECT_EQ(ArgsOfKind(kind), ArgsWritten(t->codePattern));
    }
}

} // namespace
