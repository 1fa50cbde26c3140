// The article record's field table, and the text rules built on it.
#include "schedule/art_template.hpp"
#include "schedule/article.hpp"

#include <gtest/gtest.h>

using namespace zodevi;

namespace {

// The readers and writers walk the record through its field table: it must name each of
// the 48 members once, in the record's order.
TEST(CZodEVIArticle, FieldTableWalksTheRecordInOrder)
{
    // A default article whose member addresses are measured against its own start.
    const CZodEVIArticle article;
    const auto* base = reinterpret_cast<const char*>(&article);
    std::ptrdiff_t previous = -1;
    for (const CZodEVIArticleField& field : ArticleFields()) {
        SCOPED_TRACE(field.name);
        // The field's type tells which of its three member pointers is in use.
        const void* member =
            field.type == CZodEVIArticleField::Type::Text   ? static_cast<const void*>(&(article.*field.text))
            : field.type == CZodEVIArticleField::Type::Real ? static_cast<const void*>(&(article.*field.real))
                                                            : &(article.*field.integer);
        const std::ptrdiff_t offset = static_cast<const char*>(member) - base;
        // Strictly increasing offsets rule out both a repeated member and a member out of order.
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    EXPECT_EQ(ArticleFields().size(), 48u);
    // The walk must end on treePath, the last member of the record.
    EXPECT_EQ(previous, reinterpret_cast<const char*>(&article.treePath) - base);
}

TEST(ArticleText, NatureLevels)
{
    // Natures 1 to 6 each map to a level made of the doubled backslash separator and a name.
    // Nature 0, nature 7 and negative natures give an empty string.
    const char* expected[] = {
        "", R"(\\Ponctuel)", R"(\\Linéaire)", R"(\\Surfacique)", R"(\\Volumique)", R"(\\Textuel)", R"(\\Non Graphique)",
        ""};
    for (int nature = 0; nature <= 7; ++nature) {
        SCOPED_TRACE(nature);
        EXPECT_EQ(MakeNatureLevel(nature), expected[nature]);
    }
    EXPECT_EQ(MakeNatureLevel(-1), "");
}

TEST(ArticleText, TreePathCategoryAndKeys)
{
    CZodEVIArtParam texts;
    // The pattern's %s takes the network name; the nature level is then appended to the result.
    texts.categoryPattern = R"(%s\\Canalisation EU)";
    // Nature 2 appends the linear level, so "EU 1" with this pattern gives "EU 1", the fixed part
    // and that level.
    EXPECT_EQ(MakeCategory(texts, 2, "EU 1"), R"(EU 1\\Canalisation EU\\Linéaire)");
    // A network name is data: its percent signs and quotes are kept as they are.
    EXPECT_EQ(MakeCategory(texts, 1, "R%s \"x\" \\"), R"(R%s "x" \\\Canalisation EU\\Ponctuel)");
    texts.categoryPattern = R"(Voirie\\Terrassements\\Déblais)";
    EXPECT_EQ(MakeCategory(texts, 4), R"(Voirie\\Terrassements\\Déblais\\Volumique)");
    // Nature 9 has no level, so the pattern is returned unchanged.
    EXPECT_EQ(MakeCategory(texts, 9), R"(Voirie\\Terrassements\\Déblais)");
    // The tree path is the category, the separator, then code and designation joined by " - ".
    EXPECT_EQ(MakeTreePath(R"(Voirie\\Terrassements\\Déblais\\Volumique)", "GC-001", "Volume des déblais"),
              R"(Voirie\\Terrassements\\Déblais\\Volumique\\GC-001 - Volume des déblais)");
    // Quantity keys are the name wrapped in double quotes, and network group keys are the name
    // inside PRJ_RES(...). The road group key has no argument.
    EXPECT_EQ(MakeQuantityKey("PRJ_VOL_TOT_DBL"), "\"PRJ_VOL_TOT_DBL\"");
    EXPECT_EQ(MakeNetworkGroupKey("RSX_GENERAL"), "PRJ_RES(RSX_GENERAL)");
    EXPECT_EQ(MakeRoadGroupKey(), "PRJ_PFM(),PRJ_RTE(),PRJ_PCV()");
}

TEST(ArticleText, NetworkNameOfKey)
{
    struct Case {
        const char* key;
        const char* name;
    };
    // The key must start with "PRJ_RES(" and end with ')'. The name is everything between, inner
    // parentheses included. "PRJ_RES()" gives an empty name rather than no value; any other key
    // gives no value.
    const Case cases[] = {
        {"PRJ_RES(EU 1)", "EU 1"},
        {"PRJ_RES(EU (tranche 2))", "EU (tranche 2)"},
        {"PRJ_RES(RSX_GENERAL)", "RSX_GENERAL"},
        {"PRJ_RES()", ""},
        {"0", nullptr},
        {"PRJ_PFM(),PRJ_RTE(),PRJ_PCV()", nullptr},
        {"PRJ_RES(sans fin", nullptr},
        {")PRJ_RES(", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto name = NetworkNameOfKey(c.key);
        ASSERT_EQ(name.has_value(), c.name != nullptr);
        if (name) {
            EXPECT_EQ(*name, c.name);
        }
    }
}

TEST(ArticleText, KeyKinds)
{
    // A road key is either the full three-part key or "PRJ_RTE()" alone. An argument inside the
    // parentheses makes it something else.
    EXPECT_TRUE(IsRoadGroupKey("PRJ_PFM(),PRJ_RTE(),PRJ_PCV()"));
    EXPECT_TRUE(IsRoadGroupKey("PRJ_RTE()"));
    EXPECT_FALSE(IsRoadGroupKey("PRJ_RTE(A)"));
    struct Case {
        const char* key;
        bool associated;
    };
    // A key counts as associated when one of the prefixes, followed by '(', appears anywhere in
    // it, compared with case. "x PRJ_PCV(" counts even with text before it and no closing
    // parenthesis; "PRJ_RESERVE" and "PRJ_PFM" do not.
    const Case cases[] = {
        {"PRJ_RTE(A)", true},   {"PRJ_RES(EU)", true}, {"PRJ_PFM(),PRJ_RTE(),PRJ_PCV()", true},
        {"x PRJ_PCV(", true},   {"0", false},          {"prj_res(EU)", false},
        {"PRJ_RESERVE", false}, {"PRJ_PFM", false},    {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(IsAssociatedKey(c.key), c.associated);
    }
}

TEST(ArticleText, DeriveCategory)
{
    struct Case {
        const char* treePath;
        int nature;
        const char* category;
    };
    // The cut is made where the nature's level starts. For example, "A" then the Ponctuel level
    // then "Détail" with nature 1 keeps "A". When the level is absent or the nature unknown, only
    // the last segment goes. A path without a separator, with an empty first segment, or empty
    // gives no value.
    const Case cases[] = {
        {R"(EU 1\\Canalisation EU\\Linéaire\\EU-001 - PVC 200)", 2, R"(EU 1\\Canalisation EU)"},
        // A level after the nature level goes as well.
        {R"(A\\Ponctuel\\Détail\\X-001 - d)", 1, "A"},
        // Volumes and texts are cut at their own level, like the other natures.
        {R"(Voirie\\Terrassements\\Déblais\\Volumique\\GC-001 - Volume des déblais)", 4,
         R"(Voirie\\Terrassements\\Déblais)"},
        {R"(Notes\\Textuel\\TX-001 - Remarque)", 5, "Notes"},
        {R"(Divers\\Non Graphique\\TP-001 - Forfait)", 6, "Divers"},
        // An unknown nature keeps the text before the separator.
        {R"(Divers\\Autre\\X-001 - d)", 9, R"(Divers\\Autre)"},
        // The nature level is not in the path: nothing is cut.
        {R"(Divers\\X-001 - d)", 3, "Divers"},
        {"X-001 - sans catégorie", 2, nullptr},
        {R"(\\Linéaire\\X-001 - d)", 2, nullptr},
        {"", 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.treePath);
        CZodEVIArticle article;
        article.treePath = c.treePath;
        article.nature = c.nature;
        const auto category = DeriveCategory(article);
        ASSERT_EQ(category.has_value(), c.category != nullptr);
        if (category) {
            EXPECT_EQ(*category, c.category);
        }
    }
}

} // namespace
