// Tests of the plan's sheets and files: the scale chosen to fit, the three files under
// free names and whole whatever fails, the PNG's size, and the modules' decorators.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <stdexcept>

#include "host/dxf/drawing.hpp"
#include "host/file_faults.hpp"
#include "host/plan/sheet.hpp"
#include "plan_fixture.hpp"
#include "support/temp_dir.hpp"
#include "velhost/plan.h"

namespace fs = std::filesystem;

namespace {

// One row of the scale table: the drawing is built from the header and entity tags, laid out on
// the paper at the asked scale, and must give the scale denominator, band and fits shown. band is
// false where the panel goes to the side, as in the tall row.
struct ScaleCase {
    const char* name;
    const char* header;   // HEADER section tags, or ""
    const char* entities; // what sets the extents
    VelPlanPaper paper;
    // Zero lets the layout choose. The last two rows ask for 200 and 1000, and the expected scale
    // equals the asked one whether or not it fits.
    double asked;
    double scale;
    bool band;
    bool fits;
};

const ScaleCase kScales[] = {
    {"one point", "", "0|POINT|8|0|10|3|20|4", VelPlanPaper::kA3, 0, 100, true, true},
    {"50 m long", "", "0|LINE|8|0|10|0|20|0|11|50|21|10", VelPlanPaper::kA3, 0, 200, true, true},
    {"100 m long", "", "0|LINE|8|0|10|0|20|0|11|100|21|10", VelPlanPaper::kA3, 0, 500, true, true},
    {"380 m long", "", "0|LINE|8|0|10|0|20|0|11|380|21|10", VelPlanPaper::kA3, 0, 2000, true, true},
    {"900 m long: beyond the standard scales", "", "0|LINE|8|0|10|0|20|0|11|900|21|10", VelPlanPaper::kA3, 0, 2500,
     true, true},
    {"tall: the panel goes to the side", "", "0|LINE|8|0|10|0|20|0|11|20|21|250", VelPlanPaper::kA3, 0, 1000, false,
     true},
    {"100 m long on A4", "", "0|LINE|8|0|10|0|20|0|11|100|21|10", VelPlanPaper::kA4, 0, 500, true, true},
    {"in millimetres", "0|SECTION|2|HEADER|9|$INSUNITS|70|4|0|ENDSEC|", "0|LINE|8|0|10|0|20|0|11|100000|21|10",
     VelPlanPaper::kA3, 0, 500, true, true},
    {"a scale given too large for the sheet", "", "0|LINE|8|0|10|0|20|0|11|100|21|10", VelPlanPaper::kA3, 200, 200,
     true, false},
    {"a scale given that fits", "", "0|LINE|8|0|10|0|20|0|11|100|21|10", VelPlanPaper::kA3, 1000, 1000, true, true},
};

// Joins every message with a trailing newline so that one find searches the whole report; an empty
// report gives an empty string.
std::string Messages(const VelPlanReport& report)
{
    std::string all;
    for (const std::string& message : report.messages)
        all += message + "\n";
    return all;
}

// Width and height of a PNG, from its header.
std::pair<int, int> PngSize(const std::string& png)
{
    // Reads four bytes as a big-endian number, so bytes 00 00 09 B0 give 2480. Width and height
    // sit at offsets 16 and 20, after the eight-byte signature and the IHDR chunk's length and
    // type.
    const auto be = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // A string of 24 bytes or fewer reads as 0 by 0 rather than past its end.
    return png.size() > 24 ? std::pair<int, int>{be(16), be(20)} : std::pair<int, int>{0, 0};
}

} // namespace

TEST(PlanSheet, ChoosesTheFirstStandardScaleThatFits)
{
    for (const ScaleCase& c : kScales) {
        SCOPED_TRACE(c.name);
        // The header tags come before the ENTITIES section, which is how the millimetres row gets
        // its units.
        auto db = OpenDrawing(Tags(std::string(c.header) + "0|SECTION|2|ENTITIES|" + c.entities + "|0|ENDSEC|0|EOF"));
        ASSERT_TRUE(db);
        // Only the scene, the paper and the asked scale go in; an asked scale of 0 lets the layout
        // choose.
        const vel::plan::SheetLayout sheet = vel::plan::LayOut(vel::plan::ReadScene(db->file()), c.paper, c.asked);
        EXPECT_EQ(sheet.scale, c.scale);
        EXPECT_EQ(sheet.band, c.band);
        EXPECT_EQ(sheet.fits, c.fits);
        // The drawing's middle at the frame's middle.
        const vel::plan::Box extents = vel::plan::ReadScene(db->file()).Extents();
        // Maps the middle of the model extents to the page. Whatever the chosen scale, it must
        // land at the frame's centre to within 1e-6.
        const vel::plan::Point middle =
            sheet.modelToPage({(extents.x0 + extents.x1) / 2, (extents.y0 + extents.y1) / 2});
        EXPECT_NEAR(middle.x, (sheet.drawing.x0 + sheet.drawing.x1) / 2, 1e-6);
        EXPECT_NEAR(middle.y, (sheet.drawing.y0 + sheet.drawing.y1) / 2, 1e-6);
    }
}

TEST(PlanFiles, WritesThreeFilesUnderFreeNames)
{
    TempDir dir;
    auto db = OpenDrawing(Drawing("", "", "0|LINE|8|0|10|0|20|0|11|900|21|10"));
    ASSERT_TRUE(db);
    // The output names come from this path's stem, "chantier", followed by " plan" and each
    // extension.
    const std::string drawing = dir.File("chantier.dxf");
    VelPlanReport first, second;
    // An empty description is how success shows here.
    ASSERT_EQ(velWritePlan(*db, drawing, VelPlanOptions{}, first).description(), "");
    EXPECT_EQ(first.pdf, dir.File("chantier plan.pdf"));
    EXPECT_EQ(first.svg, dir.File("chantier plan.svg"));
    EXPECT_EQ(first.png, dir.File("chantier plan.png"));
    EXPECT_EQ(ReadFile(first.pdf).substr(0, 5), "%PDF-");
    const std::string svg = ReadFile(first.svg);
    EXPECT_NE(svg.find("width=\"420mm\" height=\"297mm\""), std::string::npos) << svg.substr(0, 300);
    // 420 mm / 25.4 × 150 = 2480.3 and 297 mm gives 1753.9, so each size is rounded to the nearest
    // pixel.
    EXPECT_EQ(PngSize(ReadFile(first.png)), std::make_pair(2480, 1754)) << "A3 at 150 dots per inch";
    // The 900 m line takes 2500, and the report says that no standard scale from 1:100 to 1:2000
    // fits A3.
    EXPECT_EQ(first.scale, 2500);
    EXPECT_NE(Messages(first).find("ne tient pas sur une feuille A3 à une échelle de 1:100 à 1:2000"),
              std::string::npos)
        << Messages(first);

    // Any one of the three taken takes the number.
    fs::remove(first.pdf);
    // Only the first run's PNG remains, yet all three new files take " 2", so the three names are
    // chosen together.
    fs::remove(first.svg);
    VelPlanOptions a4;
    a4.paper = VelPlanPaper::kA4;
    // 297 mm at 100 dpi is 1169.3 and 210 mm is 826.8, giving 1169 by 827.
    a4.dpi = 100;
    ASSERT_TRUE(velWritePlan(*db, drawing, a4, second));
    EXPECT_EQ(second.pdf, dir.File("chantier plan 2.pdf"));
    EXPECT_EQ(PngSize(ReadFile(second.png)), std::make_pair(1169, 827)) << "A4 at 100 dots per inch";
    EXPECT_NE(ReadFile(second.svg).find("width=\"297mm\" height=\"210mm\""), std::string::npos);
}

// Whichever system call fails, each file is whole or absent, no temporary file is left,
// and the failure names a file and says why.
TEST(PlanFiles, AFailedWriteLeavesEachFileWholeOrAbsent)
{
    auto db = OpenDrawing(Drawing("", "", "0|CIRCLE|8|0|10|0|20|0|40|5"));
    ASSERT_TRUE(db);
    VelPlanOptions options;
    // The whole write repeats once per fault point, so a low resolution keeps each run small.
    options.dpi = 30;
    // failAt picks which system call fails. The loop ends at the first run where no call failed,
    // that is, once failAt is past every call the write makes.
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        TempDir dir;
        VelResult result;
        VelPlanReport report;
        FaultRun run;
        {
            // run is copied out while faults is still alive, so the checks after the block still
            // see which call failed and its error.
            FileFaults faults(failAt);
            result = velWritePlan(*db, dir.File("d.dxf"), options, report);
            run = faults.run;
        }
        std::size_t files = 0;
        // Each entry must be one of the three outputs and hold its format's closing mark (%%EOF,
        // </svg>, IEND). Any other name, such as a temporary file, fails the test.
        for (const auto& entry : fs::directory_iterator(dir.path)) {
            const std::string name = entry.path().filename().string();
            const std::string content = ReadFile(entry.path());
            ++files;
            if (name == "d plan.pdf")
                EXPECT_NE(content.find("%%EOF"), std::string::npos);
            else if (name == "d plan.svg")
                EXPECT_NE(content.find("</svg>"), std::string::npos);
            else if (name == "d plan.png")
                EXPECT_NE(content.find("IEND"), std::string::npos);
            else
                ADD_FAILURE() << "left behind: " << name;
        }
        // A reported success must leave all three files, even when the failing call came after the
        // last rename.
        if (result) {
            // The folder's flush after a rename may fail without undoing the file.
            EXPECT_EQ(files, 3u) << run.failed;
        } else {
            // A failure must name one of the "d plan." files and carry the reason text for the
            // injected error.
            EXPECT_NE(result.description().find("d plan."), std::string::npos) << result.description();
            EXPECT_NE(result.description().find(velFileErrorReason(run.error)), std::string::npos)
                << result.description();
        }
        if (run.failed.empty()) {
            // Writing three files takes more than three calls, so a run that injected nothing with
            // failAt at three or less would mean calls went uncounted.
            EXPECT_GT(failAt, 3);
            break;
        }
    }
}

TEST(PlanFiles, RefusesOptionsOutOfRange)
{
    auto db = OpenDrawing(Drawing("", "", "0|POINT|8|0|10|0|20|0"));
    ASSERT_TRUE(db);
    std::string png;
    VelPlanOptions dpi;
    dpi.dpi = 5000;
    // 5000 dpi lies outside the accepted 30 to 600 and is refused with that range in the message.
    EXPECT_NE(velPlanPng(*db, dpi, png).description().find("de 30 à 600"), std::string::npos);
    VelPlanOptions scale;
    scale.scale = -2;
    EXPECT_NE(velPlanPng(*db, scale, png).description().find("Échelle 1:-2 impossible"), std::string::npos);
    VelPlanOptions width;
    // A pixel width of 640 sets the height from A3's proportions: 640 × 297 / 420 = 452.6, rounded
    // to 453.
    width.pixelWidth = 640;
    ASSERT_TRUE(velPlanPng(*db, width, png));
    EXPECT_EQ(PngSize(png), std::make_pair(640, 453));
}

namespace {

// Decorator that styles the entity of handle 0x2A red with a label, then adds a red legend swatch,
// a title and a note, so its effects show as red pixels and as report text.
void RedLine(AcDbDatabase&, VelPlanOverlay& overlay)
{
    VelPlanEntityStyle style;
    style.handle = 0x2A;
    style.color = {0xFF, 0, 0};
    style.lineweight = 2;
    style.label = "Ligne rouge";
    overlay.entities.push_back(style);
    overlay.legend.push_back({{0xFF, 0, 0}, {}, false, "Rouge", "une ligne"});
    overlay.title = "Opération d'essai";
    overlay.notes.push_back("Note d'essai.");
}

// Throws, to check that a failing decorator is left out and reported while the plan is still made.
void Failing(AcDbDatabase&, VelPlanOverlay&)
{
    throw std::runtime_error("panne");
}

// Pixels of pure red in a PNG.
int RedPixels(const std::string& png)
{
    // Read cursor over the PNG bytes, handed to cairo as the closure of the read callback.
    struct Reader {
        const std::string& data;
        std::size_t at = 0;
    } reader{png};
    // The callback returns CAIRO_STATUS_READ_ERROR when asked for more bytes than remain;
    // otherwise it copies them and moves the cursor.
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->data.size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    int red = 0;
    const unsigned char* data = cairo_image_surface_get_data(image);
    // If the PNG could not be read, the surface has no data and the count stays 0.
    for (int y = 0; data != nullptr && y < cairo_image_surface_get_height(image); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(image); ++x)
            red += (*reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(image) + x * 4) &
                    0xFFFFFF) == 0xFF0000;
    cairo_surface_destroy(image);
    return red;
}

} // namespace

TEST(PlanDecorators, ModulesAddTheirPartInTurn)
{
    // The LINE has handle 2A, which RedLine styles, and colour index 3, so no pure red is drawn
    // before any decorator is added.
    auto db = OpenDrawing(Drawing("", "", "0|LINE|5|2A|8|0|62|3|10|0|20|0|11|50|21|0"));
    ASSERT_TRUE(db);
    std::string png;
    VelPlanReport report;
    ASSERT_TRUE(velPlanPng(*db, VelPlanOptions{}, png, &report));
    EXPECT_EQ(RedPixels(png), 0);

    ASSERT_TRUE(velAddPlanDecorator("essai", &RedLine));
    // A second registration under a name already taken is refused.
    EXPECT_FALSE(velAddPlanDecorator("essai", &RedLine)) << "a name is taken once";
    ASSERT_TRUE(velAddPlanDecorator("panne", &Failing));
    ASSERT_TRUE(velPlanPng(*db, VelPlanOptions{}, png, &report));
    // The red comes from the line, its label and the legend swatch; the failing decorator does not
    // stop the plan.
    EXPECT_GT(RedPixels(png), 1000) << "the line, its label and the legend's swatch";
    EXPECT_NE(Messages(report).find("Note d'essai."), std::string::npos);
    EXPECT_NE(Messages(report).find("La partie « panne » du plan a échoué (panne) ; le plan est fait sans elle."),
              std::string::npos)
        << Messages(report);

    // Decorators stay registered between calls, so both are removed here. Removing one again
    // returns false, and the plan goes back to having no red.
    EXPECT_TRUE(velRemovePlanDecorator("essai"));
    EXPECT_TRUE(velRemovePlanDecorator("panne"));
    EXPECT_FALSE(velRemovePlanDecorator("essai"));
    ASSERT_TRUE(velPlanPng(*db, VelPlanOptions{}, png, &report));
    EXPECT_EQ(RedPixels(png), 0);
}
