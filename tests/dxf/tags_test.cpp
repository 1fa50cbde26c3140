// Tests of the tag layer: splitting lines into pairs, handles, UTF-8 checks.
#include "host/dxf/tags.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vel::dxf {
namespace {

// One row of the table: the input, the pairs the reader must yield before it stops, and, when it
// must fail, the message it reports and the line it blames.
struct TagCase {
    const char* name;
    std::string_view input;
    std::vector<std::pair<int, std::string_view>> tags;
    const char* expected; // null when the input reads to the end
    // Only compared when expected is set; rows that read to the end leave it at 0.
    std::uint32_t errorLine;
};

TEST(TagReader, ReadsPairsAndRefusesMalformedOnes)
{
    const TagCase cases[] = {
        {"plain", "0\nSECTION\n2\nHEADER\n", {{0, "SECTION"}, {2, "HEADER"}}, nullptr, 0},
        {"leading and trailing blanks in codes", "  0\nLINE\n 10 \n1.5\n", {{0, "LINE"}, {10, "1.5"}}, nullptr, 0},
        {"CRLF", "  0\r\nLINE\r\n  8\r\n0\r\n", {{0, "LINE"}, {8, "0"}}, nullptr, 0},
        {"spaces inside values are data", "1\n  a  b  \n", {{1, "  a  b  "}}, nullptr, 0},
        {"empty value", "3\n\n1\nx\n", {{3, ""}, {1, "x"}}, nullptr, 0},
        {"last value without newline", "0\nEOF", {{0, "EOF"}}, nullptr, 0},
        {"negative code", "-1\nx\n", {{-1, "x"}}, nullptr, 0},
        {"non-numeric code", "0\nLINE\nabc\nx\n", {{0, "LINE"}}, "un code de groupe (nombre entier)", 3},
        {"code with trailing text", "8x\n0\n", {}, "un code de groupe (nombre entier)", 1},
        {"odd pair at the end",
         "0\nLINE\n8\n",
         {{0, "LINE"}},
         "une valeur après le code de groupe (fichier tronqué)",
         4},
        {"code without line end",
         "0\nLINE\n8",
         {{0, "LINE"}},
         "une valeur après le code de groupe (fichier tronqué)",
         3},
        {"overlong code", "1234567890\nx\n", {}, "un code de groupe (nombre entier)", 1},
    };
    // Each case gets a fresh reader, and the trace names the case in any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TagReader reader(c.input);
        Tag t;
        std::vector<std::pair<int, std::string_view>> got;
        // next returns false both at the end and on an error, so got holds the pairs read before
        // the error, and failed() tells the two apart.
        while (reader.next(t))
            got.push_back({t.code, t.value});
        EXPECT_EQ(got, c.tags);
        // A failure is expected exactly when a message is given.
        EXPECT_EQ(reader.failed(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_STREQ(reader.expected(), c.expected);
            EXPECT_EQ(reader.errorLine(), c.errorLine);
        }
    }
}

TEST(TagReader, CountsLinesOfEachTag)
{
    TagReader reader("0\nA\n  5\nFF\n");
    Tag t;
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t.line, 1u);
    ASSERT_TRUE(reader.next(t));
    EXPECT_EQ(t.line, 3u);
    // After the second tag the offset is past its value's newline: 2 + 2 + 4 + 3 = 11 bytes, the
    // whole input.
    EXPECT_EQ(reader.offset(), 11u);
}

TEST(Handles, ParseUpTo64BitsInEitherCase)
{
    // Handles are hexadecimal in either case with blanks around them trimmed; no value comes back
    // for an empty text, a non-hex digit, a sign, or 17 digits, which overflow 64 bits.
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"1F", 0x1F},
        {"1f", 0x1F},
        {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL},
        {" A0 ", 0xA0},
        {"10000000000000000", std::nullopt},
        {"", std::nullopt},
        {"G1", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(ParseHandle(c.text), c.value);
    }
    // FormatHandle writes upper case without leading zeros, so zero is the single digit "0".
    EXPECT_EQ(FormatHandle(0xABCDEF0123456789ULL), "ABCDEF0123456789");
    EXPECT_EQ(FormatHandle(0), "0");
}

TEST(AppendTag, RightAlignsCodesLikeOtherWriters)
{
    std::string out;
    // A code is right-aligned to three columns, while 1001 is wider and written as is; the line
    // ending given to each call ends both its code line and its value line.
    AppendTag(out, 0, "LINE", "\n");
    AppendTag(out, 1001, "APP", "\r\n");
    EXPECT_EQ(out, "  0\nLINE\n1001\r\nAPP\r\n");
}

// What reading one byte after another gives: the tags, then what stopped it.
struct Plain {
    // Tags read before the stop; expected stays empty when the text was read to its end.
    std::vector<Tag> tags;
    std::string expected;
    std::uint32_t errorLine = 0;
};

// Reference reader that the random test compares TagReader against. It starts at offset but still
// counts lines from 1. Codes may have leading spaces, a minus sign and at most nine digits, then
// spaces or tabs and one carriage return before the newline. Values keep their inner blanks and
// lose only one trailing carriage return.
Plain ReadByteByByte(std::string_view text, std::size_t offset)
{
    Plain out;
    std::uint32_t line = 1;
    std::size_t i = offset;
    // Returns a copy of out, so a failure still carries the tags read before it.
    const auto fail = [&](std::uint32_t at, const char* what) {
        out.expected = what;
        out.errorLine = at;
        return out;
    };
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const bool negative = i < text.size() && text[i] == '-';
        i += negative;
        const std::size_t digits = i;
        int code = 0;
        // The nine-digit cap stops a longer code early; its next digit then fails the newline test
        // below as a bad code.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 9)
            code = code * 10 + (text[i++] - '0');
        // No digits at all, as for "abc", an empty line or a lone "-", is a bad code on the
        // current line.
        if (i == digits)
            return fail(line, "un code de groupe (nombre entier)");
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i < text.size() && text[i] == '\r')
            ++i;
        // The text ends on the code line itself, so the value is missing there.
        if (i >= text.size())
            return fail(line, "une valeur après le code de groupe (fichier tronqué)");
        if (text[i] != '\n')
            return fail(line, "un code de groupe (nombre entier)");
        // The newline is the last byte, so there is no value line; the error is put on the
        // following line, where the value should have been.
        if (++i >= text.size())
            return fail(line + 1, "une valeur après le code de groupe (fichier tronqué)");
        // The value runs to the next newline or to the end of the text, which is how a last value
        // without a newline is still read.
        std::size_t end = text.find('\n', i);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        end = end == std::string_view::npos ? text.size() : end;
        if (end > i && text[end - 1] == '\r')
            --end;
        out.tags.push_back({negative ? -code : code, line, text.substr(i, end - i)});
        // line always names the code line, so it grows by two for each pair.
        line += 2;
        i = next;
    }
    return out;
}

// Random lines of blanks, digits, signs, returns, letters and UTF-8 (sound or not), short
// and longer than the 64 bytes the reader takes at a time; some texts long enough for
// the reading in one loop to list their line feeds several times over.
TEST(TagReader, ReadsRandomLinesAsAByteByByteReadingDoes)
{
    const char* pieces[] = {" ", "  ", "0",    "1",    "7", "10",        "1001", "-",   "\t",  "\r",
                            "x", "é",  "\xC3", "\xFF", "€", "123456789", "  0",  " 10", "330", "AcDbEntity"};
    const char* codes[] = {"  0", " 10", "330", "1001", "  5", "-5", " 7 ", "999", "1071\r", "  8\t"};
    // A fixed seed makes each round's text the same on every run, so a failure can be reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const auto randomLine = [&] {
            // About one line in four gets up to 39 pieces, long enough to cross the 64-byte
            // blocks; the rest get up to 3.
            for (int k = static_cast<int>(random() % (random() % 4 == 0 ? 40 : 4)); k > 0; --k)
                text += pieces[random() % std::size(pieces)];
        };
        // One round in a hundred builds up to 7,999 tags, and about one code line in 4,000 of them
        // is random.
        if (round % 100 == 0) {
            // Thousands of tags, their code lines sound but for a rare one.
            for (int tags = static_cast<int>(random() % 8000); tags > 0; --tags) {
                if (random() % 4000 == 0)
                    randomLine();
                else
                    text += codes[random() % std::size(codes)];
                text += '\n';
                randomLine();
                text += '\n';
            }
        }
        for (int lines = static_cast<int>(random() % 30); lines > 0; --lines) {
            randomLine();
            // One line in twenty has no newline, so its pieces run into the next line's.
            if (random() % 20 != 0)
                text += '\n';
        }
        // The offset is 0, 1 or 2, and never past the end of a short text.
        const std::size_t offset = text.empty() ? 0 : random() % std::min<std::size_t>(text.size(), 3);
        SCOPED_TRACE(testing::Message() << round << ": " << text.substr(0, 200));
        const Plain plain = ReadByteByByte(text, offset);
        TagReader reader(text, offset, 1);
        reader.CheckUtf8();
        Tag tag;
        std::size_t n = 0;
        while (reader.next(tag)) {
            // Stops the round before plain.tags is indexed beyond its size.
            ASSERT_LT(n, plain.tags.size());
            EXPECT_EQ(tag.code, plain.tags[n].code);
            EXPECT_EQ(tag.line, plain.tags[n].line);
            EXPECT_EQ(tag.value, plain.tags[n].value);
            ++n;
        }
        EXPECT_EQ(n, plain.tags.size());
        EXPECT_EQ(reader.failed(), !plain.expected.empty());
        EXPECT_EQ(reader.expected(), plain.expected);
        EXPECT_EQ(reader.errorLine(), plain.errorLine);
        // The UTF-8 result must match a scan of the whole text.
        EXPECT_EQ(reader.InvalidUtf8(), FindInvalidUtf8(text));

        // The same read in one loop, which remembers the code lines it met.
        TagReader whole(text, offset, 1);
        whole.CheckUtf8();
        n = 0;
        std::size_t start = offset;
        // The callback receives each tag and the offset of its code line, which must equal the
        // start tracked from the previous tag's value; returning false stops the loop.
        whole.ReadAll([&](const Tag& t, std::size_t at) {
            if (n >= plain.tags.size()) {
                ADD_FAILURE() << "a tag too many";
                return false;
            }
            EXPECT_EQ(at, start);
            EXPECT_EQ(t.code, plain.tags[n].code);
            EXPECT_EQ(t.value, plain.tags[n].value);
            start = static_cast<std::size_t>(t.value.data() + t.value.size() - text.data());
            // The next code line starts after the newline that ends the value, or at the end of
            // the text.
            start = text.find('\n', start) == std::string::npos ? text.size() : text.find('\n', start) + 1;
            ++n;
            return true;
        });
        EXPECT_EQ(n, plain.tags.size());
        EXPECT_EQ(whole.expected(), plain.expected);
        EXPECT_EQ(whole.errorLine(), plain.errorLine);
        EXPECT_EQ(whole.InvalidUtf8(), FindInvalidUtf8(text));

        // The same again, quiet at random: the tags passed over are those of codes 1 to 999
        // met while quiet.
        TagReader quietly(text, offset, 1);
        bool quiet = false;
        n = 0;
        quietly.ReadAll(
            [&](const Tag& t, std::size_t) {
                // The same variable is given to ReadAll and is reset after each tag, three times
                // in four. Every reference tag the callback skipped must have a code from 1 to 999
                // and fall where quiet was set.
                for (; n < plain.tags.size() && plain.tags[n].line < t.line; ++n)
                    EXPECT_TRUE(quiet && plain.tags[n].code >= 1 && plain.tags[n].code <= 999) << plain.tags[n].line;
                // The tag delivered must be the next reference tag on that line; any other is one
                // the plain reading never made.
                if (n >= plain.tags.size() || plain.tags[n].line != t.line) {
                    ADD_FAILURE() << "a tag not read byte by byte, line " << t.line;
                    return false;
                }
                EXPECT_EQ(t.code, plain.tags[n].code);
                EXPECT_EQ(t.value, plain.tags[n].value);
                ++n;
                quiet = random() % 4 != 0;
                return true;
            },
            quiet);
        // Tags after the last callback are checked the same way.
        for (; n < plain.tags.size(); ++n)
            EXPECT_TRUE(quiet && plain.tags[n].code >= 1 && plain.tags[n].code <= 999) << plain.tags[n].line;
        EXPECT_EQ(quietly.expected(), plain.expected);
        EXPECT_EQ(quietly.errorLine(), plain.errorLine);
    }
}

TEST(Utf8, FindsTheFirstInvalidByte)
{
    const struct {
        std::string_view text;
        std::size_t at;
    } cases[] = {
        {"plain ascii text, long enough for words", std::string_view::npos},
        {"é € 日本 😀", std::string_view::npos},
        {"abcdefgh\xE9t\xE9", 8},
        {"\xC3", 0},
        {"ok\xED\xA0\x80", 2},           // a surrogate
        {"ok\xC0\xAF", 2},               // overlong
        {"12345678\xF4\x90\x80\x80", 8}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // The result is the offset of the first bad byte, or npos. A lone "\xE9" before "t" is
        // reported at its own offset, as are a truncated lead byte, a surrogate, an overlong form
        // and a code point above U+10FFFF.
        EXPECT_EQ(FindInvalidUtf8(c.text), c.at);
    }
    EXPECT_EQ(LineOfOffset("a\nb\nc", 4), 3u);
}

} // namespace
} // namespace vel::dxf
