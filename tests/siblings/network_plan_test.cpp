// Tests of the network stand-in's part of plans: each element's look and label by its
// network and kind, fittings' names, and a legend and notes with the records' figures.
#include "network_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "network_fixture.hpp"
#include "network_records.hpp"
#include "text/text.hpp"

using namespace network;
using namespace network_test;

namespace {

// Expected style of one entity: colour channels, label, lineweight and whether it has dashes.
struct Expected {
    AcDbHandle handle;
    std::uint8_t r, g, b;
    const char* label;
    double lineweight;
    bool dashed;
};

// Linear search by handle; null when the overlay did not style that entity.
const VelPlanEntityStyle* StyleOf(const VelPlanOverlay& overlay, AcDbHandle handle)
{
    for (const VelPlanEntityStyle& style : overlay.entities)
        if (style.handle == handle)
            return &style;
    return nullptr;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(NetworkPlan, ColoursLabelsAndLegendByNetwork)
{
    // Only the model is set; the network, index and kind come from XData's defaults, which the
    // plan files under EP.
    const std::string ep = XData{.model = "PVC 315"}.Text();
    const std::string regard = XData{.kind = "SBL", .model = "Regard 1000"}.Text();
    // A hand-written block reference carrying the fitting xdata and one ATTRIB whose value R12
    // becomes its label in place of a generated number.
    const std::string insert = "0\nINSERT\n5\n2F\n8\nR\n66\n1\n2\nREGARD\n10\n0\n20\n0\n" + regard +
                               "0\nATTRIB\n5\n30\n8\nR\n10\n0\n20\n0\n40\n1\n1\nR12\n2\nNUMERO\n0\nSEQEND\n5\n31\n";
    auto db =
        DrawingWith(Line("2A", 0, 0, 0, 30, 40, 0, ep) +
                    Line("2B", 0, 0, 0, 0, 10, 0, XData{.network = "AEP", .index = 2, .model = "Fonte 100"}.Text()) +
                    Point("2C", 0, 0, regard) + Point("2D", 30, 40, regard) +
                    Point("2E", 5, 5, XData{.kind = "SBL", .model = "avaloir 40x40"}.Text()) + insert);
    ASSERT_TRUE(db);
    VelPlanOverlay overlay;
    DecoratePlan(*db, overlay);
    // 2A runs from (0,0) to (30,40), so it is 50 m, written with a decimal comma; 2B is 10 m.
    // Fittings without an attribute are numbered in drawing order: EP-R1, EP-R2, then EP-A1. Only
    // the EP pipe is dashed.
    const Expected expected[] = {
        {0x2A, 0xA5, 0x68, 0x2A, "PVC 315 - 50,00 m", 0.5, true},
        {0x2B, 0x1F, 0x4F, 0xD8, "Fonte 100 - 10,00 m", 0.5, false},
        {0x2C, 0xA5, 0x68, 0x2A, "EP-R1", 0.35, false},
        {0x2D, 0xA5, 0x68, 0x2A, "EP-R2", 0.35, false},
        {0x2E, 0xA5, 0x68, 0x2A, "EP-A1", 0.35, false},
        {0x2F, 0xA5, 0x68, 0x2A, "R12", 0.35, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.label);
        const VelPlanEntityStyle* style = StyleOf(overlay, e.handle);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->label, e.label);
        EXPECT_EQ(style->color.r, e.r);
        EXPECT_EQ(style->color.g, e.g);
        EXPECT_EQ(style->color.b, e.b);
        EXPECT_EQ(style->lineweight, e.lineweight);
        EXPECT_EQ(!style->dashes.empty(), e.dashed);
    }
    // EP comes before AEP, so the legend is not in alphabetical order; EP's 4 counts the three
    // points and the insert.
    ASSERT_EQ(overlay.legend.size(), 2u);
    EXPECT_EQ(overlay.legend[0].text, "EP : eaux pluviales");
    EXPECT_EQ(overlay.legend[0].detail, "50,00 m de canalisations, 4 regards ou accessoires");
    EXPECT_EQ(overlay.legend[1].text, "AEP : eau potable");
    EXPECT_EQ(overlay.legend[1].detail, "10,00 m de canalisations, 0 regard ou accessoire");
    // The notes use a decimal point where the legend uses a comma.
    EXPECT_TRUE(
        Has(overlay.notes, "Réseau EP, projet « EP » : 50.00 m de canalisations, 4 regard(s) ou accessoire(s)."))
        << JoinStrings(overlay.notes, "\n");
}

// The legend counts what the records command records and prints, on the example.
TEST(NetworkPlan, FiguresAreThoseOfTheRecords)
{
    std::unique_ptr<AcDbDatabase> db;
    ASSERT_TRUE(velOpenDrawing(VEL_EXAMPLE_DXF, db));
    VelPlanOverlay overlay;
    DecoratePlan(*db, overlay);
    RecordReport report;
    std::vector<std::string> warnings;
    // The records are written on the same example drawing that was decorated.
    ASSERT_EQ(WriteNetworkQuantities(*db, report, warnings), 0);
    ASSERT_EQ(report.written.size(), 2u);
    // Each written record's network, project, length to two decimals and fitting count must appear
    // as one note, so the plan and the records command count alike.
    for (const RecordReport::Written& w : report.written)
        EXPECT_TRUE(
            Has(overlay.notes,
                FormatString("Réseau %s, projet « %s » : %s m de canalisations, %zu regard(s) ou "
                             "accessoire(s).",
                             w.network.c_str(), w.project.c_str(), FormatReal(w.pipeLength, 2).c_str(), w.fittings)))
            << JoinStrings(overlay.notes, "\n");
    ASSERT_EQ(overlay.legend.size(), 2u);
    // The example's figures, with the legend's decimal comma.
    EXPECT_EQ(overlay.legend[0].detail, "165,70 m de canalisations, 8 regards ou accessoires");
    EXPECT_EQ(overlay.legend[1].detail, "177,03 m de canalisations, 10 regards ou accessoires");
}
