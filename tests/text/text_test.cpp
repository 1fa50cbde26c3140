// Locale-free formatting, case folding, sorting and joining.
#include "text/text.hpp"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A negative decimals count asks for the general form, so 1500000 with -1 gives "1.5e+06", while 0
// or more decimals give fixed notation. 0.0125 is stored a little above its halfway point, so
// three decimals round it up to "0.013".
TEST(FormatReal, DecimalsAndGeneralForm)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {2.71828, 2, "2.72"},     {0.5, -1, "0.5"}, {1.3, 2, "1.30"},   {0.0125, 3, "0.013"},
        {1500000, -1, "1.5e+06"}, {-3.0, 0, "-3"},  {12.5, 2, "12.50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatReal(c.value, c.decimals), c.expected);
    }
}

// snprintf is the reference here, so FormatReal must match it byte for byte for every value and
// decimals count. 2.675 and 1.005 are stored just below their halfway points, so two decimals give
// "2.67" and "1.00". 0.125 is exact, so it makes a true tie. The reference follows the process
// locale, which is "C" at program start.
TEST(FormatReal, WritesWhatPrintfWrites)
{
    // Halfway cases, signs, extremes, then random bit patterns and ordinary amounts.
    std::vector<double> values = {0.125,
                                  2.675,
                                  1.005,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -0.0,
                                  0.0,
                                  1e-320,
                                  5e-324,
                                  1e300,
                                  123456789.125,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::nan("")};
    // A fixed seed gives the same 3000 rounds on every run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        // Copying 64 random bits into a double makes the list reach subnormals, NaNs and huge
        // exponents as well as ordinary magnitudes.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // random() % 10000000 / 1000.0 gives amounts from 0 to 9999.999 with three decimals; for
        // example 1234567 becomes 1234.567. Odd i keeps the sign and even i negates it.
        values.push_back(static_cast<double>(random() % 10000000) / 1000.0 * (i % 2 ? 1 : -1));
    }
    for (double value : values)
        for (int decimals : {-1, 0, 1, 2, 3, 6, 17, 350}) {
            char expected[1024];
            if (decimals < 0)
                std::snprintf(expected, sizeof expected, "%g", value);
            else
                std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            // ASSERT ends the test at the first mismatch, and the streamed count tells which
            // decimals setting failed.
            ASSERT_EQ(FormatReal(value, decimals), expected) << decimals;
        }
}

// Comparing two sort keys byte by byte must give the same order as CompareNoCase on the texts, so
// sorting by key agrees with sorting by CompareNoCase.
TEST(NoCaseSortKey, OrdersAsCompareNoCase)
{
    // Letters in both cases, accents, invalid bytes (after every character) and prefixes.
    const char* pieces[] = {"a", "A", "é", "É", "z", "œ", "Œ", "\xFF", "\xC3", "\x80", "€", "😀", " ", "0"};
    std::mt19937 random(3);
    // Each text joins 0 to 4 random pieces, so empty texts, equal texts and texts that are
    // prefixes of one another all come up.
    const auto text = [&] {
        std::string t;
        for (int n = static_cast<int>(random() % 5); n > 0; --n)
            t += pieces[random() % std::size(pieces)];
        return t;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string a = text(), b = text();
        const int byKey = NoCaseSortKey(a).compare(NoCaseSortKey(b));
        // std::string::compare promises only a sign, so its result is reduced to -1, 0 or 1.
        // CompareNoCase is compared as it is, so it must itself return exactly one of those three
        // values.
        ASSERT_EQ((byKey > 0) - (byKey < 0), CompareNoCase(a, b)) << a << " / " << b;
    }
}

// The 10000-character argument plus "[", "]-" and "007" make 10006 characters; %03d pads 7 to
// three digits.
TEST(FormatString, GrowsBeyondAnyFixedBuffer)
{
    const std::string big(10000, 'x');
    const std::string out = FormatString("[%s]-%03d", big.c_str(), 7);
    EXPECT_EQ(out.size(), big.size() + 6);
    EXPECT_EQ(out.substr(out.size() - 5), "]-007");
    // A '%' inside an argument is copied as text; only the pattern is read for conversions.
    EXPECT_EQ(FormatString("%s", "50 % de remise"), "50 % de remise");
}

// Several locale names are tried because their spelling differs between systems. When none is
// installed, the test is skipped, since the check needs a locale whose decimal separator is a
// comma.
TEST(FormatString, NeverFollowsTheProcessLocale)
{
    const char* names[] = {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8"};
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_ALL, n)) != nullptr)
            break;
    if (set == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    // Under such a locale, a locale-following %.2f would write "1,30". The expected texts keep the
    // point, and ParseReal accepts only the point.
    EXPECT_EQ(FormatString("RSX_VOL_%.2f_%.2f", 1.3, 2.0), "RSX_VOL_1.30_2.00");
    EXPECT_EQ(FormatReal(0.5, -1), "0.5");
    EXPECT_EQ(ParseReal("12.5"), 12.5);
    EXPECT_FALSE(ParseReal("12,5").has_value());
    // Setting the locale back to "C" keeps later tests independent of this one. EXPECT failures do
    // not return early, so this line runs whenever the locale was changed.
    std::setlocale(LC_ALL, "C");
}

// FormatRealShortest must write the fewest digits that ParseReal reads back as exactly the same
// double. So 0.1 stays "0.1", and 1500000 stays "1500000" where the general form of FormatReal
// gives "1.5e+06".
TEST(FormatRealShortest, ReadsBackEqual)
{
    const double values[] = {12345.67, 1500000, 0.1, 19.6, 1e-300, 123456789.125, std::numeric_limits<double>::max(),
                             -0.0};
    for (double v : values) {
        const std::string t = FormatRealShortest(v);
        SCOPED_TRACE(t);
        // The ASSERT comes before the dereference, so a failed parse never reaches an empty
        // optional.
        ASSERT_TRUE(ParseReal(t).has_value());
        EXPECT_EQ(*ParseReal(t), v);
    }
    EXPECT_EQ(FormatRealShortest(19.6), "19.6");
    EXPECT_EQ(FormatRealShortest(12345.67), "12345.67");
    EXPECT_EQ(FormatRealShortest(1500000), "1500000");
}

// Blanks around the number and a leading '+' are accepted. Any text left over, such as the second
// point of "1.2.3" or the x of "4x", rejects the whole input. The 23-digit value exceeds any
// 64-bit integer, so ParseInt gives no value rather than a wrapped number.
TEST(ParseNumbers, RejectsPartialAndAcceptsBlanks)
{
    EXPECT_EQ(ParseReal(" 1.25 "), 1.25);
    EXPECT_EQ(ParseReal("+3"), 3.0);
    EXPECT_FALSE(ParseReal("1.2.3"));
    EXPECT_FALSE(ParseReal(""));
    EXPECT_FALSE(ParseReal("abc"));
    EXPECT_EQ(ParseInt("-42"), -42);
    EXPECT_FALSE(ParseInt("4x"));
    EXPECT_FALSE(ParseInt("99999999999999999999999"));
}

// ASCII letters and the accented Latin letters listed, including œ/Œ, Š and Ÿ/ÿ, compare alike in
// either case. A longer text follows its own prefix, as "abc" does "ab".
TEST(CompareNoCase, FoldsLatinLettersOfTheWesternCodePage)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"gc-001", "GC-001", 0}, {"Réseau", "RÉSEAU", 0},
        {"cœur", "CŒUR", 0},     {"Ÿvon", "ÿVON", 0},
        {"Šárka", "ŠÁRKA", 0},   {"ça", "ÇA", 0},
        {"a", "B", -1},          {"B", "a", 1},
        {"abc", "ab", 1},        {"", "", 0},
        {"é", "f", 1},       // accented letters sort after ASCII
        {"\xff", "z", 1},    // an invalid byte is itself, after every character
        {"\xc3", "\xc3", 0}, // truncated sequence still equals itself
        {"×", "÷", -1},      // the multiplication sign has no case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int r = CompareNoCase(c.a, c.b);
        // Only the sign of CompareNoCase is checked here. FoldCase must make two texts equal
        // exactly when they compare equal, so folding and comparing agree on equality.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ(FoldCase(c.a) == FoldCase(c.b), c.sign == 0);
    }
}

// FirstChars counts code points, not bytes: "Ré" is three bytes, and asking for 2 of the
// one-character "É" returns it whole. Each invalid byte counts as one character, so the two bytes
// of "\xff\xfe" count 2.
TEST(FirstChars, CountsCodePoints)
{
    EXPECT_EQ(FirstChars("Réseau X", 2), "Ré");
    EXPECT_EQ(FirstChars("É", 2), "É");
    EXPECT_EQ(FirstChars("", 2), "");
    EXPECT_EQ(CharCount("Réseau"), 6u);
    EXPECT_EQ(CharCount("\xff\xfe"), 2u);
}

// In these cases each byte of a rejected sequence becomes its own U+FFFD, so the three-byte
// surrogate gives three and the two-byte overlong form gives two. Valid text, including the euro
// sign, decodes unchanged.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters)
{
    struct Case {
        const char* text;
        std::u32string points;
    };
    const Case cases[] = {
        {"Décharger €", U"Décharger €"},
        {"\xe9t\xe9", U"\uFFFDt\uFFFD"},         // Latin-1
        {"a\xc3", U"a\uFFFD"},                   // cut in the middle of a character
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {"\xc0\xaf", U"\uFFFD\uFFFD"},           // an overlong "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeUtf8(c.text), c.points);
    }
    EXPECT_EQ(EncodeUtf8(U"Métré \U0001F600"), "Métré \xf0\x9f\x98\x80");
    // EncodeUtf8 writes the three-byte replacement character for values it cannot encode. 0xD800
    // is a surrogate, and 0x110000 lies one past the last code point, U+10FFFF.
    EXPECT_EQ(EncodeUtf8(std::u32string{0xD800, 0x110000}), "\xef\xbf\xbd\xef\xbf\xbd");
}

// What a drawing or a schedule holds cannot drive the terminal it is printed on.
TEST(PrintableText, ControlCharactersGo)
{
    // Case holds std::string rather than const char*, so the NUL case, built with an explicit
    // length of 7, keeps the bytes after its NUL.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Only the control characters go, not the sequences they begin, so after ESC and BEL are
    // removed, "]0;" and "[2J" remain as text. Tab and line feed stay. Carriage return, DEL,
    // backspace and NUL go. The C1 control is removed both as two UTF-8 bytes and as a lone byte,
    // while a lone invalid byte that is not a control is kept.
    const Case cases[] = {
        {"Regard 40x40\tD400\n", "Regard 40x40\tD400\n"},
        {"\x1b]0;piégé\x07"
         "Devis",
         "]0;piégéDevis"},
        {"\x1b[2J\x1b[HEffacé", "[2J[HEffacé"},
        {"Ligne 1\r\nLigne 2\x7f\b", "Ligne 1\nLigne 2"},
        {"CSI sur 8 bits : \xc2\x9b"
         "31m, \x9b"
         "31m",
         "CSI sur 8 bits : 31m, 31m"},
        {"Latin-1 « \xe9 » et €", "Latin-1 « \xe9 » et €"},
        {std::string("nul\0fin", 7), "nulfin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PrintableText(c.text), c.expected);
    }
}

// With false the order is plain byte order: uppercase ASCII before lowercase, and the multibyte
// "é" last. With true, texts that fold alike keep their input order, so "a" stays before "A" and
// "B" before "b", and "É" before "é", as they came in.
TEST(SortStrings, StableWithOrWithoutCase)
{
    std::vector<std::string> v{"a", "B", "é", "A", "b"};
    SortStrings(v, false);
    EXPECT_EQ(v, (std::vector<std::string>{"A", "B", "a", "b", "é"}));
    v = {"a", "B", "É", "A", "b", "é"};
    SortStrings(v, true);
    EXPECT_EQ(v, (std::vector<std::string>{"a", "A", "B", "b", "É", "é"}));
}

// Byte order as std::string compares, on names sharing long prefixes, holding zero and
// high bytes, empty or shorter than a word.
TEST(SortStrings, ByteOrderAgreesWithAPlainSortOfRandomNames)
{
    // A fixed seed makes the 200 rounds of random names repeat exactly.
    std::mt19937 random(77);
    // The explicit length of 9 keeps the '\0' in letters. The two bytes of "é" are separate
    // entries, so a name can hold either byte alone.
    const std::string letters("aAz\0\xc3\xa9 -9", 9);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> names(random() % 60);
        for (std::string& name : names) {
            // Half the names start with a shared prefix and the rest start empty. Then 0 to 11
            // random letters follow, so long common prefixes and very short names both occur.
            name = random() % 2 == 0 ? "Projet réseau EP " : "";
            for (int k = static_cast<int>(random() % 12); k > 0; --k)
                name += letters[random() % letters.size()];
        }
        std::vector<std::string> expected = names;
        // std::stable_sort with std::string's own less-than is the reference order.
        std::stable_sort(expected.begin(), expected.end());
        SortStrings(names, false);
        // The streamed round number tells which of the 200 random lists failed.
        ASSERT_EQ(names, expected) << round;
    }
}

// The separator goes only between items, so there is none for an empty list or for a single item.
TEST(JoinStrings, Separators)
{
    EXPECT_EQ(JoinStrings({}, ", "), "");
    EXPECT_EQ(JoinStrings({"seul"}, ", "), "seul");
    EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
}

// ReadPatternConversion reads one printf-style conversion at the given offset and reports its
// length, letter, width and precision. A length of 0 in the table means it returns no value. A
// width takes at most three digits and a precision at most two. %n and the l modifier are refused,
// and a pattern that ends inside a conversion is no conversion.
TEST(ReadPatternConversion, ReadsWhatFormatPatternFills)
{
    struct Case {
        const char* pattern;
        std::size_t length; // 0: no conversion, the '%' is text
        char conversion;
        int width;
        bool widthFromArg;
        int precision; // -1: none
        bool precisionFromArg;
    };
    // In "%-08.3e", '-' and '0' are flags, so the width is 8 and the conversion spans 7
    // characters. "%.f" has a precision of 0, and a width of -1 means none was written.
    const Case cases[] = {
        {"%s", 2, 's', -1, false, -1, false},
        {"%.2f_", 4, 'f', -1, false, 2, false},
        {"%.f", 3, 'f', -1, false, 0, false},
        {"%-08.3e", 7, 'e', 8, false, 3, false},
        {"%*d", 3, 'd', -1, true, -1, false},
        {"%-*.*s", 6, 's', -1, true, 0, true},
        {"%123x", 5, 'x', 123, false, -1, false},
        {"%1234d", 0}, // a fourth width digit is no conversion
        {"%.123f", 0}, // nor a third precision digit
        {"%**d", 0},
        {"%n", 0},
        {"%ls", 0},
        {"%", 0},
        {"%5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto found = ReadPatternConversion(c.pattern, 0);
        ASSERT_EQ(found.has_value(), c.length != 0);
        if (!found)
            continue;
        EXPECT_EQ(found->length, c.length);
        EXPECT_EQ(found->conversion, c.conversion);
        EXPECT_EQ(found->width, c.width);
        EXPECT_EQ(found->widthFromArg, c.widthFromArg);
        EXPECT_EQ(found->hasPrecision, c.precision >= 0);
        // A precision taken from an argument has no value of its own yet, so only a written
        // precision is compared.
        if (c.precision >= 0 && !c.precisionFromArg) {
            EXPECT_EQ(found->precision, c.precision);
        }
        EXPECT_EQ(found->precisionFromArg, c.precisionFromArg);
    }
}

// Each conversion takes the next PatternArg. A missing argument writes 0 for numbers ("%.2f" gives
// "0.00") and nothing for strings, and extra arguments are ignored. Refused conversions (%n, %p,
// %ls, a lone '%') stay as text, while "%%" becomes '%'. A string given to %.3f is written as it
// is, and a real given to %d is truncated, so 2.9 gives "2".
TEST(FormatPattern, FillsOnlyWhatItIsGiven)
{
    struct Case {
        const char* pattern;
        std::vector<PatternArg> args;
        const char* expected;
    };
    // In "%s : %-*.*s  %s", width 6 and precision 6 left-justify "Glob" to "Glob  ". With the
    // pattern's own two spaces, that puts four spaces before "loc".
    const Case cases[] = {
        {"RSX_VOL_%.2f_%.2f", {1.3, 2.0}, "RSX_VOL_1.30_2.00"},
        {"Longueur 2D %.2f m <= H <= %.2f m", {1.3}, "Longueur 2D 1.30 m <= H <= 0.00 m"},
        {"RSX_TUY_LIN_3D_%s", {"PVC 200 %n %s"}, "RSX_TUY_LIN_3D_PVC 200 %n %s"},
        {"%s\\\\Canalisation EP", {"EU \"1\""}, "EU \"1\"\\\\Canalisation EP"},
        {"Fourreau (peigne)", {"ignored"}, "Fourreau (peigne)"},
        {"%s-%03d", {"GC", 7}, "GC-007"},
        {"100%% %n %p %ls %", {}, "100% %n %p %ls %"},
        {"%s : %-*.*s  %s", {"M", 6, 6, "Glob", "loc"}, "M : Glob    loc"},
        {"[%*d]", {100000, 7}, nullptr},
        {"%.3f m", {std::string("0.125")}, "0.125 m"},
        {"%d", {2.9}, "2"},
        {"%s", {0.1}, "0.1"},
        {"%s et %s", {}, " et "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A width taken from the data, here 100000, is capped, so "[%*d]" comes out 1001
        // characters long with its brackets rather than 100002.
        if (c.expected == nullptr) // a width from the data is bounded
            EXPECT_EQ(FormatPattern(c.pattern, c.args).size(), 1001u);
        else
            EXPECT_EQ(FormatPattern(c.pattern, c.args), c.expected);
    }
}

} // namespace
