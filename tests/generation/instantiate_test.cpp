// Instantiation and purge building blocks: which keys belong to a template's family,
// texts for networks without them, and purges that take exactly their own articles.
#include "generation/instantiate.hpp"

#include "generation/network_update.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zodevi;

namespace {

TEST(KeyFitsPattern, NumbersMustBeWrittenInThePatternsFormat)
{
    struct Case {
        const char* pattern;
        const char* key;
        bool fits;
    };
    const Case cases[] = {
        {"RSX_VOL_%.2f_%.2f", R"("RSX_VOL_1.30_2.00")", true},
        {"RSX_VOL_%.2f_%.2f", R"("RSX_VOL_DEC_Grave")", false},
        {"RSX_VOL_%.2f_%.2f", R"("RSX_VOL_1.3_2.00")", false},
        {"RSX_VOL_%.2f_%.2f", R"("RSX_VOL_1.30_2.00_2D")", false},
        {"RSX_VOL_%.2f", R"("RSX_VOL_DEC_")", false},
        {"RSX_VOL_%.2f", R"("RSX_VOL_-1.50")", true},
        {"RSX_VOL_%.2f", "RSX_VOL_1.30", false},
        {"RSX_LIN_%.2f_2D", R"("RSX_LIN_1.30_2.00_2D")", false},
        {"PRJ_VOL_TOT_DEC_%.3f", R"("PRJ_VOL_TOT_DEC_0.25")", false},
        {"RSX_TUY_LIN_3D_%s", R"("RSX_TUY_LIN_3D_PVC 200")", true},
        {"RSX_TUY_LIN_3D_%s", R"("RSX_TUY_FRNT_LIN_3D_X")", false},
        {"RSX_TUY_LIN_3D_%s", R"("rsx_tuy_lin_3d_X")", false},
        {"RSX_%5.2f", R"("RSX_ 1.00")", false},
        {"100%%_%s", R"("100%_a")", true},
        {"RSX_%*s", R"("RSX_%*s")", false}, // "*" takes an argument: it is never text
        {"RSX_%.*f", R"("RSX_%.*f")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.key);
        EXPECT_EQ(KeyFitsPattern(c.pattern, c.key), c.fits);
    }
}

// The matcher reads a pattern as FormatPattern fills it: a key it recognises is one the
// pattern writes, and a conversion it does not model (a flag, a width or a precision
// written or taken from the arguments with "*") makes the pattern no family at all,
// rather than text to compare or a guess at what was written.
TEST(KeyFitsPattern, AgreesWithWhatFormatPatternWrites)
{
    struct Case {
        const char* pattern;
        std::vector<PatternArg> args;
        const char* written;
        bool fits;
    };
    const Case cases[] = {
        {"RSX_TUY_NB_%s", {"PVC 200"}, "RSX_TUY_NB_PVC 200", true},
        {"RSX_VOL_%.2f_%.2f", {1.3, 2.0}, "RSX_VOL_1.30_2.00", true},
        {"RSX_%d", {7}, "RSX_7", true},
        {"RSX_%f", {1.5}, "RSX_1.500000", true},
        {"RSX_%.f", {2.0}, "RSX_2", true},
        {"RSX_%*s", {4, "a"}, "RSX_   a", false},
        {"RSX_%.*f", {1, 2.25}, "RSX_2.2", false},
        {"RSX_%-*.*s", {3, 1, "ab"}, "RSX_a  ", false},
        {"RSX_%5.2f", {1.0}, "RSX_ 1.00", false},
        {"RSX_%03d", {7}, "RSX_007", false},
        {"RSX_%g", {0.5}, "RSX_0.5", false},
        {"RSX_%1234d", {7}, "RSX_%1234d", true}, // no conversion: text as written
        {"RSX_%n_%s", {"a"}, "RSX_%n_a", true},
        {"100%%_%s", {"a"}, "100%_a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatPattern(c.pattern, c.args), c.written);
        EXPECT_EQ(KeyFitsPattern(c.pattern, std::string("\"") + c.written + "\""), c.fits);
    }
}

TEST(ApplyFamilyRules, TemplateWithoutTextsForTheNetworkMakesNothing)
{
    CZodEVIBdr bdr;
    const std::string key = "PRJ_RES(EU)";
    const std::string name = "EU";
    CZodEVIGroup& group = *bdr.GroupOf(key, true);
    const FamilyEntries tpc = NameEntries({"TPC"});
    const std::vector<FamilyRule> ducts = {{TemplateKind::DuctLength, &tpc, &tpc}};
    // Simple ducts are for networks 2 to 12.
    EXPECT_FALSE(
        ApplyFamilyRules(bdr, {.groupKey = key, .group = group, .networkIndex = 1, .networkName = &name}, ducts));
    // Only the low 16 bits of the index choose the texts.
    EXPECT_TRUE(
        ApplyFamilyRules(bdr, {.groupKey = key, .group = group, .networkIndex = 0x10002, .networkName = &name}, ducts));
    ASSERT_EQ(group.size(), 1u);
    EXPECT_TRUE(group[0]->description.starts_with("Article associé aux réseaux AEP.\r\n"));
}

TEST(ApplyFamilyRules, TemplateWithoutPlaceholderHasNoFamilyToPurge)
{
    CZodEVIBdr bdr;
    bdr.purge = true;
    UpdateNetwork(bdr, 1, "EU", {}, {}, {}, {}, {}, {}, {});
    const std::string key = "PRJ_RES(EU)";
    const std::string name = "EU";
    CZodEVIGroup& group = *bdr.GroupOf(key, false);
    const FamilyEntries none;
    const std::vector<FamilyRule> fixed = {{TemplateKind::NetworkLumpSum, &none, &none},
                                           {TemplateKind::ExcavationVolume, &none, &none}};
    EXPECT_FALSE(
        ApplyFamilyRules(bdr, {.groupKey = key, .group = group, .networkIndex = 1, .networkName = &name}, fixed));
    EXPECT_EQ(group.size(), 20u);
}

TEST(Purge, TakesItsOwnArticleWhenAnotherLooksTheSame)
{
    CZodEVIBdr bdr;
    bdr.purge = true;
    // Two networks whose names differ only by case give articles with tree paths that
    // are equal without regard to case.
    UpdateNetwork(bdr, 1, "EU 1", {"PVC 200"}, {}, {}, {}, {}, {}, {});
    UpdateNetwork(bdr, 1, "eu 1", {"PVC 200"}, {}, {}, {}, {}, {}, {});
    const CZodEVIGroup& upper = *bdr.GroupOf("PRJ_RES(EU 1)", false);
    const CZodEVIGroup& lower = *bdr.GroupOf("PRJ_RES(eu 1)", false);
    ASSERT_EQ(upper.size(), 22u);
    EXPECT_TRUE(UpdateNetwork(bdr, 1, "eu 1", {}, {}, {}, {}, {}, {}, {}));
    EXPECT_EQ(upper.size(), 22u);
    EXPECT_EQ(lower.size(), 20u);
    EXPECT_EQ(bdr.Articles().size(), 42u);
    EXPECT_TRUE(bdr.FindInGroupByQuantityKey("\"RSX_TUY_LIN_3D_PVC 200\"", &upper));
    EXPECT_FALSE(bdr.FindInGroupByQuantityKey("\"RSX_TUY_LIN_3D_PVC 200\"", &lower));
}

} // namespace
