// The estimate's workbooks as a spreadsheet reader and a printer see them: the client
// workbook's documents cell by cell (live formulas with their values, French number
// formats, print set-up), the control workbook's links, the example printed by
// LibreOffice; the files written beside the drawing whole or not at all; the operation's
// identity kept in the drawing.
#include "estimate_fixture.hpp"

#include "../host/file_faults.hpp"
#include "drawing_records.hpp"
#include "estimate_files.hpp"
#include "estimate_workbooks.hpp"
#include "workbook_check.hpp"
#include "metre_services.hpp"
#include "operation_command.hpp"

#include "support/result.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "text/text.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

namespace {

bool HasOpenpyxl()
{
    return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

// The workbook as a spreadsheet reader sees it: each cell's formula and value (and link),
// each sheet's print set-up, protection and page breaks, the number formats in use.
std::string ReadWorkbook(const std::string& path)
{
    const std::string script = R"(
import sys, zipfile, re, openpyxl
formulas = openpyxl.load_workbook(sys.argv[1])
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
print("sheets|" + ",".join(formulas.sheetnames))
for sheet in formulas.worksheets:
    name = sheet.title
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                v = values[name][cell.coordinate].value
                if isinstance(cell.value, str) and not cell.value.startswith("="):
                    v = ""
                link = ("|" + (cell.hyperlink.target or "") + "#" + (cell.hyperlink.location or "")) if cell.hyperlink else ""
                print("%s!%s|%s|%s%s" % (name, cell.coordinate, cell.value, v, link))
    setup = sheet.page_setup
    print("%s!print|%s|%s|%s|%s|%s" % (name, sheet.print_title_rows, setup.paperSize, setup.orientation,
          setup.scale, len(sheet.row_breaks.brk)))
    print("%s!header|%s|%s|%s" % (name, sheet.oddHeader.left.text, sheet.oddHeader.center.text,
          sheet.oddHeader.right.text))
    print("%s!footer|%s|%s" % (name, sheet.oddFooter.left.text, sheet.oddFooter.center.text))
    print("%s!protected|%s" % (name, bool(sheet.protection.sheet)))
with zipfile.ZipFile(sys.argv[1]) as z:
    styles = z.read("xl/styles.xml").decode()
    for code in sorted(set(re.findall(r"formatCode=.([^\x22]*).", styles))):
        print("format|" + code.replace("&quot;", chr(34)))
)";
    return Shell("/usr/bin/python3 -c '" + script + "' '" + path + "'");
}

void ExpectCells(const std::string& cells, std::initializer_list<std::string> expected)
{
    for (const std::string& cell : expected) {
        SCOPED_TRACE(cell);
        EXPECT_NE(cells.find(cell + "\n"), std::string::npos) << cells;
    }
}

TEST_F(EstimateTest, ClientWorkbookHasLiveFormulasWithTheirValues)
{
    if (!HasOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    const std::string path = dir.File("Devis.xlsx");
    // The paving made per project; a second schedule article at price 0.
    lines.push_back(Line("Enrobé (Route A)", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A", 2, kPavingPath, "m²", 12.345));
    lines.push_back(
        Line("Enrobé (Plateforme)", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Plateforme", 1, kPavingPath, "m²", 12.345));
    lines.push_back(Line("Essais", 5, "", "**Forfait", 0, kTestsPath, "u", 0));
    lines.erase(lines.begin() + 1); // the paving summed over both projects
    metre::Estimate estimate = Build();
    estimate.operation.client = "R&D";
    metre::LineRows rows;
    ASSERT_TRUE(metre::WriteClientWorkbook(path, estimate, "€", rows));
    const std::string cells = ReadWorkbook(path);
    ExpectCells(
        cells, {"sheets|DQE,Récapitulatif,BPU,DQE à compléter", "DQE!A1|Détail quantitatif estimatif|",
                "DQE!A2|Réseaux, Divers, Voirie|",
                // The identity, an unset field as a line to fill in by hand.
                "DQE!A4|Opération : Plan|", "DQE!A5|Maître d'ouvrage : R&D|", "DQE!A11|Date : 06/12/2026|",
                "DQE!A12|Référence : Devis|", "DQE!A14|N°|", "DQE!H14|TVA|", "DQE!A15|1  Réseaux|", "DQE!A16|1.1  EU1|",
                // One price, two lines (the second for a project the drawing lacks), the price
                // on the article's row.
                "DQE!A17|1.1.1|", "DQE!B17|EU-001|", "DQE!C17|Tuyau PVC 200|", "DQE!F17|45.5|45.5", "DQE!C18|– EU1|",
                "DQE!E18|123.46|123.46", "DQE!G18|=ROUND(E18*F17,2)|5617.43", "DQE!H18|19.6|19.6", "DQE!C19|– EU2|",
                "DQE!G19|=ROUND(E19*F17,2)|0", "DQE!A20|Sous-total 1.1 EU1|", "DQE!G20|=SUBTOTAL(9,G17:G19)|5617.43",
                "DQE!A21|Total 1 Réseaux|", "DQE!G21|=SUBTOTAL(9,G15:G20)|5617.43",
                // A lump sum without unit prints "Ft"; a price 0 "pour mémoire".
                "DQE!C25|Essais|", "DQE!D25|Ft|", "DQE!F25|1.005|1.005", "DQE!G25|=ROUND(E25*F25,2)|1.01",
                "DQE!H25|5.5|5.5", "DQE!D26|u|", "DQE!F26|P.M.|", "DQE!G26|P.M.|", "DQE!G27|=SUBTOTAL(9,G25:G26)|1.01",
                "DQE!C33|– Route A|", "DQE!G33|=ROUND(E33*F32,2)|3092.42", "DQE!C34|– Plateforme|",
                "DQE!G34|=ROUND(E34*F32,2)|1234.5", "DQE!A38|Total HT|", "DQE!G38|=SUBTOTAL(9,G15:G36)|9945.36",
                "DQE!A39|TVA 5,5 %|", "DQE!G39|=ROUND(SUMIF(H18:H34,5.5,G18:G34)*5.5/100,2)|0.06",
                "DQE!G40|=ROUND(SUMIF(H18:H34,19.6,G18:G34)*19.6/100,2)|1949.09", "DQE!A41|Total TTC|",
                "DQE!G41|=G38+SUM(G39:G40)|11894.51",
                // Wrapped where the row height expects it, in every spreadsheet.
                "DQE!A43|Arrêté le présent détail estimatif à la somme de : Onze mille huit cent quatre-vingt-quatorze "
                "euros et\ncinquante-et-un centimes toutes taxes comprises.|",
                // Printed one A4 page wide at full size, headings on every page, the page count
                // of the document in its footer.
                "DQE!print|$14:$14|9|portrait|None|0", "DQE!header|Plan|Détail quantitatif estimatif|06/12/2026",
                "DQE!footer|Devis|Page &P / 1", "DQE!protected|False",
                // The recapitulation reads the DQE's totals.
                "Récapitulatif!A1|Récapitulatif du détail quantitatif estimatif|", "Récapitulatif!B16|EU1|",
                "Récapitulatif!C16|=DQE!G20|5617.43", "Récapitulatif!A17|Total 1 Réseaux|",
                "Récapitulatif!C17|=DQE!G21|5617.43", "Récapitulatif!C30|=DQE!G41|11894.51",
                // The BPU: each price once, in figures and in words.
                "BPU!A1|Bordereau des prix unitaires|", "BPU!A17|1.1.1|", "BPU!C17|Tuyau PVC 200|", "BPU!E17|45.5|45.5",
                "BPU!C18|Quarante-cinq euros et cinquante centimes|", "BPU!E23|P.M.|", "BPU!C24|Pour mémoire|",
                "BPU!C28|Douze virgule trois quatre cinq euros|", "BPU!A30|Arrêté le présent bordereau à 4 prix.|",
                // The blank DQE: prices to type, amounts and totals that follow them, the rest
                // locked.
                "DQE à compléter!A1|Cadre du détail quantitatif estimatif|",
                "DQE à compléter!G19|=IF(F18=\"\",\"\",ROUND(E19*F18,2))|None", "DQE à compléter!G21|=SUBTOTAL(9,G18:G20)|0",
                "DQE à compléter!F27|P.M.|", "DQE à compléter!G42|=G39+SUM(G40:G41)|0",
                "DQE à compléter!A47|Cachet et signature de l'entreprise :|", "DQE à compléter!protected|True",
                // French numbers whatever the reader's locale.
                "format|[$-40C]#,##0.00\\ \"€\"", "format|[$-40C]#,##0.00##\\ \"€\"", "format|[$-40C]0.0##\\ \"%\""});
    EXPECT_NE(cells.find("DQE à compléter!A13|Entreprise : ……"), std::string::npos) << cells;
    EXPECT_EQ(cells.find("DQE à compléter!F18|"), std::string::npos) << "the price left to the bidder";
    EXPECT_EQ(cells.find("**"), std::string::npos) << "no pseudo-project printed";
    EXPECT_EQ(cells.find("PRJ_"), std::string::npos) << "no quantity key printed";
    EXPECT_EQ(cells.find("plan.dxf"), std::string::npos);
    EXPECT_EQ(rows.size(), estimate.LineCount());
}

TEST_F(EstimateTest, ControlWorkbookLeadsToTheClientLines)
{
    if (!HasOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    TempDir dir;
    const metre::Estimate estimate = Build();
    metre::LineRows rows;
    ASSERT_TRUE(metre::WriteClientWorkbook(dir.File("Devis 2.xlsx"), estimate, "€", rows));
    ASSERT_TRUE(metre::WriteControlWorkbook(dir.File("Devis 2 - contrôle.xlsx"), estimate, "€", rows, "Devis 2.xlsx"));
    const std::string cells = ReadWorkbook(dir.File("Devis 2 - contrôle.xlsx"));
    ExpectCells(
        cells, {"sheets|À vérifier,Origine des quantités,Plan,Synthèse,Graphique",
                // No drawing here: the plan says why it is missing.
                "Plan!B3|Plan indisponible : aucun dessin.|",
                "À vérifier!A1|2 ligne(s) à vérifier avant d'envoyer le devis « Devis ».|",
                "À vérifier!C4|Tuyau PVC 200 (EU2)|", "À vérifier!D4|projet « EU2 » absent du dessin ; quantité nulle|",
                "À vérifier!E4|=HYPERLINK(\"Devis 2.xlsx#DQE!A19\",\"ligne 19\")|ligne 19",
                "À vérifier!D5|sans unité dans le bordereau (« Ft » imprimé)|", "Origine des quantités!D4|EU1|",
                "Origine des quantités!F4|\"RSX_TUY_LIN_3D_PVC 200\"|", "Origine des quantités!G4|123.456|123.456",
                "Origine des quantités!I5|projet absent du dessin|", "Origine des quantités!D7|Plateforme|",
                "Origine des quantités!E7|Plate-forme|", "Origine des quantités!D8|**Forfait|",
                "Origine des quantités!I8|forfait|", "Origine des quantités!print|$3:$3|9|landscape|95|0",
                "Synthèse!B4|Réseaux / EU1|", "Synthèse!C4|5617.43|5617.43", "Synthèse!C7|9945.36|9945.36"});
    // LibreOffice takes the formulas for links to the DQE's rows, as it takes a sheet's
    // hyperlinks: its PDF carries them.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    Shell("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + dir.File("profil") +
          " --headless --convert-to pdf 'Devis 2 - contrôle.xlsx'");
    const std::string links = Shell("/usr/bin/python3 -c 'import re, sys\n"
                                    "for u in re.findall(rb\"/URI *\\((.*?)\\)\", open(sys.argv[1], \"rb\").read()):\n"
                                    "    print(u.decode())' '" +
                                    dir.File("Devis 2 - contrôle.pdf") + "'");
    EXPECT_NE(links.find("Devis%202.xlsx#DQE!A19\n"), std::string::npos) << links;
}

// The plan of the drawing, as the metre module draws it, goes in the control workbook only.
TEST_F(EstimateTest, ControlWorkbookShowsThePlan)
{
    metre::Estimate estimate = Build();
    std::unique_ptr<AcDbDatabase> drawing;
    ASSERT_EQ(velOpenDrawing(VEL_EXAMPLES_DIR "/projet_vrd.dxf", drawing).description(), "");
    VelPlanOptions options;
    options.pixelWidth = 400;
    ASSERT_TRUE(velPlanPng(*drawing, options, estimate.plan));
    TempDir dir;
    metre::LineRows rows;
    ASSERT_TRUE(metre::WriteClientWorkbook(dir.File("Devis.xlsx"), estimate, "€", rows));
    ASSERT_TRUE(metre::WriteControlWorkbook(dir.File("c.xlsx"), estimate, "€", rows, "Devis.xlsx"));
    const std::string count = "/usr/bin/python3 -c 'import sys, zipfile; print(sum(\"media/image\" in n for n in "
                              "zipfile.ZipFile(sys.argv[1]).namelist()))' '";
    EXPECT_EQ(Shell(count + dir.File("c.xlsx") + "'"), "1\n");
    EXPECT_EQ(Shell(count + dir.File("Devis.xlsx") + "'"), "0\n");
}

// Every line leads to its row of the DQE, however many there are (hyperlinks of a sheet
// stop at 65,530), unless the client workbook's name cannot be written in a link; rows
// handed over in another order than the lines' still lead each line to its own.
TEST_F(EstimateTest, ControlWorkbookLinksEveryLine)
{
    struct Case {
        const char* client;
        std::size_t lines;
        bool reversed;
        // Links on the checks and sources sheets, note, sheet hyperlinks, first and last target.
        const char* counted;
    };
    const std::string longName = std::string(226, 'x') + ".xlsx";
    const Case cases[] = {
        {"Devis.xlsx", 70000, false, "2 70002 False 0 A21 A70022\n"},
        {"Devis.xlsx", 5, true, "2 7 False 0 A21 A27\n"},
        {"Devis \"final\".xlsx", 3, false, "2 5 False 0 A21 A25\n"},
        {"Devis #2.xlsx", 3, false, "0 0 True 0 - -\n"},
        {longName.c_str(), 3, false, "0 0 True 0 - -\n"},
        {longName.c_str() + 1, 3, false, "2 5 False 0 A21 A25\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        metre::Estimate estimate = Build();
        metre::EstimateArticle& article = estimate.lots[0].chapters[0].articles[0];
        article.lines.resize(c.lines, article.lines[0]);
        metre::LineRows rows;
        unsigned row = 20;
        ForEachLine(estimate, [&](const metre::EstimateArticle&, const metre::EstimateLine& line) {
            rows.push_back({&line, row++});
        });
        if (c.reversed)
            std::reverse(rows.begin(), rows.end());
        TempDir dir;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(metre::WriteControlWorkbook(dir.File("c.xlsx"), estimate, "€", rows, c.client));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing on the user's terminal";
        const std::string counted =
            Shell("/usr/bin/python3 -c 'import sys, zipfile, re\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "s = [z.read(\"xl/worksheets/sheet%d.xml\" % n).decode() for n in (1, 2)]\n"
                  "t = re.findall(\"#DQE!(A[0-9]+)\", s[1]) or [\"-\"]\n"
                  "print(s[0].count(\"<f>HYPERLINK(\"), s[1].count(\"<f>HYPERLINK(\"), \"sans lien\" in s[1],"
                  " sum(t.count(\"<hyperlink \") for t in s), t[0], t[-1])' '" +
                  dir.File("c.xlsx") + "'");
        EXPECT_EQ(counted, c.counted);
    }
}

// Each page of a PDF: its size in points, how many of its text lines overlap another,
// and its text, one "page <n>|<w>x<h>|<overlaps>|<text>" line a page.
std::string PdfPages(const std::string& pdf)
{
    const std::string script = R"(
import sys, xml.etree.ElementTree as ET
x = "{http://www.w3.org/1999/xhtml}"
for number, page in enumerate(ET.parse(sys.argv[1]).getroot().iter(x + "page"), 1):
    lines = [([float(l.get(k)) for k in ("xMin", "yMin", "xMax", "yMax")], " ".join(w.text or "" for w in l))
             for l in page.iter(x + "line")]
    # Two texts drawn over each other (the lines of one wrapped cell touch at most).
    overlaps = sum(1 for i, (a, _) in enumerate(lines) for (b, _) in lines[i + 1:]
                   if min(a[2], b[2]) - max(a[0], b[0]) > 1
                   and min(a[3], b[3]) - max(a[1], b[1]) > 0.5 * min(a[3] - a[1], b[3] - b[1]))
    print("page %d|%.0fx%.0f|%d|%s" % (number, float(page.get("width")), float(page.get("height")), overlaps,
                                       " / ".join(t for _, t in lines)))
)";
    const std::string boxes = pdf + ".html";
    Shell("pdftotext -bbox-layout '" + pdf + "' '" + boxes + "'");
    return Shell("/usr/bin/python3 -c '" + script + "' '" + boxes + "'");
}

// LibreOffice converts the workbook to PDF under a locale; the text of its pages.
std::string Render(const TempDir& dir, const std::string& workbook, const std::string& locale)
{
    const std::string pdf = dir.File(workbook.substr(0, workbook.size() - 5) + ".pdf");
    std::filesystem::remove(pdf);
    Shell("cd '" + dir.path.string() + "' && LANG=" + locale + " LC_ALL=" + locale +
          " soffice -env:UserInstallation=file://" + dir.File("profil-" + locale) + " --headless --convert-to pdf '" +
          workbook + "'");
    return PdfPages(pdf);
}

// The example's client workbook printed by LibreOffice as its receiver prints it: each
// document on its own A4 pages numbered within it, French numbers whatever the locale,
// nothing internal.
TEST(EstimatePrint, ClientDocumentsPrintAsSent)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0 ||
        std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) or poppler-utils (pdftotext) is not installed";
    ExampleEstimate example = MakeExampleEstimate();
    const metre::Estimate estimate = example.Build();
    ASSERT_GT(estimate.LineCount(), 90u);
    TempDir dir;
    metre::LineRows rows;
    ASSERT_TRUE(metre::WriteClientWorkbook(dir.File("Devis.xlsx"), estimate, "€", rows));
    const std::string pages = Render(dir, "Devis.xlsx", "C");
    // The documents in order, by the title on their first page.
    const char* const titles[] = {"Détail quantitatif estimatif", "Récapitulatif du détail quantitatif estimatif",
                                  "Bordereau des prix unitaires", "Cadre du détail quantitatif estimatif"};
    std::istringstream in(pages);
    int document = -1, page = 0, count = 0, total = 0;
    std::vector<int> counts;
    for (std::string line; std::getline(in, line);) {
        SCOPED_TRACE(line.substr(0, 300));
        ++total;
        const std::smatch found = [&] {
            std::smatch m;
            std::regex_search(line, m, std::regex("Page ([0-9]+) / ([0-9]+)"));
            return m;
        }();
        ASSERT_FALSE(found.empty()) << "a page number";
        if (std::stoi(found[1]) == 1) {
            ++document;
            ASSERT_LT(document, 4);
            EXPECT_NE(line.find(std::string(titles[document]) + " / Voirie, Réseau EP, Réseau EU"), std::string::npos)
                << "the document's title and scope";
            counts.push_back(std::stoi(found[2]));
            page = 0;
            count = std::stoi(found[2]);
        }
        EXPECT_EQ(std::stoi(found[1]), ++page);
        EXPECT_EQ(std::stoi(found[2]), count);
        EXPECT_EQ(line.find(FormatString("page %d|595x842|0|", total)), 0u) << "A4 portrait, no text overlapping";
        for (const char* text : {"Lotissement Les Tilleuls", "06/12/2026", "N°", "Désignation"})
            EXPECT_NE(line.find(text), std::string::npos) << text;
        for (const char* internal : {"**", "PRJ_", "RSX_", "/chantiers", "À vérifier", "Origine des quantités"})
            EXPECT_EQ(line.find(internal), std::string::npos) << internal;
    }
    EXPECT_EQ(counts.size(), 4u);
    EXPECT_GE(counts.size() > 0 ? counts[0] : 0, 3) << "pages of the DQE";
    for (const char* text : {"4 500,00 €", "Sous-total 3.2 Canalisation EU", "Total 2 Réseau EP", "TVA 20 %",
                             "Total TTC", "Arrêté le présent détail estimatif à la somme de",
                             "Quatre mille cinq cents euros", "Maître d'ouvrage : Commune & syndicat", "(suite)"})
        EXPECT_NE(pages.find(text), std::string::npos) << text;
    // The same pages under a French locale.
    if (Shell("locale -a").find("fr_FR.utf8") != std::string::npos) {
        EXPECT_EQ(Render(dir, "Devis.xlsx", "fr_FR.UTF-8"), pages);
    }
}

// One sheet of a workbook as LibreOffice computes it (formulas recalculated on opening),
// as ";" separated text.
std::string SheetAsComputed(const TempDir& dir, const std::string& workbook, int sheet)
{
    const std::string csv = dir.File("calcul.csv");
    Shell("cd '" + dir.path.string() + "' && rm -f calcul*.csv && cp '" + workbook +
          "' calcul.xlsx && soffice -env:UserInstallation=file://" + dir.File("profil-calcul") +
          " --headless --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,false,false,false," +
          std::to_string(sheet) + "' calcul.xlsx && mv calcul-*.csv calcul.csv");
    return ReadFile(csv);
}

// The amount a computed sheet shows on the row of a label.
double AmountOf(const std::string& csv, const std::string& label)
{
    std::istringstream in(csv);
    for (std::string row; std::getline(in, row);)
        if (row.rfind(label + ";", 0) == 0) {
            std::string amount = row.substr(row.rfind(';') + 1);
            std::replace(amount.begin(), amount.end(), ',', '.');
            return std::stod(amount);
        }
    return -1;
}

// The blank DQE as a bidder uses it: prices typed in its free cells give the amounts and
// totals; the priced DQE, recalculated, gives its stored totals.
TEST(EstimatePrint, SpreadsheetComputesTheTotals)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0 || !HasOpenpyxl())
        GTEST_SKIP() << "LibreOffice (soffice) or python3-openpyxl is not installed";
    ExampleEstimate example = MakeExampleEstimate();
    const metre::Estimate estimate = example.Build();
    TempDir dir;
    metre::LineRows rows;
    ASSERT_TRUE(metre::WriteClientWorkbook(dir.File("Devis.xlsx"), estimate, "€", rows));
    const std::string priced = SheetAsComputed(dir, "Devis.xlsx", 1);
    EXPECT_DOUBLE_EQ(AmountOf(priced, "Total HT"), estimate.totalExclTax) << priced;
    EXPECT_DOUBLE_EQ(AmountOf(priced, "Total TTC"), estimate.totalInclTax) << priced;
    // A bidder's price of 10 € for every price left free.
    const std::string typed = Shell(
        "/usr/bin/python3 -c 'import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1]); ws = wb[\"DQE à compléter\"]; n = 0\n"
        "for (c,) in ws.iter_rows(min_col=6, max_col=6):\n"
        "    if type(c).__name__ == \"Cell\" and c.value is None and not c.protection.locked:\n"
        "        c.value = 10; n += 1\n"
        "wb.save(sys.argv[2]); print(n)' '" +
        dir.File("Devis.xlsx") + "' '" + dir.File("Offre.xlsx") + "'");
    double expected = 0;
    std::size_t prices = 0;
    for (const metre::EstimateLot& lot : estimate.lots)
        for (const metre::EstimateChapter& chapter : lot.chapters)
            for (const metre::EstimateArticle& article : chapter.articles) {
                if (article.ForMemory())
                    continue;
                ++prices;
                for (const metre::EstimateLine& line : article.lines)
                    expected += metre::RoundToCents(line.quantity * 10);
            }
    EXPECT_EQ(typed, std::to_string(prices) + "\n");
    const std::string offer = SheetAsComputed(dir, "Offre.xlsx", 4);
    EXPECT_NEAR(AmountOf(offer, "Total HT"), expected, 0.005) << offer;
    EXPECT_NEAR(AmountOf(offer, "Total TTC"), metre::RoundToCents(expected * 1.2), 0.005) << offer;
}

class EstimateService : public EstimateTest {
protected:
    void SetUp() override
    {
        EstimateTest::SetUp();
        std::vector<const CZodEVIArticle*> pointers;
        for (const auto& a : schedule)
            pointers.push_back(a.get());
        ASSERT_TRUE(metre::WriteScheduleFile(dir.File("VelaBordereau.xml"), pointers));
        metre::RememberSchedulePath(dir.File("VelaBordereau.xml"));
    }
    void TearDown() override { acDocManager->closeAll(); }
    TempDir dir;
    ScriptedSession session{"", "devis.scr"};
    std::istringstream& script = session.input;
    std::ostringstream& output = session.output;
};

TEST_F(EstimateService, EstimatesAreWrittenBesideTheDrawingAndRecordedInIt)
{
    const std::string drawing = dir.File("plan.dxf");
    acDocManager->createDocument(std::move(db), drawing);
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0) << output.str();
    ASSERT_EQ(metre::ShowEstimate("Devis 2", &pointers), 0) << output.str();
    for (const char* file : {"Devis.xlsx", "Devis - contrôle.xlsx", "Devis.csv", "Devis 2 - contrôle.xlsx"})
        EXPECT_TRUE(std::filesystem::exists(dir.File(file))) << file;
    EXPECT_NE(dir.Read("Devis 2.csv").find(";;Total TTC;;;;11894,51;"), std::string::npos);
    EXPECT_NE(output.str().find("  Total TTC             11 894,51 €\n"
                                "  À vérifier avant envoi : 2 ligne(s), voir le classeur de contrôle.\n"
                                "  Attention : « Tuyau PVC 200 (EU2) » : projet « EU2 » absent du dessin, quantité 0.\n"
                                "  Devis à envoyer : " +
                                dir.File("Devis.xlsx") + "\n  Contrôle : " + dir.File("Devis - contrôle.xlsx") +
                                "\n  CSV : " + dir.File("Devis.csv") + "\n"),
              std::string::npos)
        << output.str();
    // What the command tells of the estimate as a whole, said once, by the next estimate of
    // that name.
    const std::vector<std::string> notes = {"Réseau « AEP » : absent du bordereau des prix."};
    ASSERT_EQ(metre::KeepNotes("Devis", &notes), 0);
    output.str("");
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0) << "the same name replaces the estimate";
    EXPECT_NE(output.str().find("  Attention : Réseau « AEP » : absent du bordereau des prix.\n"), std::string::npos)
        << output.str();
    if (HasOpenpyxl()) {
        const std::string control = ReadWorkbook(dir.File("Devis - contrôle.xlsx"));
        ExpectCells(control, {"À vérifier!A1|2 ligne(s) à vérifier et 1 point(s) sur tout le devis avant d'envoyer "
                              "le devis « Devis ».|",
                              "À vérifier!C4|Tout le devis|",
                              "À vérifier!D4|Réseau « AEP » : absent du bordereau des prix.|"});
    }
    output.str("");
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0);
    EXPECT_EQ(output.str().find("AEP"), std::string::npos) << "told once";
    std::vector<std::string> names;
    ASSERT_EQ(metre::ListEstimates(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Devis", "Devis 2"}));

    // The record survives a save and a new reading of the drawing.
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(*acDocManager->curDocument()->database(), text)));
    std::unique_ptr<AcDbDatabase> reread;
    ASSERT_EQ(velReadDrawing(text, "plan.dxf", reread).description(), "");
    const std::vector<metre::EstimateRecord> records = metre::RecordedEstimates(*reread);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].workbookPath, dir.File("Devis.xlsx"));
    EXPECT_EQ(records[0].lineCount, 4);
    EXPECT_DOUBLE_EQ(records[1].totalInclTax, 11894.51);
}

// An estimate is written whole or not at all: its three files and its record in the
// drawing all change, or none does, whichever call of the writer fails.
TEST_F(EstimateService, WriteThatFailsAnywhereChangesNothing)
{
    acDocManager->createDocument(std::move(db), dir.File("plan.dxf"));
    AcDbDatabase& database = *acDocManager->curDocument()->database();
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0) << output.str();
    const std::vector<std::string> files = {"Devis.xlsx", "Devis - contrôle.xlsx", "Devis.csv"};
    std::map<std::string, std::string> before;
    for (const std::string& file : files)
        before[file] = dir.Read(file);
    const double total = metre::RecordedEstimates(database).at(0).totalExclTax;
    const std::size_t entries = std::distance(std::filesystem::directory_iterator(dir.path), {});
    lines[0].unitPrice = 50;
    int status = 0, failures = 0;
    ForEveryFailingCall(
        [&] {
            for (const std::string& file : files)
                dir.Write(file, before[file]);
            std::string error;
            metre::EstimateRecord record = metre::RecordedEstimates(database).at(0);
            record.totalExclTax = total;
            ASSERT_TRUE(metre::RecordEstimate(database, record, error)) << error;
            output.str("");
        },
        [&] { status = metre::ShowEstimate("Devis", &pointers); },
        [&](const FaultRun& run) {
            SCOPED_TRACE(run.failed + " n° " + std::to_string(run.calls));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), entries) << "no file left";
            const bool recorded = metre::RecordedEstimates(database).at(0).totalExclTax != total;
            EXPECT_EQ(recorded, status == 0);
            for (const std::string& file : files)
                EXPECT_EQ(dir.Read(file) == before[file], status != 0) << file;
            if (status != 0) {
                ++failures;
                EXPECT_NE(output.str().find(" non enregistré : "), std::string::npos) << output.str();
            }
        });
    EXPECT_GT(failures, 5);
}

// What the workbook library cannot be trusted with: a workbook cut short is refused
// before anything is replaced; an estimate too large for a sheet goes to the CSV alone
// and says so; a name that is a symbolic link is never written through.
TEST_F(EstimateService, WorkbooksThatWouldNotOpenAreNeverWritten)
{
    metre::Estimate huge = Build();
    acDocManager->createDocument(std::move(db), dir.File("plan.dxf"));
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0) << output.str();
    const std::string workbook = dir.Read("Devis.xlsx");
    for (std::size_t cut : {workbook.size() / 2, workbook.size() - 30}) {
        SCOPED_TRACE(cut);
        const std::string truncated = dir.Write("cut.xlsx", workbook.substr(0, cut));
        EXPECT_FALSE(metre::CheckWorkbook(truncated, "Devis.xlsx"));
    }
    EXPECT_TRUE(metre::CheckWorkbook(dir.File("Devis.xlsx"), "Devis.xlsx"));
    // A sheet whose data stops short, zipped whole: the archive reads, the XML does not end.
    const std::string repacked = dir.File("repacked.xlsx");
    ASSERT_EQ(Shell("/usr/bin/python3 -c 'import sys, zipfile\n"
                    "a = zipfile.ZipFile(sys.argv[1]); b = zipfile.ZipFile(sys.argv[2], \"w\")\n"
                    "for n in a.namelist():\n"
                    "    d = a.read(n)\n"
                    "    b.writestr(n, d[:4096] if n == \"xl/worksheets/sheet1.xml\" else d)\n"
                    "b.close()' '" +
                    dir.File("Devis.xlsx") + "' '" + repacked + "'"),
              "");
    const VelResult cut = metre::CheckWorkbook(repacked, "Devis.xlsx");
    EXPECT_NE(cut.description().find("« xl/worksheets/sheet1.xml »"), std::string::npos) << cut.description();

    // Too many lines for a sheet: the CSV alone, the previous workbooks gone, said once.
    metre::EstimateArticle& article = huge.lots[0].chapters[0].articles[0];
    article.lines.resize(1100000, article.lines[0]);
    ASSERT_TRUE(metre::WorkbookLimit(huge));
    EXPECT_NE(metre::WorkbookLimit(huge)->find("1 048 576"), std::string::npos);
    bool workbooks = true;
    const metre::EstimatePaths paths{dir.File("Devis.xlsx"), dir.File("Devis - contrôle.xlsx"), dir.File("Devis.csv")};
    const VelResult written =
        metre::WriteEstimateFiles(paths, huge, "€", [] { return VelResult(); }, workbooks);
    ASSERT_TRUE(written) << written.description();
    EXPECT_FALSE(workbooks);
    ASSERT_EQ(written.warnings.size(), 1u);
    EXPECT_NE(written.warnings[0].find("tout entier dans le CSV"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(paths.client));
    EXPECT_FALSE(std::filesystem::exists(paths.control));
    EXPECT_GT(dir.Read("Devis.csv").size(), 1100000u * 20);

    // Links, dangling or not, are refused.
    std::filesystem::create_symlink(dir.File("ailleurs.xlsx"), dir.File("Lien.xlsx"));
    output.str("");
    EXPECT_NE(metre::ShowEstimate("Lien", &pointers), 0);
    EXPECT_NE(output.str().find("c'est un lien symbolique"), std::string::npos) << output.str();
    EXPECT_FALSE(std::filesystem::exists(dir.File("ailleurs.xlsx")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Lien.csv")));
}

// The tag scan that reads a workbook's parts back, on texts where a scan 16 bytes at a
// time can go wrong: marks on either side of a 16-byte boundary, '>' and the other quote
// inside a value, a value or tag left open at the very end.
TEST(WorkbookCheck, XmlTagsAreReadAsAParserWould)
{
    const std::string pad(13, ' ');
    const struct {
        std::string xml;
        const char* problem;
    } cases[] = {
        {R"(<?xml version="1.0"?><a><b x="1" y='2'/><c>t</c></a>)", nullptr},
        {"<a" + pad + "x=\"1\"><b/></a>", nullptr},
        {"<a" + pad + " x=\"1\"><b/></a>", nullptr},
        {"<a" + pad + pad + "x=\"v>w'\" y='\">'><b/></a>", nullptr},
        {"<a x=\"" + pad + pad + "></a>\"></a>", nullptr},
        {"<a><!-- <b> --><![CDATA[</a>]]></a>", nullptr},
        {"<a x=\"1></a>", "balise non terminée"},
        {"<a x='1\"></a>", "balise non terminée"},
        {"<a" + pad + pad + pad, "balise non terminée"},
        {"<a><b></a></b>", "balise fermante sans sa balise ouvrante"},
        {"<a><b x=\">\">", "élément non fermé"},
        {"<a/><b/>", "plusieurs éléments racines"},
        {"texte", "aucun élément"},
        {"<a><!-- </a>", "commentaire non terminé"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        const char* problem = metre::XmlTagProblem(c.xml);
        EXPECT_EQ(problem == nullptr ? "" : std::string(problem), c.problem == nullptr ? "" : c.problem);
    }
}

// A drawing never saved has its estimates written in the current folder; when that
// folder has been removed meanwhile, the write fails with its message, the host stays up,
// and the drawing's folder reads "./".
TEST_F(EstimateService, UnsavedDrawingWhoseCurrentFolderWentAway)
{
    acDocManager->createDocument(std::move(db), "");
    const std::filesystem::path previous = std::filesystem::current_path();
    TempDir gone;
    std::filesystem::current_path(gone.path);
    std::filesystem::remove_all(gone.path);
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    const int status = metre::ShowEstimate("Devis", &pointers);
    resbuf prefix;
    const int prefixStatus = acedGetVar("DWGPREFIX", &prefix);
    std::filesystem::current_path(previous);
    ASSERT_EQ(prefixStatus, RTNORM);
    EXPECT_STREQ(prefix.resval.rstring, "./");
    velRbClear(&prefix);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.str().find("Fichier « ./Devis.xlsx » non enregistré"), std::string::npos) << output.str();
}

TEST_F(EstimateService, RefusedWithoutDrawingOrWithABadName)
{
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    EXPECT_NE(metre::ShowEstimate("Devis", &pointers), 0);
    EXPECT_NE(output.str().find("Devis « Devis » : aucun dessin ouvert."), std::string::npos) << output.str();
    acDocManager->createDocument(std::move(db), dir.File("plan.dxf"));
    for (const std::string name : {"../Devis", "   ", "Devis\t2", "Devis\x7F"}) {
        SCOPED_TRACE(name);
        output.str("");
        EXPECT_NE(metre::ShowEstimate(name, &pointers), 0);
        EXPECT_NE(output.str().find("ne peut pas servir de nom de fichier"), std::string::npos) << output.str();
        EXPECT_FALSE(std::filesystem::exists(dir.File(name + ".xlsx")));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "Devis.xlsx"));
}

// The identity typed at the command's prompts, the current values as defaults, "." to
// clear one; kept in the drawing through a save, a reading by another program and a
// writing by it; printed on the estimates.
TEST_F(EstimateService, OperationIdentityIsKeptWithTheDrawing)
{
    acDocManager->createDocument(std::move(db), dir.File("Les Tilleuls.dxf"));
    AcDbDatabase& database = *acDocManager->curDocument()->database();
    ASSERT_TRUE(metre::AddMetreCommands());
    // A later version's field, which this one keeps.
    {
        velop::Operation first;
        std::string error;
        ASSERT_TRUE(metre::RecordOperation(database, first, error)) << error;
        AcDbDictionary* named = nullptr;
        ASSERT_EQ(database.getNamedObjectsDictionary(named, AcDb::kForRead), Acad::eOk);
        AcDbObject* object = nullptr;
        ASSERT_EQ(named->getAt(velop::kOperationRecord, object, AcDb::kForWrite), Acad::eOk);
        named->close();
        VelRbBuilder data;
        data.add(velRbString(1, "CHANTIER"));
        data.add(velRbString(3, "n° 12"));
        const VelRbPtr list(data.release());
        ASSERT_EQ(static_cast<AcDbXrecord*>(object)->setFromRbChain(list.get()), Acad::eOk);
        object->close();
    }
    session.Answer("\nCommune de Tilleul\nBET VRD\n.\nPRO indice B\n\n\n");
    ASSERT_TRUE(Succeeded(velRunCommand("MetreOperation"))) << output.str();
    metre::RemoveMetreCommands();
    EXPECT_NE(output.str().find("Opération <Les Tilleuls> : "), std::string::npos) << output.str();
    EXPECT_NE(output.str().find("  Lot : (à compléter)"), std::string::npos) << output.str();
    const auto expectIdentity = [](AcDbDatabase* read) {
        const velop::Operation operation = velop::ReadOperation(read);
        EXPECT_EQ(operation.operation, "Les Tilleuls");
        EXPECT_EQ(operation.client, "Commune de Tilleul");
        EXPECT_EQ(operation.designer, "BET VRD");
        EXPECT_EQ(operation.lot, "");
        EXPECT_EQ(operation.phase, "PRO indice B");
        EXPECT_EQ(operation.author, "");
    };
    expectIdentity(&database);
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(database, text)));
    EXPECT_NE(text.find("CHANTIER"), std::string::npos) << "the unknown field is kept";
    const std::string saved = dir.Write("Les Tilleuls.dxf", text);
    if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
        const std::string copy = dir.File("copie.dxf");
        ASSERT_EQ(Shell("/usr/bin/python3 -c 'import sys, ezdxf; ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2])' '" +
                        saved + "' '" + copy + "'"),
                  "");
        std::unique_ptr<AcDbDatabase> reread;
        ASSERT_EQ(velOpenDrawing(copy, reread).description(), "");
        expectIdentity(reread.get());
    }
    std::vector<CZodEVIAssocLine*> pointers = Pointers();
    ASSERT_EQ(metre::ShowEstimate("Devis", &pointers), 0) << output.str();
    EXPECT_NE(dir.Read("Devis.xlsx").size(), 0u);
}

} // namespace
