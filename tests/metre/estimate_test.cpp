// The estimate built from the dialog's lines: quantities from the project records, one
// price number per article, lots and chapters, rounding to the cent line by line, taxes
// per rate, what to check before sending; its CSV and its command-line summary; amounts
// in words and the room texts take in a workbook.
#include "estimate_fixture.hpp"

#include "amount_words.hpp"
#include "text_width.hpp"
#include "workbook_kit.hpp"

#include "text/text.hpp"

#include <cmath>
#include <random>
#include <set>
#include <sstream>

namespace {

// The rounding a spreadsheet's ROUND makes: the value printed with 15 significant digits,
// rounded half away from zero.
double ShownRounding(double value)
{
    // The product by 100 is printed with 15 significant digits and parsed back, which drops the
    // binary noise a double carries beyond them. For example, 1.005 * 100 is held just under 100.5
    // but prints as "100.5", so it rounds to 101 and gives 1.01. If the text does not parse, the
    // raw product is rounded instead.
    const auto shown = ParseReal(FormatString("%.15g", value * 100));
    // std::round takes halves away from zero, so -100.5 becomes -101 and -1.005 gives -1.01, as
    // the table below expects.
    return std::round(shown.value_or(value * 100)) / 100;
}

// Checks metre::RoundToCents first against a fixed table, then against ShownRounding on many
// random amounts.
TEST(Rounding, HalfAwayFromZeroOnTheShownDecimals)
{
    // Each pair is an input and its expected cents. 1e15 + 0.25 already has whole cents and must
    // come back unchanged at a size where a double keeps few decimals. 0.004999999999, just under
    // half a cent, must not be pushed up to 0.01.
    const double cases[][2] = {{1.005, 1.01},
                               {2.675, 2.68},
                               {-1.005, -1.01},
                               {0.125, 0.13},
                               {5617.428, 5617.43},
                               {0.0049, 0},
                               {1e15 + 0.25, 1e15 + 0.25},
                               {0, 0},
                               {0.005, 0.01},
                               {1.015, 1.02},
                               {8.675, 8.68},
                               {-2.675, -2.68},
                               {0.285, 0.29},
                               {1234.565, 1234.57},
                               {0.004999999999, 0}};
    for (const auto& c : cases) {
        // The trace prints the input when a case fails, since the loop itself names none.
        SCOPED_TRACE(c[0]);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so this table checks the chosen
        // cent, not bit-exact equality.
        EXPECT_DOUBLE_EQ(metre::RoundToCents(c[0]), c[1]);
    }
    // Amounts as estimates make them: prices to the tenth of a cent times quantities to the
    // cent, and the halves of cents themselves.
    std::mt19937_64 random(20261207);
    // The seed is fixed, so every run draws the same 100000 triples and any failure can be
    // repeated.
    for (int i = 0; i < 100000; ++i) {
        // Prices go from 0 to 9999.999 in steps of 0.001.
        const double price = static_cast<double>(random() % 10000000) / 1000;
        // Quantities go from 0 to 9999.99 in steps of 0.01.
        const double quantity = static_cast<double>(random() % 1000000) / 100;
        // (n + 0.5) / 100 always ends on exactly half a cent, for example n = 123 gives 1.235.
        // These are the values where the two roundings can differ.
        const double half = (static_cast<double>(random() % 100000000) + 0.5) / 100;
        // Each draw tests the product, the half cent with both signs, and the price alone, which
        // has three decimals.
        for (double value : {price * quantity, half, -half, price}) {
            // The equality here is exact, and ASSERT stops at the first mismatch. The message
            // prints the value with 17 digits so the exact double can be fed back.
            ASSERT_EQ(metre::RoundToCents(value), ShownRounding(value)) << FormatString("%.17g", value);
        }
    }
}

// Written from the rules of French numbers and of the currency, not from the code: "vingt"
// and "cent" take an s only when they end the number and are multiplied, "mille" never;
// "million" is a noun (plural, "d'euros"); "et" and the hyphens between tens and units as
// the 1990 spelling writes them ("vingt-et-un"; "vingt et un" is the older, equally correct
// spelling).
TEST(AmountWords, FrenchRules)
{
    // Each case is an amount and the exact sentence expected, capital letter included.
    const struct {
        double amount;
        const char* words;
    } cases[] = {
        {0, "Zéro euro"},
        {0.01, "Zéro euro et un centime"},
        {1, "Un euro"},
        {1.5, "Un euro et cinquante centimes"},
        {21, "Vingt-et-un euros"},
        {71, "Soixante-et-onze euros"},
        {80, "Quatre-vingts euros"},
        {81, "Quatre-vingt-un euros"},
        {91, "Quatre-vingt-onze euros"},
        {100, "Cent euros"},
        {200, "Deux cents euros"},
        {280, "Deux cent quatre-vingts euros"},
        {1000, "Mille euros"},
        {80000, "Quatre-vingt mille euros"},
        {200000, "Deux cent mille euros"},
        {1000000, "Un million d'euros"},
        {2000000, "Deux millions d'euros"},
        {1234.56, "Mille deux cent trente-quatre euros et cinquante-six centimes"},
        {2001000, "Deux millions mille euros"},
        {1000000.5, "Un million d'euros et cinquante centimes"},
        {48.5, "Quarante-huit euros et cinquante centimes"},
        {-12, "Moins douze euros"},
        // A price finer than the cent, as it stands.
        {12.345, "Douze virgule trois quatre cinq euros"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // value_or turns an empty result into "(none)", so a missing answer shows in the failure
        // text instead of being dereferenced.
        EXPECT_EQ(metre::EurosInWords(c.amount).value_or("(none)"), c.words);
    }
    // An empty optional, not a sentence, is the answer for an amount this large.
    EXPECT_FALSE(metre::EurosInWords(1e12)) << "beyond what an estimate holds";
    // NaN gives no words either, so callers must handle the empty result.
    EXPECT_FALSE(metre::EurosInWords(std::nan("")));
}

// WrappedLineCount counts the lines a text takes at a given column width. RowHeight and TextWidth
// give the sizes that count is used with.
TEST(RowHeights, WrappedLinesOfADesignation)
{
    // Each case is a text, a column width and the expected line count.
    const struct {
        const char* text;
        double width;
        int lines;
    } cases[] = {
        {"", 40, 1},
        {"Regard de visite", 40, 1},
        {"Fourniture et pose des canalisations PVC 315 — EP Les Tilleuls", 40, 2},
        {"Fourniture et pose des canalisations PVC 315 — EP Les Tilleuls", 70, 1},
        {"ligne\nsuite", 40, 2},
        // Sixty digits in a column of twenty: broken inside the word.
        {"012345678901234567890123456789012345678901234567890123456789", 20, 4},
        {"x", -3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty text still counts one line, a newline forces a second one, and a negative width
        // gives one line instead of failing.
        EXPECT_EQ(metre::WrappedLineCount(c.text, c.width), c.lines);
    }
    // One line is 15 high, and two lines must be more than 26, so the height grows with the line
    // count.
    EXPECT_DOUBLE_EQ(metre::RowHeight(1), 15);
    EXPECT_GT(metre::RowHeight(2), 26);
    // Widths depend on the characters: "WWW" must exceed three times "iii", which a count of
    // characters alone would not give.
    EXPECT_GT(metre::TextWidth("WWW", 11), metre::TextWidth("iii", 11) * 3);
    // Bold text is measured wider than the same text in regular weight.
    EXPECT_GT(metre::TextWidth("Regard", 11, metre::FontWeight::Bold), metre::TextWidth("Regard", 11));
}

// A text goes to its cell uncopied only where the cell would hold it as it is: checked on
// texts made of well-formed and broken pieces at random, and the usual texts go uncopied.
TEST(CellText, UncopiedOnlyWhenUnchanged)
{
    // Texts of the kind estimates hold, including a newline, symbols and the empty text, must all
    // be reported unchanged.
    for (const char* usual : {"Regard de visite", "– EU1", "Déblais en terrain meuble\nsuite", "m²", "Ø 200 €", ""})
        EXPECT_TRUE(metre::CellTextUnchanged(usual)) << usual;
    // The pieces mix plain characters, control bytes and byte sequences of several kinds, so
    // random joins cover both sides of the test.
    const char* pieces[] = {"a",          "é",        "€",    "\xF0\x9F\x9A\xA7", "\t", "\n",     "\x01", "\x7F",
                            "\xC3",       "\xA9",     "\xC0\xAF", "\xED\xA0\x80",   "\xEF\xBF\xBE",   "\xEF\xBF\xBD",
                            "\xF4\x90\x80\x80", "\xE2\x82"};
    // The fixed seed makes the 20000 random texts the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each text joins 0 to 6 pieces, so the empty text is drawn too.
        for (int n = std::uniform_int_distribution<int>(0, 6)(random); n > 0; --n)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
        // The property checked goes one way only. When CellTextUnchanged says yes, CellText must
        // return the text byte for byte. A "no" is not checked against CellText.
        if (metre::CellTextUnchanged(text)) {
            ASSERT_EQ(metre::CellText(text), text);
        }
    }
    // The longest a cell holds, counted in characters.
    EXPECT_TRUE(metre::CellTextUnchanged(std::string(32766, 'x') + "é"));
    EXPECT_FALSE(metre::CellTextUnchanged(std::string(32767, 'x') + "é"));
}

TEST(Chapters, CategoryLevelsWithoutNatureLevels)
{
    // Only the category levels come back. For kPavingPath these are "Voirie" and "Chaussée",
    // without the nature level or the article.
    EXPECT_EQ(metre::CategoriesOfTreePath(kPavingPath), (std::vector<std::string>{"Voirie", "Chaussée"}));
    // A path that holds only an article, with or without leading separators, has no category.
    EXPECT_TRUE(metre::CategoriesOfTreePath("\\\\GC-001 - Déblais").empty());
    EXPECT_TRUE(metre::CategoriesOfTreePath("GC-001 - Déblais").empty());
}

// The quantity of each line is what the quantities dialog showed for it: the same
// records, read the same way, each project taken in its own group.
TEST_F(EstimateTest, LineQuantitiesFollowTheirProjectsAndKinds)
{
    // A road project and a platform both named "Parking"; keys differing only by case.
    AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R2", "Parking",
               {Key("\"PRJ_SFC\""), velRbReal(kXdReal, 3.0), Key("\"PRJ_BOR\""), velRbReal(kXdReal, 10)});
    // This platform holds "prj_bor" and "PRJ_BOR" records in the order 1, 2, 7. The "Prj_Bor" case
    // below expects 2, the "PRJ_BOR" value, and not the last one, 7.
    AddProject(*db, "VELANTO_PFM_VRD", "PROJECTS", "F2", "Parking",
               {Key("\"PRJ_SFC\""), velRbReal(kXdReal, 4.5), Key("\"prj_bor\""), velRbReal(kXdReal, 1),
                Key("\"PRJ_BOR\""), velRbReal(kXdReal, 2), Key("\"prj_bor\""), velRbReal(kXdReal, 7)});
    AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R3", "Route B",
               {Key("\"PRJ_BOR\""), velRbReal(kXdReal, 2.5)});
    // Real projects that bear the pseudo-projects' names.
    AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R4", "**Voirie",
               {Key("\"PRJ_VOL\""), velRbReal(kXdReal, 7.5)});
    // The platform named "**Voirie" holds PRJ_VOL 6.25. The road of that name holds 7.5, so each
    // case shows which group was read.
    AddProject(*db, "VELANTO_PFM_VRD", "PROJECTS", "F3", "**Voirie", {Key("\"PRJ_VOL\""), velRbReal(kXdReal, 6.25)});
    AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R5", "**Forfait",
               {Key("\"PRJ_VOL\""), velRbReal(kXdReal, 2.25)});
    // A quantity written as text that reads as no certain figure.
    AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R6", "Route D",
               {Key("\"PRJ_VOL\""), velRbString(kXdAsciiString, "1,234.5")});
    // parkings gives the same name under both kinds. The first case adds road 3.0 and platform 4.5
    // to give 7.5.
    const std::string parkings = EncodeLineProjects({{"Parking", kProjectRoad}, {"Parking", kProjectPlatform}});
    const std::string roads =
        EncodeLineProjects({{"**Voirie", kProjectPlatform}, {"Parking", kProjectRoad}, {"Route B", kProjectRoad}});
    // One line of the dialog and what the estimate must make of it. check is a piece of text
    // expected among the line's checks, and an empty check asks for nothing in particular.
    struct Case {
        const char* what;
        int lineKind;
        const char* key;
        const char* projects;
        int projectKind;
        std::string assocText1;
        double quantity;
        const char* check; // expected among the line's checks, or ""
        const std::string* treePath = &kPavingPath;
    };
    // In "an older line", the project list is empty and the kind is 1, so the platform's 4.5 is
    // taken and not the road's 3.0.
    const Case cases[] = {
        {"one name in two groups", 3, "\"PRJ_SFC\"", "Parking,Parking", 1, parkings, 7.5, ""},
        {"the road one alone", 3, "\"PRJ_SFC\"", "Parking", 2, EncodeLineProjects({{"Parking", 2}}), 3.0, ""},
        {"an older line takes its own kind first", 3, "\"PRJ_SFC\"", "Parking", 1, "", 4.5, ""},
        {"non-graphic road article: **Voirie and two roads", 5, "\"PRJ_BOR\"", "**Voirie,Parking,Route B", 2, roads,
         13.5, ""},
        {"the last key equal but for case, in the table's order", 3, "\"Prj_Bor\"", "Parking", 1,
         EncodeLineProjects({{"Parking", 1}}), 2, ""},
        {"a network's lump sums under its name", 5, "\"\"", "EU", 3, EncodeLineProjects({{"EU", 3}}), 1, ""},
        {"a lump sum line still reads a record that has its key", 5, "\"RSX_TUY_NB_Regard\"", "EU1", 3,
         EncodeLineProjects({{"EU1", 3}}), 12, ""},
        {"a non-graphic road article whose road lacks the key", 5, "\"PRJ_SFC\"", "Route B", 2,
         EncodeLineProjects({{"Route B", 2}}), 0, "quantité \"PRJ_SFC\" absente du projet « Route B »"},
        {"a project of another group is not taken", 3, "\"PRJ_BOR\"", "Route B", 1,
         EncodeLineProjects({{"Route B", 1}}), 0, "projet « Route B » absent du dessin"},
        {"an unreadable project list falls back on the names", 3, "\"PRJ_SFC\"", "Parking", 2, "x", 3.0, ""},
        {"**Forfait", 5, "\"\"", "**Forfait", 0, EncodeLineProjects({{"**Forfait", 0}}), 1, "sans unité"},
        {"a network's lump sum under a project named as the network", 5, "\"RSX_TUY_NB_Regard\"", "EU1", 3,
         EncodeLineProjects({{"EU1", 3}}), 1, "", &kPipePath},
        {"a road project named **Voirie counts its quantity", 3, "\"PRJ_VOL\"", "**Voirie", 2,
         EncodeLineProjects({{"**Voirie", 2}}), 7.5, ""},
        {"a platform named **Voirie on a measured article", 3, "\"PRJ_VOL\"", "**Voirie", 1,
         EncodeLineProjects({{"**Voirie", 1}}), 6.25, ""},
        {"a road project named **Forfait", 3, "\"PRJ_VOL\"", "**Forfait", 2, EncodeLineProjects({{"**Forfait", 2}}),
         2.25, ""},
        {"an older line of a road project named **Voirie", 3, "\"PRJ_VOL\"", "**Voirie", 2, "", 7.5, ""},
        {"a doubtful quantity text is counted as read and to be checked", 3, "\"PRJ_VOL\"", "Route D", 2,
         EncodeLineProjects({{"Route D", 2}}), 1.23, "quantité « 1,234.5 » du projet « Route D » lue 1,234"},
    };
    // The same, as the dialog gives them: each line with its article's tax rate and group,
    // the schedule file not read.
    for (bool given : {false, true})
        for (const Case& c : cases) {
            // Each case runs twice, once with the schedule file and once with the schedule
            // cleared. The second time, rate and group must come from the line itself.
            SCOPED_TRACE(c.what + std::string(given ? " (given)" : ""));
            if (given)
                schedule.clear();
            // A single line at price 2, so each case reads one quantity alone.
            lines = {{.label = c.what,
                      .lineKind = c.lineKind,
                      .quantityKey = c.key,
                      .assocText1 = c.assocText1,
                      .projects = c.projects,
                      .projectKind = c.projectKind,
                      .treePath = *c.treePath,
                      .unitPrice = 2}};
            if (given) {
                // assocReal1 carries the tax rate and assocText2 the group: the network group for
                // the pipe path, the three road and platform groups otherwise.
                lines[0].assocReal1 = 20;
                lines[0].assocText2 = c.treePath == &kPipePath ? "PRJ_RES(EU1)" : "PRJ_PFM(),PRJ_RTE(),PRJ_PCV()";
            }
            const metre::Estimate estimate = Build();
            // Every case must give exactly one line, so a project that is missing still leaves its
            // line in the estimate.
            ASSERT_EQ(estimate.LineCount(), 1u);
            const metre::EstimateLine& line = estimate.lots[0].chapters[0].articles[0].lines[0];
            EXPECT_DOUBLE_EQ(line.quantity, c.quantity);
            const std::string checks = JoinStrings(line.checks, " | ");
            // An empty check asks for no particular text. A non-empty one must appear inside the
            // joined checks.
            if (*c.check != '\0') {
                EXPECT_NE(checks.find(c.check), std::string::npos) << checks;
            }
            // The zero-quantity check is tied both ways: it appears on every zero line and on no
            // other line.
            EXPECT_EQ(line.quantity == 0, checks.find("quantité nulle") != std::string::npos) << checks;
        }
}

// What an estimator must look at before sending, line by line.
TEST_F(EstimateTest, ChecksBeforeSending)
{
    // The paving lines share key, project and kind. Only the label, path, unit and price change,
    // so Route A's quantity, 250.5, is the same on each.
    const auto paving = [](const char* label, const std::string& treePath, const char* unit, double unitPrice) {
        return Line(label, 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A", 2, treePath, unit, unitPrice);
    };
    // Two schedule articles get the same code and path, with rates 19.6 then 5.5. The "Double"
    // line must take the first one.
    const std::string twicePath = "Voirie\\\\Chaussée\\\\Surfacique\\\\TP-009 - Grave";
    for (double rate : {19.6, 5.5}) {
        schedule.push_back(std::make_unique<CZodEVIArticle>());
        schedule.back()->code = "TP-009";
        schedule.back()->treePath = twicePath;
        schedule.back()->taxRate = rate;
    }
    // A price of 0.004 times 250.5 is 1.002, shown as 0,00 and printed "P.M.". A unit of one space
    // counts as no unit. 1e300 is out of bounds, and the "Inconnu" path is absent from the
    // schedule.
    lines = {paving("Bon", kPavingPath, "m²", 12),
             paving("Gratuit", kPavingPath, "m²", 0.004),
             paving("Sans unité", kPavingPath, " ", 13),
             paving("Inconnu", "X\\\\Y-1 - Inconnu", "m²", 12),
             paving("Démesuré", kPavingPath, "m²", 1e300),
             paving("Double", twicePath, "m²", 12),
             Line("Forfait", 5, "", "**Forfait", 0, kTestsPath, "", 3)};
    const metre::Estimate estimate = Build();
    std::vector<std::string> checks;
    ForEachLine(estimate, [&](const metre::EstimateArticle& article, const metre::EstimateLine& line) {
        checks.push_back(line.label + " " + article.unit + ": " + JoinStrings(line.checks, " ; "));
    });
    // The expected order follows the estimate's lots and chapters, not the order of the lines
    // given: "Inconnu" comes after "Double".
    EXPECT_EQ(checks,
              (std::vector<std::string>{"Bon m²: ", "Gratuit m²: prix unitaire 0,00 (« P.M. » imprimé)",
                                        "Sans unité : sans unité", "Démesuré m²: montant hors limites, ligne comptée 0",
                                        "Double m²: article en 2 exemplaires dans le bordereau, TVA du premier",
                                        "Inconnu m²: article absent du bordereau, TVA 19,6 %",
                                        "Forfait Ft: sans unité dans le bordereau (« Ft » imprimé)"}));
    // Every line but "Bon" carries at least one check.
    EXPECT_EQ(estimate.CheckedLineCount(), 6u);
    // The three lines at 12 give 12 × 250.5 = 3006 each. "Gratuit" gives 1.002, which rounds to 1,
    // "Sans unité" gives 13 × 250.5, and the lump sum gives 3 × 1.
    EXPECT_DOUBLE_EQ(estimate.totalExclTax, 3 * 3006 + 1 + 13 * 250.5 + 3) << "the out-of-bounds line counts 0";
}

// The tax rate of a line is its article's in the schedule in use, which the line gives;
// a schedule file is read only for a line that does not give it.
TEST_F(EstimateTest, TaxRateOfTheScheduleInUse)
{
    // Each case gives the rate handed on the line, the rate expected, and the exact check text, or
    // no check.
    const struct {
        const char* what;
        double given;
        double rate;
        const char* check;
    } cases[] = {
        {"the line's rate, not the file's", 5.5, 5.5, ""},
        {"a line without its rate takes the file's", kLineNoValue, 19.6, ""},
        {"an absurd rate", 1e308, 19.6, "taux de TVA de 1e+308 % hors limites, TVA 19,6 %"},
        {"a negative rate", -5, 19.6, "taux de TVA de -5 % hors limites, TVA 19,6 %"},
        {"an unreadable rate", std::nan(""), 19.6, "taux de TVA illisible, TVA 19,6 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Price 10 times quantity 250.5 gives 2505 excluding tax. At 5.5 % the tax is 137.775,
        // which rounds to 137.78.
        lines = {Line("Enrobé", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A", 2, kPavingPath, "m²", 10)};
        lines[0].assocReal1 = c.given;
        const metre::Estimate estimate = Build();
        // One line gives one rate, so exactly one tax entry is expected.
        ASSERT_EQ(estimate.taxes.size(), 1u);
        EXPECT_DOUBLE_EQ(estimate.taxes[0].rate, c.rate);
        EXPECT_DOUBLE_EQ(estimate.taxes[0].tax, metre::RoundToCents(2505 * c.rate / 100));
        EXPECT_EQ(JoinStrings(estimate.lots[0].chapters[0].articles[0].lines[0].checks, " ; "), c.check);
    }
    // Two articles of one tree path, both checked for one project.
    lines = {Line("Enrobé", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A", 2, kPavingPath, "m²", 10),
             Line("Enrobé", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A", 2, kPavingPath, "m²", 10)};
    // Both lines carry the rate 20 and the same path, label and project.
    lines[0].assocReal1 = lines[1].assocReal1 = 20;
    const metre::Estimate twice = Build();
    // The check is read on the second line of the article.
    EXPECT_EQ(JoinStrings(twice.lots[0].chapters[0].articles[0].lines[1].checks, " ; "),
              "ligne en double : le bordereau a plusieurs articles de ce nom");
}

// One price number per article, unique in the estimate, shared by the lines of the
// article; codes that repeat across the schedule's groups stay references.
TEST_F(EstimateTest, PriceNumbersByLotChapterAndArticle)
{
    // Both paths end on TP-001 but sit under different categories, "EP" and "Voirie".
    const std::string epPath = "EP\\\\Travaux préparatoires\\\\Non Graphique\\\\TP-001 - Installation du chantier";
    const std::string roadPath =
        "Voirie\\\\Travaux préparatoires\\\\Non Graphique\\\\TP-001 - Installation du chantier";
    const std::string manholePath = "EP\\\\Regard EP\\\\Ponctuel\\\\EP-010 - Regards Regard 1000";
    // The two TP-001 articles differ by group: the EP network for the first, "0" for the road one.
    // The EP-010 article has a different nature.
    for (const auto& [path, group, nature] : {std::tuple{epPath, "PRJ_RES(EP)", 6}, std::tuple{roadPath, "0", 6},
                                              std::tuple{manholePath, "PRJ_RES(EP)", 1}}) {
        schedule.push_back(std::make_unique<CZodEVIArticle>());
        schedule.back()->code = path == manholePath ? "EP-010" : "TP-001";
        schedule.back()->treePath = path;
        schedule.back()->groupKey = group;
        schedule.back()->nature = nature;
        schedule.back()->designation = path == manholePath ? "Regards Regard 1000" : "Installation du chantier";
        schedule.back()->taxRate = 20;
    }
    // Two EP network projects hold 3 and 4 manholes under the same key.
    AddProject(*db, "VELANTO_RSX_VRD", "PROJECTS", "P2", "EP Nord", {Key("\"RSX_NB_R1000\""), velRbReal(kXdReal, 3)});
    AddProject(*db, "VELANTO_RSX_VRD", "PROJECTS", "P3", "EP Sud", {Key("\"RSX_NB_R1000\""), velRbReal(kXdReal, 4)});
    // Builds a line labelled "designation (project)" whose project list names that single project
    // with its kind.
    const auto perProject = [](const std::string& designation, const std::string& project, int kind,
                               const std::string& path, int lineKind, double price) {
        CZodEVIAssocLine line =
            Line(designation + " (" + project + ")", lineKind, "\"RSX_NB_R1000\"", project, kind, path, "", price);
        line.assocText1 = EncodeLineProjects({{project, kind}});
        return line;
    };
    // The initializer list is built before the assignment, so lines[0] here is a copy of the
    // fixture's first line: the pipe line.
    lines = {perProject("Installation du chantier", "**Voirie", 1, roadPath, 5, 4500),
             perProject("Installation du chantier", "EP", 3, epPath, 5, 3500),
             perProject("Regards Regard 1000", "EP Nord", 3, manholePath, 3, 1450),
             perProject("Regards Regard 1000", "EP Sud", 3, manholePath, 3, 1450), lines[0]};
    const metre::Estimate estimate = Build();
    std::vector<std::string> seen;
    ForEachLine(estimate, [&](const metre::EstimateArticle& article, const metre::EstimateLine& line) {
        seen.push_back(article.number + " " + article.code + " " + article.designation + " [" + line.project +
                       (line.perProject ? "*" : "") + "] " + article.unit + " " +
                       metre::FrenchNumber(line.quantity, 2));
    });
    // The two TP-001 articles get different numbers, 1.1.1 and 2.1.1. The two manhole lines share
    // 2.2.1, marked "*" as made per project, with 3 and 4 as their quantities.
    EXPECT_EQ(seen, (std::vector<std::string>{"1.1.1 TP-001 Installation du chantier [] Ft 1,00",
                                              "2.1.1 TP-001 Installation du chantier [] Ft 1,00",
                                              "2.2.1 EP-010 Regards Regard 1000 [EP Nord*] U 3,00",
                                              "2.2.1 EP-010 Regards Regard 1000 [EP Sud*] U 4,00",
                                              "3.1.1 EU-001 Tuyau PVC 200 [EU1] ml 123,46"}));
    std::vector<std::string> titles;
    for (const metre::EstimateLot& lot : estimate.lots)
        for (const metre::EstimateChapter& chapter : lot.chapters)
            titles.push_back(lot.number + " " + lot.title + " | " + chapter.number + " " + chapter.title + " | " +
                             chapter.path);
    // The EP category's lot is titled "Réseau EP", and each chapter path joins its levels with " /
    // ".
    EXPECT_EQ(titles, (std::vector<std::string>{"1 Voirie | 1.1 Travaux préparatoires | Voirie / Travaux préparatoires",
                                                "2 Réseau EP | 2.1 Travaux préparatoires | EP / Travaux préparatoires",
                                                "2 Réseau EP | 2.2 Regard EP | EP / Regard EP",
                                                "3 Réseaux | 3.1 EU1 | Réseaux / EU1"}));
    EXPECT_EQ(estimate.Scope(), "Voirie, Réseau EP, Réseaux");
    // Lot 2 holds the EP installation at 3500 and 3 + 4 manholes at 1450: 3500 + 10150 = 13650.
    EXPECT_DOUBLE_EQ(estimate.lots[1].total, 3500 + 7 * 1450);
}

// The example project: every price number unique across lots, every line of an article
// under its number, as many prices as articles of the schedule the estimate counts.
TEST(ExampleEstimatePrices, UniqueNumbers)
{
    // The example estimate is built as a whole.
    ExampleEstimate example = MakeExampleEstimate();
    const metre::Estimate estimate = example.Build();
    std::set<std::string> numbers, treePaths;
    std::size_t articles = 0;
    for (const metre::EstimateLot& lot : estimate.lots)
        for (const metre::EstimateChapter& chapter : lot.chapters)
            for (const metre::EstimateArticle& article : chapter.articles) {
                ++articles;
                numbers.insert(article.number);
                // rfind(..., 0) == 0 checks that the article number begins with its chapter's
                // number and a dot.
                EXPECT_EQ(article.number.rfind(chapter.number + ".", 0), 0u) << article.number;
            }
    for (const CZodEVIAssocLine& line : example.lines)
        treePaths.insert(line.treePath);
    // The set drops duplicates, so equal sizes mean no two articles share a number.
    EXPECT_EQ(numbers.size(), articles);
    // One article for each distinct tree path among the lines.
    EXPECT_EQ(articles, treePaths.size());
    // No line is lost or merged.
    EXPECT_EQ(estimate.LineCount(), example.lines.size());
    EXPECT_EQ(estimate.Scope(), "Voirie, Réseau EP, Réseau EU");
}

TEST_F(EstimateTest, CsvCells)
{
    const metre::Estimate estimate = Build();
    const std::string csv = metre::EstimateCsv(estimate);
    // The file starts with three fixed bytes before the first row, which are cut off before the
    // rows are split.
    ASSERT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    std::vector<std::string> rows;
    std::istringstream in(csv.substr(3));
    for (std::string row; std::getline(in, row);) {
        // getline removes only the "\n", so every row must still end with "\r", which is then
        // dropped.
        ASSERT_FALSE(row.empty() || row.back() != '\r') << "rows end with CR LF";
        rows.push_back(row.substr(0, row.size() - 1));
    }
    // The amounts follow the rounding rules line by line. 123.46 × 45.5 = 5617.43, and 350.50 ×
    // 12.345 = 4326.9225, which gives 4326.92. The taxes are 5.5 % of 1.01 = 0.05555, giving 0.06,
    // and 19.6 % of 9944.35 = 1949.0926, giving 1949.09. Prices keep their extra decimals (12,345
    // and 1,005).
    const std::vector<std::string> expected = {
        ";Devis;Devis;;;;;",
        ";Dessin;plan.dxf;;;;;",
        ";;;;;;;",
        "N° de prix;Réf.;Désignation;Unité;Quantité;Prix unitaire HT;Montant HT;Taux TVA",
        "1.1;;Réseaux / EU1;;;;;",
        "1.1.1;EU-001;Tuyau PVC 200;ml;123,46;45,5;5617,43;19,6",
        "1.1.1;EU-001;Tuyau PVC 200 (EU2);ml;0,00;45,5;0,00;19,6",
        ";;Sous-total HT;;;;5617,43;",
        ";;;;;;;",
        "2.1;;Voirie / Chaussée;;;;;",
        "2.1.1;TP-004;Enrobé;m²;350,50;12,345;4326,92;19,6",
        ";;Sous-total HT;;;;4326,92;",
        ";;;;;;;",
        "3.1;;Divers;;;;;",
        "3.1.1;DV-001;Essais;Ft;1,00;1,005;1,01;5,5",
        ";;Sous-total HT;;;;1,01;",
        ";;;;;;;",
        ";;Total HT;;;;9945,36;",
        ";;TVA 5,5 %;;;;0,06;",
        ";;TVA 19,6 %;;;;1949,09;",
        ";;Total TTC;;;;11894,51;",
    };
    EXPECT_EQ(rows, expected);

    // Quotes and separators are quoted; a text a spreadsheet would run as a formula is not.
    for (const auto& [label, cell] : {std::pair{"Bordure \"T2\"; pose", "\"Bordure \"\"T2\"\"; pose\""},
                                      std::pair{"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
                                      std::pair{"+1", "'+1"}, std::pair{"-2+3", "'-2+3"}, std::pair{"@A1", "'@A1"}}) {
        SCOPED_TRACE(label);
        // A single lump sum at price 1 in the tests chapter: amount 1,00 at 5,5 %.
        lines = {Line(label, 5, "", "**Forfait", 0, kTestsPath, "", 1)};
        const std::string quoted = metre::EstimateCsv(Build());
        EXPECT_NE(quoted.find(std::string("1.1.1;DV-001;") + cell + ";Ft;1,00;1;1,00;5,5\r\n"), std::string::npos)
            << quoted;
    }
}

// What an estimator reads on the command line: lots and chapters, totals, what to check.
TEST_F(EstimateTest, Summary)
{
    // The summary is a list of lines. Joining them and adding a final newline lets the whole text
    // be compared at once.
    const std::vector<std::string> summary = metre::EstimateSummary(Build(), "€");
    const std::string expected =
        "Devis « Devis » : 4 ligne(s), 3 prix en 3 chapitre(s) : Réseaux, Voirie, Divers.\n"
        "  1 Réseaux              5 617,43 €\n"
        "    1.1 EU1              5 617,43 €\n"
        "  2 Voirie               4 326,92 €\n"
        "    2.1 Chaussée         4 326,92 €\n"
        "  3 Divers                   1,01 €\n"
        "    3.1 Divers               1,01 €\n"
        "  -------------------------------\n"
        "  Total HT               9 945,36 €\n"
        "  TVA 5,5 %                  0,06 €\n"
        "  TVA 19,6 %             1 949,09 €\n"
        "  Total TTC             11 894,51 €\n"
        "  À vérifier avant envoi : 2 ligne(s), voir le classeur de contrôle.\n"
        "  Attention : « Tuyau PVC 200 (EU2) » : projet « EU2 » absent du dessin, quantité 0.\n";
    // Amounts are right-aligned with a space between thousands. Two lines are counted as to check,
    // but only the EU2 line has an "Attention" entry.
    EXPECT_EQ(JoinStrings(summary, "\n") + "\n", expected);
}

} // namespace
