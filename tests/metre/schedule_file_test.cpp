// The schedule file: every field round-trips, malformed files are refused with their
// line and nothing delivered, and a write that fails leaves the file and its backup.
#include "schedule_file.hpp"

#include "support/temp_dir.hpp"
#include "text/text.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>

namespace {

using metre::ArticleVector;

// Every field set to something a careless writer would damage.
CZodEVIArticle Tricky(int seed)
{
    // The value tables include extremes such as DBL_MAX, the smallest subnormal 5e-324, negative
    // zero, INT_MIN and INT_MAX, texts with markup characters, CR, LF, tabs and edge spaces, and
    // an empty text.
    CZodEVIArticle a;
    const double reals[] = {12345.67, 1500000, DBL_MAX, -DBL_MIN, 5e-324, -0.0, 0.1, 1e-300, 19.6, 1.0 / 3, 2.5e17};
    const int ints[] = {INT_MIN, INT_MAX, -1, 0, 7, 42};
    const char* texts[] = {"Déblais « en masse » \"quotes\" & <balises>",
                           "ligne 1\r\nligne 2\nfin\r",
                           "  espaces au bord  ",
                           "Voirie\\\\Terrassements\\\\Volumique\\\\GC-001 - Volume des déblais",
                           "\ttab\t",
                           "",
                           "œuvre Œ ÿ € m² m³ 'apostrophe'"};
    // The three counters advance separately from seed, so each field's value depends on how many
    // fields of its type come before it in ArticleFields; with seed 0 the first Real field gets
    // 12345.67 and the second 1500000.
    int r = seed, i = seed, t = seed;
    // Each field entry carries a name, a type and a member pointer, and a.*field writes through
    // that pointer, so every field is set without being named.
    for (const CZodEVIArticleField& field : ArticleFields()) {
        switch (field.type) {
        case CZodEVIArticleField::Type::Real:
            a.*field.real = reals[r++ % std::size(reals)];
            break;
        case CZodEVIArticleField::Type::Int:
            a.*field.integer = ints[i++ % std::size(ints)];
            break;
        case CZodEVIArticleField::Type::Text:
            a.*field.text = texts[t++ % std::size(texts)];
            break;
        }
    }
    return a;
}

void ExpectSameFields(const CZodEVIArticle& expected, const CZodEVIArticle& actual)
{
    for (const CZodEVIArticleField& field : ArticleFields()) {
        SCOPED_TRACE(field.name);
        switch (field.type) {
        case CZodEVIArticleField::Type::Real:
            // Reals are compared by bytes, so -0.0 must stay negative and a NaN must keep its bit
            // pattern, which == would not check.
            EXPECT_EQ(std::memcmp(&(expected.*field.real), &(actual.*field.real), sizeof(double)), 0)
                << expected.*field.real << " became " << actual.*field.real;
            break;
        case CZodEVIArticleField::Type::Int:
            EXPECT_EQ(expected.*field.integer, actual.*field.integer);
            break;
        case CZodEVIArticleField::Type::Text:
            EXPECT_EQ(expected.*field.text, actual.*field.text);
            break;
        }
    }
}

// The pointers point into articles and are valid only while that vector is neither resized nor
// destroyed.
std::vector<const CZodEVIArticle*> Pointers(const std::vector<CZodEVIArticle>& articles)
{
    std::vector<const CZodEVIArticle*> out;
    for (const CZodEVIArticle& a : articles)
        out.push_back(&a);
    return out;
}

TEST(ScheduleFile, EveryFieldRoundTrips)
{
    TempDir dir;
    std::vector<CZodEVIArticle> articles;
    for (int seed = 0; seed < 7; ++seed)
        articles.push_back(Tricky(seed));
    // A default article follows the seven tricky ones.
    articles.push_back(CZodEVIArticle());
    const std::string path = dir.File("VelaBordereau.xml");
    ASSERT_TRUE(metre::WriteScheduleFile(path, Pointers(articles)));
    ArticleVector read;
    const VelResult result = metre::ReadScheduleFile(path, read);
    // VelResult converts to true on success; on failure its message is printed.
    ASSERT_TRUE(result) << result.message;
    ASSERT_EQ(read.size(), articles.size());
    for (std::size_t i = 0; i < articles.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameFields(articles[i], *read[i]);
    }
}

// The file as the document writer made it before the text was written directly: the
// written text must stay this, byte for byte.
std::string DocumentText(const std::vector<const CZodEVIArticle*>& articles)
{
    // The same file built with pugixml: the declaration, the kScheduleRoot element, and one
    // kScheduleArticle element for each non-null article with every field as an attribute in
    // ArticleFields order, saved with two-space indentation.
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = document.append_child(metre::kScheduleRoot);
    for (const CZodEVIArticle* article : articles) {
        // Null entries are skipped; the caller places one in each case so the two writers are
        // checked to skip it alike.
        if (article == nullptr)
            continue;
        pugi::xml_node node = root.append_child(metre::kScheduleArticle);
        for (const CZodEVIArticleField& field : ArticleFields())
            node.append_attribute(field.name).set_value(metre::FieldText(*article, field).c_str());
    }
    std::ostringstream out;
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.str();
}

// Articles whose texts take any byte (NUL and control characters included) and whose
// numbers take any bit pattern, between plainer prices and counts.
std::vector<CZodEVIArticle> Varied(std::size_t count)
{
    // Seeding with count gives each size its own set, the same on every run.
    std::mt19937_64 random(count);
    std::vector<CZodEVIArticle> articles(count);
    for (CZodEVIArticle& a : articles) {
        for (const CZodEVIArticleField& field : ArticleFields()) {
            // kind 0 gives raw bits for reals, any int or text of any bytes; the other kinds give
            // plainer values.
            const unsigned kind = random() % 4;
            // Round numbers of every magnitude and their neighbours: where "%g", fixed and
            // exponent forms part.
            const double round =
                static_cast<double>(random() % 9 + 1) * std::pow(10.0, static_cast<int>(random() % 30) - 10);
            switch (field.type) {
            case CZodEVIArticleField::Type::Real:
                // Kind 0 reinterprets 64 random bits, so NaNs, infinities and subnormals come up;
                // kind 1 gives two decimals up to 999.99; kind 2 gives a round number or its
                // neighbouring double toward zero or infinity; kind 3 gives 0 to 999 scaled by 2
                // to a power from -70 to 69.
                a.*field.real =
                    kind == 0   ? std::bit_cast<double>(random())
                    : kind == 1 ? static_cast<double>(random() % 100000) / 100
                    : kind == 2
                        ? (random() % 3 == 0 ? round : std::nextafter(round, random() % 2 ? 0.0 : HUGE_VAL))
                        : std::ldexp(static_cast<double>(random() % 1000), static_cast<int>(random() % 140) - 70);
                break;
            case CZodEVIArticleField::Type::Int:
                // Kind 0 truncates 64 random bits to an int; the other kinds give 0 to 99.
                a.*field.integer = kind == 0 ? static_cast<int>(random()) : static_cast<int>(random() % 100);
                break;
            case CZodEVIArticleField::Type::Text:
                if (kind != 0) {
                    a.*field.text = "Réseau « EU » 'n°" + std::to_string(random() % 1000) + "' & <fin>";
                    break;
                }
                // Up to 39 bytes, each of any value from 0 to 255.
                for (std::size_t n = random() % 40; n > 0; --n)
                    (a.*field.text) += static_cast<char>(random() % 256);
                break;
            }
        }
    }
    return articles;
}

TEST(ScheduleFile, WrittenTextIsTheDocumentsByteForByte)
{
    std::vector<CZodEVIArticle> tricky;
    for (int seed = 0; seed < 7; ++seed)
        tricky.push_back(Tricky(seed));
    ArticleVector example;
    const std::string examplePath = std::string(VEL_TEST_DATA) + "/../../examples/VelaBordereau.xml";
    ASSERT_TRUE(metre::ReadScheduleFile(examplePath, example));
    std::vector<CZodEVIArticle> exampleCopy;
    for (const auto& a : example)
        exampleCopy.push_back(*a);
    struct Case {
        const char* name;
        std::vector<CZodEVIArticle> articles;
    };
    const Case cases[] = {
        {"none", {}},
        {"defaults", {CZodEVIArticle()}},
        {"tricky", tricky},
        {"example", exampleCopy},
        {"1k varied", Varied(1000)},
        {"10k varied", Varied(10000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const CZodEVIArticle*> pointers = Pointers(c.articles);
        // A null pointer goes in the middle; with no article it goes first.
        pointers.insert(pointers.begin() + static_cast<long>(pointers.size() / 2), nullptr);
        const std::string written = metre::ScheduleToXml(pointers);
        // ScheduleToXml must produce exactly the pugixml rendering of the same articles.
        EXPECT_TRUE(written == DocumentText(pointers)); // megabytes: no diff printed
    }
    std::ifstream in(examplePath, std::ios::binary);
    const std::string exampleFile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Rewriting what was read from the example file must reproduce that file byte for byte.
    EXPECT_EQ(metre::ScheduleToXml(Pointers(exampleCopy)), exampleFile);
}

// The direct reading of the file's numbers agrees with SetFieldText on every form: the
// same value to the bit, or the same refusal.
TEST(ScheduleFile, NumbersReadAsSetFieldTextReadsThem)
{
    // Counts, reals, then forms a hand-made reader would take or refuse unlike SetFieldText.
    const std::vector<const char*> groups[] = {
        {"0", "-0", "007", "42", "-17", "123456789", "1234567890", "-2147483648", "2147483647", "2147483648",
         "999999999999999", "9999999999999999", "12345678901234567890"},
        {"1.5", "-0.0", "0.1", "-12.50", "123456.789012345", "0.000000000000001", "1234567.890123456",
         "1.0000000000000002", "1e5", "1E-400", "1e400"},
        {" 12", "12 ", "\t3\n", "+3", "+-3", "-", "", ".5", "5.", "0x10", "nan", "-inf", "12,5", "1_000"}};
    // The test takes unitPrice as its real field and number as its integer field and requires both
    // to exist in ArticleFields.
    const auto& fields = ArticleFields();
    const auto real =
        std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == std::string("unitPrice"); });
    const auto integer =
        std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == std::string("number"); });
    // The first group crosses the int limits, 2147483647 fitting and 2147483648 not; the last has
    // surrounding spaces, doubled signs, a lone sign, an empty text, hex, nan, a decimal comma and
    // a digit separator.
    for (const std::vector<const char*>& values : groups) {
        for (const char* value : values) {
            for (const CZodEVIArticleField* field : {&*real, &*integer}) {
                SCOPED_TRACE(std::string(field->name) + "=\"" + value + "\"");
                CZodEVIArticle expected;
                // SetFieldText's verdict is the reference: the file reading must accept the same
                // values and give the same bits.
                const bool accepted = metre::SetFieldText(expected, *field, value);
                ArticleVector read;
                // Each value is wrapped in a one-article file with the field as its only
                // attribute.
                const VelResult result = metre::ReadScheduleText(
                    FormatString("<bordereau><article %s=\"%s\"/></bordereau>", field->name, value), "b.xml", read);
                ASSERT_EQ(static_cast<bool>(result), accepted) << result.message;
                if (accepted)
                    ExpectSameFields(expected, *read.at(0));
            }
        }
    }
}

TEST(ScheduleFile, RealsAreWrittenShortAndWithoutLocale)
{
    CZodEVIArticle a;
    a.unitPrice = 12345.67;
    a.metreReal1 = 1500000;
    a.taxRate = 5.5;
    // Under a French LC_NUMERIC, formatting that follows the locale would print decimal commas;
    // the writer must not, and "C" is put back right after.
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const std::string xml = metre::ScheduleToXml({&a});
    std::setlocale(LC_NUMERIC, "C");
    // The reals are expected in their shortest form, 1500000 with no decimals or exponent.
    EXPECT_NE(xml.find("unitPrice=\"12345.67\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("metreReal1=\"1500000\""), std::string::npos);
    EXPECT_NE(xml.find("taxRate=\"5.5\""), std::string::npos);
    EXPECT_NE(xml.find("encoding=\"UTF-8\""), std::string::npos);
}

TEST(ScheduleFile, MalformedFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* name;
        const char* content; // null: no file
        const char* expected;
    } cases[] = {
        {"missing", nullptr, "fichier introuvable"},
        {"not xml", "<?xml version=\"1.0\"?>\n<bordereau>\n<article code=\"A\">\n</bordereau>\n", "ligne 4"},
        {"text", "ceci n'est pas du XML\n", "aucun élément XML"},
        {"other root", "<?xml version=\"1.0\"?>\n\n<devis/>\n",
         "ligne 3 : élément racine <bordereau> attendu, <devis>"},
        {"bad real", "<bordereau>\n<article code=\"A\"/>\n<article unitPrice=\"12,5\"/>\n</bordereau>",
         "ligne 3 : article 2, champ « unitPrice » : nombre attendu, « 12,5 » trouvé"},
        {"bad int", "<bordereau>\n<article number=\"3000000000\"/>\n</bordereau>",
         "ligne 2 : article 1, champ « number » : nombre entier attendu"},
        {"unknown field", "<bordereau>\n<article prix=\"1\"/>\n</bordereau>",
         "ligne 2 : article 1, champ inconnu « prix »"},
        {"twice", "<bordereau>\n<article code=\"A\" code=\"B\"/>\n</bordereau>", "champ « code » en double"},
        {"stray element", "<bordereau>\n<article/>\n<ligne/>\n</bordereau>",
         "ligne 3 : élément <article> attendu, <ligne>"},
        {"article after the root", "<bordereau>\n<article/>\n</bordereau>\n<article code=\"B\"/>\n",
         "ligne 4 : élément <article> après la fin de <bordereau> ; un bordereau n'a qu'un élément racine"},
        {"truncated", "<bordereau>\n<article code=\"A\"/>\n<article code=\"B\"", "ligne 3"},
        // Reading rewrites escapes and name ends in place; lines are those of the file.
        {"lines after escapes",
         "<bordereau>\n<article\ncode=\"a&#10;b&#10;c&#10;\"\n/>\n<article prix=\"1\"/>\n</bordereau>",
         "ligne 5 : article 2, champ inconnu « prix »"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.content ? dir.Write(std::string(c.name) + ".xml", c.content) : dir.File("absent.xml");
        ArticleVector out;
        // out starts with one article so a refused read can be seen to leave it as it was, neither
        // cleared nor added to.
        out.push_back(std::make_unique<CZodEVIArticle>());
        const VelResult result = metre::ReadScheduleFile(path, out);
        EXPECT_EQ(result.status, c.content ? VelStatus::kMalformed : VelStatus::kNotFound);
        EXPECT_EQ(result.file, path);
        if (c.content) {
            // The line the message names is the one the caller is given.
            EXPECT_NE(result.message.find(", ligne " + std::to_string(result.line) + " : "), std::string::npos)
                << result.message;
            EXPECT_FALSE(result.expected.empty());
        }
        EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(c.expected), std::string::npos) << result.message;
        EXPECT_EQ(out.size(), 1u) << "a refused file delivers nothing";
        if (c.content) {
            // A refused file is not altered on disk.
            EXPECT_EQ(dir.Read(std::string(c.name) + ".xml"), c.content);
        }
    }
}

std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    // Only the first occurrence is replaced; a missing pattern fails the test and returns the text
    // unchanged, so a case built on a pattern no longer in the written text is caught.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A file as the module writes it is read straight from its text; any other form (a file
// edited by hand, a fault) is left to the document reading, which gives the articles or
// the message. Both readings agree wherever the direct one reads.
TEST(ScheduleFile, DirectReadingAgreesWithTheDocumentOrStandsAside)
{
    // Seeds 0 and 3 give two articles with different values in the same fields.
    const CZodEVIArticle first = Tricky(0), second = Tricky(3);
    const std::string written = metre::ScheduleToXml({&first, &second});
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto one = [&](const std::string& article) {
        return declaration + "<bordereau>\n  " + article + "\n</bordereau>\n";
    };
    std::string crlf;
    // The written text with each LF turned into CR LF.
    for (const char c : written)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // direct says whether ReadScheduleDirectly reads the text, reads whether the document reading
    // accepts it; every case the direct reading takes is also one the document reading accepts,
    // with the same articles.
    struct Case {
        const char* name;
        std::string text;
        bool direct; // read straight from the text
        bool reads;
    } cases[] = {
        {"as written", written, true, true},
        {"empty, as written", metre::ScheduleToXml({}), true, true},
        {"empty root closed apart", declaration + "<bordereau>\n</bordereau>", true, true},
        {"CRLF line ends", crlf, true, true},
        {"fields in another order, tabs", one("<article\tunit=\"m²\"\tcode=\"A\" nature=\"3\"\n/>"), true, true},
        {"raw > and ' in values", one("<article code=\"a>b\" unit=\"'m'\" />"), true, true},
        {"numbers in other forms", one("<article unitPrice=\"1e5\" number=\"-0\" taxRate=\"-0\" />"), true, true},
        {"no attribute", one("<article />"), true, true},
        {"comment", Replaced(written, "<bordereau>\n", "<bordereau>\n<!-- prix négociés -->\n"), false, true},
        {"single quotes", one("<article code='A' />"), false, true},
        {"spaces around =", one("<article code = \"A\" />"), false, true},
        {"unknown escape", one("<article code=\"D&eacute;blais\" />"), false, true},
        {"hexadecimal reference", one("<article code=\"&#xE9;\" />"), false, true},
        {"reference beyond ASCII", one("<article code=\"&#233;&#8364;\" />"), false, true},
        {"reference to NUL", one("<article code=\"a&#0;b\" />"), false, true},
        {"reference with four digits", one("<article code=\"&#0065;\" />"), false, true},
        {"entity of a doctype",
         Replaced(written, "<bordereau>", "<!DOCTYPE bordereau [<!ENTITY p \"12\">]>\n<bordereau>"), false, true},
        {"BOM", "\xEF\xBB\xBF" + written, false, true},
        {"no declaration", written.substr(declaration.size()), false, true},
        {"other declaration", Replaced(written, "encoding=\"UTF-8\"", "encoding='UTF-8' standalone=\"yes\""), false,
         true},
        {"element without space", one("<article/>"), false, true},
        {"element closed apart", one("<article code=\"A\"></article>"), false, true},
        {"end tag with space", Replaced(written, "</bordereau>", "</bordereau >"), false, true},
        {"CDATA in an article", one("<article code=\"A\"><![CDATA[x]]></article>"), false, true},
        {"duplicate attribute", one("<article code=\"A\" code=\"B\" />"), false, false},
        {"unknown field", one("<article prix=\"1\" />"), false, false},
        {"bad number", one("<article unitPrice=\"12,5\" />"), false, false},
        {"int too large", one("<article number=\"3000000000\" />"), false, false},
        {"attributes glued", one("<article code=\"A\"unit=\"m\" />"), false, false},
        {"NUL in a value", one(std::string("<article code=\"a") + '\0' + "b\" />"), false, false},
        {"other root", Replaced(written, "bordereau>", "devis>"), false, false},
        {"text between articles", Replaced(written, "  <article", "prix <article"), false, false},
        {"element in an article", one("<article code=\"A\"><prix/></article>"), false, false},
        {"text after the root", written + "fin\n", false, true},
        {"second root", written + "<bordereau />\n", false, false},
        {"truncated", written.substr(0, written.size() / 2), false, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArticleVector direct, document, read, fromFile;
        // A placeholder article lets a direct reading that stands aside be seen to leave the
        // vector as it was.
        direct.push_back(std::make_unique<CZodEVIArticle>());
        EXPECT_EQ(metre::ReadScheduleDirectly(c.text, direct), c.direct);
        const VelResult byDocument = metre::ReadScheduleDocument(c.text, "b.xml", document);
        EXPECT_EQ(static_cast<bool>(byDocument), c.reads) << byDocument.message;
        if (!c.direct) {
            EXPECT_EQ(direct.size(), 1u) << "a text left to the document reading is not read in part";
        }
        // The placeholder is dropped before articles are compared.
        direct.erase(direct.begin());
        // ReadScheduleText must give the document reading's status, line and message in every
        // case, whichever reading it uses.
        const VelResult result = metre::ReadScheduleText(c.text, "b.xml", read);
        EXPECT_EQ(result.status, byDocument.status);
        EXPECT_EQ(result.line, byDocument.line);
        EXPECT_EQ(result.message, byDocument.message);
        // The file goes through the reading in place, which messages count lines apart from.
        const std::string path = dir.Write("b.xml", c.text);
        const VelResult fileResult = metre::ReadScheduleFile(path, fromFile);
        EXPECT_EQ(fileResult.status, byDocument.status);
        EXPECT_EQ(fileResult.line, byDocument.line);
        // A failed file read names the full path where the text reading names "b.xml", so the path
        // is swapped before comparing; successful reads compare as they are.
        EXPECT_EQ(fileResult ? fileResult.message : Replaced(fileResult.message, path, "b.xml"), byDocument.message);
        for (const ArticleVector* other : {&direct, &read, &fromFile}) {
            // The direct reading's articles are compared only where it did read.
            if (other == &direct && !c.direct)
                continue;
            ASSERT_EQ(other->size(), document.size());
            for (std::size_t i = 0; i < document.size(); ++i)
                ExpectSameFields(*document[i], *(*other)[i]);
        }
    }
}

TEST(ScheduleFile, WriteKeepsThePreviousVersionAsBackup)
{
    TempDir dir;
    const std::string path = dir.File("b.xml");
    CZodEVIArticle first, second;
    first.code = "V1";
    second.code = "V2";
    ASSERT_TRUE(metre::WriteScheduleFile(path, {&first}));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak")) << "nothing to back up the first time";
    // The second write moves the first version to b.xml.bak.
    ASSERT_TRUE(metre::WriteScheduleFile(path, {&second}));
    ArticleVector now, backup;
    ASSERT_TRUE(metre::ReadScheduleFile(path, now));
    ASSERT_TRUE(metre::ReadScheduleFile(path + ".bak", backup));
    EXPECT_EQ(now.at(0)->code, "V2");
    EXPECT_EQ(backup.at(0)->code, "V1");
}

TEST(ScheduleFile, WriteThatFailsMidwayLeavesFileAndBackup)
{
    TempDir dir;
    const std::string path = dir.File("b.xml");
    CZodEVIArticle one;
    one.code = "V1";
    ASSERT_TRUE(metre::WriteScheduleFile(path, {&one}));
    one.code = "V2";
    ASSERT_TRUE(metre::WriteScheduleFile(path, {&one}));
    const std::string file = dir.Read("b.xml"), backup = dir.Read("b.xml.bak");

    // 2000 copies of Tricky(1) make a file much larger than the 64 KiB limit set below.
    std::vector<CZodEVIArticle> many(2000, Tricky(1));
    // The file size limit makes the write fail after its first blocks, as a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it makes
    // the write fail with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // Only the soft limit is lowered, for this one write; the limit and the signal handler are
    // restored before any check.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const VelResult result = metre::WriteScheduleFile(path, Pointers(many));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result.status, VelStatus::kCannotWrite);
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_NE(result.message.find("non enregistré : fichier trop gros pour ce disque (pendant l'écriture)"),
              std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find(path), std::string::npos);
    // Neither the file nor its backup is touched by the failed write.
    EXPECT_EQ(dir.Read("b.xml"), file);
    EXPECT_EQ(dir.Read("b.xml.bak"), backup);
    std::size_t entries = 0;
    // Counting every entry in the directory shows what the failed write left behind.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path))
        ++entries;
    EXPECT_EQ(entries, 3u) << "the file, its backup and its lock; no temporary file is left behind";
}

TEST(ScheduleFile, WriteIntoMissingFolderFailsCleanly)
{
    TempDir dir;
    CZodEVIArticle a;
    const VelResult result = metre::WriteScheduleFile(dir.File("absent/b.xml"), {&a});
    EXPECT_EQ(result.status, VelStatus::kCannotWrite);
    EXPECT_NE(result.message.find("absent/b.xml"), std::string::npos);
    // The failed write must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "absent"));
}

} // namespace
