// Tests of the codes inside drawing texts: what a TEXT's %% specials and an MTEXT's
// formatting leave as characters, and the look they give runs.
#include "host/plan/text_codes.hpp"

#include <gtest/gtest.h>

using vel::plan::ParseMText;
using vel::plan::TextSpecials;

namespace {

// The paragraphs' characters, joined by "|".
std::string Plain(const std::vector<vel::plan::TextParagraph>& paragraphs)
{
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            out += "|";
        for (const vel::plan::TextRun& run : paragraphs[i])
            out += run.text;
    }
    return out;
}

} // namespace

TEST(TextCodes, SpecialsOfTexts)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"%%c200", "⌀200"}, {"45%%d", "45°"}, {"%%p0.05", "±0.05"}, {"100%%%", "100%"}, {"%%uNote%%u", "Note"},
        {"%%065B", "AB"},   {"%%", "%%"},     {"5%", "5%"},         {"%%x", "%%x"},     {"Réseau %%C", "Réseau ⌀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextSpecials(c.text), c.shown);
    }
}

TEST(TextCodes, FormattingOfMultilineTexts)
{
    const struct {
        const char* content;
        const char* shown;
    } cases[] = {
        {"Une\\Pdeux", "Une|deux"},
        {"{\\H2x;Grand} petit", "Grand petit"},
        {"\\fArial|b1|i0|c0|p34;Gras", "Gras"},
        {"1\\S1/2; m", "11/2 m"},
        {"\\S3^4;", "3/4"},
        {"a\\~b", "a\u00A0b"},
        {"\\\\ \\{ \\}", "\\ { }"},
        {"\\A1;\\Q15;\\W0.8;\\T1.1;\\pxi-3;Texte", "Texte"},
        {"\\LSouligné\\l et \\Obarré\\o", "Souligné et barré"},
        {"{{{sans fin", "sans fin"},
        {"fin\\", "fin\\"},
        {"\\H", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Plain(ParseMText(c.content, 2)), c.shown);
    }
    // Heights relative and absolute, colours by index and by value (written blue first),
    // bold and italic from the font.
    const auto runs = ParseMText("{\\H2x;A}{\\H4.5;B}{\\C1;C}{\\c16711680;D}{\\fX|b1|i1;E}F", 1.5);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 6u);
    EXPECT_EQ(runs[0][0].height, 2);
    EXPECT_EQ(runs[0][1].height, 3);
    EXPECT_EQ(runs[0][2].rgb, 0xFF0000u);
    EXPECT_EQ(runs[0][3].rgb, 0x0000FFu);
    EXPECT_TRUE(runs[0][4].bold && runs[0][4].italic);
    EXPECT_EQ(runs[0][5].height, 1);
    EXPECT_FALSE(runs[0][5].rgb.has_value() || runs[0][5].bold);
}
