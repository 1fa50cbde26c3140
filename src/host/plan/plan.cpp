// The host's plans of drawings: the scene read once, the modules' parts added, the sheet
// laid out, then drawn on each kind of page (PDF, SVG, PNG), each file written whole or
// not at all under the first free name beside the drawing.
#include "velhost/plan.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "host/dxf/drawing.hpp"
#include "host/plan/render.hpp"
#include "host/plan/scene.hpp"
#include "host/plan/sheet.hpp"
#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/files.h"

namespace fs = std::filesystem;
using namespace vel::plan;

namespace {

// Converts millimetres to PDF points: 72 points per inch over 25.4 mm per inch, about 2.8346, so a
// 210 mm sheet width becomes about 595.3 points.
constexpr double kPointsPerMm = 72 / 25.4;
// Problems named one by one in the messages; the others are counted.
constexpr std::size_t kProblemsNamed = 10;

// Everything a plan needs, prepared once for all its pages.
struct Prepared {
    // Read once from the database's file by ReadScene; every page draws this same scene and only
    // reads it.
    Scene scene;
    // Filled by the modules' decorators. Its entity styles become looks; its title, title lines
    // and legend go into the content; its notes end the messages.
    VelPlanOverlay overlay;
    // Keyed by entity handle. Painter looks a top-level entity up here to override its colour,
    // weight, dashes, label and fill.
    Looks looks;
    // The result of LayOut on the scene for the requested paper and scale: the sheet's size in
    // millimetres, its scale, and whether it is empty or fits.
    SheetLayout sheet;
    // The title block's text, shared by the three pages so that they all show the same title and
    // date.
    SheetContent content;
};

// When the plan is made: SOURCE_DATE_EPOCH when set, so that the same drawing gives the
// same documents, else now.
std::time_t Now()
{
    // The variable is used only when ParseInt yields a value of zero or more. Text that does not
    // parse, or a negative number such as "-5", falls through to the clock.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        const auto seconds = ParseInt(epoch);
        if (seconds && *seconds >= 0)
            return static_cast<std::time_t>(*seconds);
    }
    return std::time(nullptr);
}

// Formats as day/month/year in local time, zero-padded. tm_mon counts from 0 and tm_year from
// 1900, hence the +1 and the +1900.
std::string DateText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return FormatString("%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

// Every refusal in this file carries the status kCannotWrite, whatever its cause; the 0 is passed
// as is.
VelResult Refuse(const std::string& what, const std::string& message)
{
    return VelResult::Failed(VelStatus::kCannotWrite, what, 0, message);
}

// Options are checked before anything is read or any name is taken, so a bad option costs nothing
// and leaves no file.
VelResult CheckOptions(const VelPlanOptions& o)
{
    // The test is written as a negated acceptance so that NaN, which fails every comparison, is
    // refused as well. A scale of 0 passes: the message offers it for letting the layout choose
    // the first usual scale at which the drawing fits.
    if (!(o.scale == 0 || (o.scale >= 1 && o.scale <= 1e7)))
        return Refuse("plan", FormatString("Échelle 1:%s impossible : donnez un nombre de 1 à 10 000 000, ou aucun "
                                           "pour la première échelle usuelle où le dessin tient.",
                                           FormatRealShortest(o.scale).c_str()));
    // Resolution is checked only when no pixel width is given. A pixel width takes precedence in
    // RasterPage, so dpi is then neither checked nor used.
    if (o.pixelWidth == 0 && !(o.dpi >= VelPlanOptions::kMinDpi && o.dpi <= VelPlanOptions::kMaxDpi))
        return Refuse(
            "plan", FormatString("Résolution de %s points par pouce impossible : donnez-en une de %.0f à %.0f.",
                                 FormatRealShortest(o.dpi).c_str(), VelPlanOptions::kMinDpi, VelPlanOptions::kMaxDpi));
    // An A3 sheet at the highest resolution is 9921 points wide.
    if (o.pixelWidth != 0 && (o.pixelWidth < 100 || o.pixelWidth > 10000))
        return Refuse("plan", FormatString("Largeur d'image de %d points impossible : donnez-en une de 100 à 10 000.",
                                           o.pixelWidth));
    // A default VelResult means success; callers test it with !result.
    return {};
}

// Packs the colour as 0xRRGGBB, the form SetColor unpacks. For example, r=255, g=128, b=0 gives
// 0xFF8000.
std::uint32_t Rgb(const VelPlanColor& c)
{
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

// The order matters. The scene is read before the decorators run, looks are built from the overlay
// they filled, and the layout needs the scene. The date is taken once here, so every page of one
// plan shows the same date.
void Prepare(AcDbDatabase& database, const std::string& drawingPath, const VelPlanOptions& options, Prepared& p)
{
    p.scene = ReadScene(database.file());
    velRunPlanDecorators(database, p.overlay);
    // Each assignment overwrites the entry, so a later style for the same handle replaces an
    // earlier one.
    for (const VelPlanEntityStyle& style : p.overlay.entities)
        p.looks[style.handle] = {Rgb(style.color), style.lineweight, style.dashes, style.label, style.fill};
    // options.scale is passed through unchanged; 0 lets LayOut pick the scale.
    p.sheet = LayOut(p.scene, options.paper, options.scale);
    const fs::path drawing(drawingPath);
    p.content.drawing = drawing.filename().string();
    // When no module gives a title, the drawing's stem is used: "Maison.dxf" becomes "Maison".
    p.content.title = p.overlay.title.empty() ? drawing.stem().string() : p.overlay.title;
    p.content.lines = p.overlay.titleLines;
    p.content.date = DateText(Now());
    p.content.legend = p.overlay.legend;
}

// Builds the report's messages in a fixed order: sheet problems, undrawn kinds, bad entities,
// paper-space count, cut-off warning, then the modules' notes as given.
std::vector<std::string> Messages(const Prepared& p, const RenderStats& stats)
{
    std::vector<std::string> out;
    const Scene& scene = p.scene;
    const SheetLayout& sheet = p.sheet;
    if (sheet.empty)
        out.push_back("Rien de visible dans l'espace objet du dessin : le plan est vide.");
    // At most one sheet message is added. The usual-scale message needs a drawing that both fits
    // and is not empty, and a scale coarser than the last entry of kStandardScales.
    if (!sheet.fits)
        out.push_back(FormatString("À l'échelle %s, le dessin dépasse de la feuille %s : seule sa partie centrale "
                                   "figure sur le plan.",
                                   ScaleText(sheet.scale).c_str(), PaperName(sheet.paper)));
    else if (!sheet.empty && sheet.scale > kStandardScales[std::size(kStandardScales) - 1])
        out.push_back(FormatString("Le dessin ne tient pas sur une feuille %s à une échelle de 1:100 à 1:2000 : il "
                                   "est à l'échelle %s.",
                                   PaperName(sheet.paper), ScaleText(sheet.scale).c_str()));
    if (!scene.notDrawn.empty()) {
        std::vector<std::string> kinds;
        // Each kind becomes a "count type" item, for example "3 IMAGE", joined with commas.
        for (const auto& [type, count] : scene.notDrawn)
            kinds.push_back(FormatString("%zu %s", count, type.c_str()));
        out.push_back("Entités que le plan ne dessine pas : " + JoinStrings(kinds, ", ") + ".");
    }
    if (!scene.problems.empty()) {
        std::vector<std::string> named;
        // Only the first kProblemsNamed problems are named. With 13 problems, 10 are listed with
        // handle, type and reason, and the text ends with "et 3 autre(s)".
        for (std::size_t i = 0; i < scene.problems.size() && i < kProblemsNamed; ++i) {
            const Problem& problem = scene.problems[i];
            // Handles are printed in upper-case hexadecimal, widened to unsigned long long for
            // %llX.
            named.push_back(FormatString("%llX (%s) : %s", static_cast<unsigned long long>(problem.handle),
                                         problem.type.c_str(), problem.reason.c_str()));
        }
        std::string text =
            FormatString("%zu entité(s) laissée(s) de côté, le dessin est à corriger : ", scene.problems.size()) +
            JoinStrings(named, " ; ");
        if (scene.problems.size() > kProblemsNamed)
            text += FormatString(" ; et %zu autre(s)", scene.problems.size() - kProblemsNamed);
        out.push_back(text + ".");
    }
    if (scene.paperSpace > 0)
        out.push_back(
            FormatString("%zu entité(s) de l'espace papier, hors du plan de l'espace objet.", scene.paperSpace));
    // stats.cut is set by Painter once the drawn count passes kMaxPlanShapes. The limit is shown
    // in millions.
    if (stats.cut)
        out.push_back(FormatString("Plan incomplet : plus de %.0f millions d'éléments à dessiner (blocs ou motifs de "
                                   "hachures en grand nombre) ; les derniers sont laissés de côté.",
                                   kMaxPlanShapes / 1e6));
    for (const std::string& note : p.overlay.notes)
        out.push_back(note);
    return out;
}

// Where cairo's pages go: a file being written, in pieces of some size rather than the
// many small ones cairo gives, or memory.
struct Stream {
    // Set for pages written to disk. Callers set exactly one of file and memory; WritePiece tests
    // memory first.
    VelAtomicFile* file = nullptr;
    // Set for a PNG kept in memory. Appending there never fails.
    std::string* memory = nullptr;
    // Holds the first failure. Once it is failed, Flush writes nothing more and WritePiece reports
    // a write error to cairo.
    VelResult result;
    // Bytes gathered from cairo's small writes until they reach kPiece.
    std::string held;

    // 65536 bytes: the held text is written once it reaches this size, and whatever remains is
    // written by the final Flush.
    static constexpr std::size_t kPiece = 1 << 16;
    // Writes what is held; false once a write failed.
    bool Flush()
    {
        // The held bytes are discarded even when nothing is written, so a failed stream does not
        // keep growing.
        if (file != nullptr && result && !held.empty())
            result = file->write(held);
        held.clear();
        return static_cast<bool>(result);
    }
};

// The callback cairo calls with each piece of output. For a file, pieces pile up in held and go
// out in blocks of at least 64 KiB; the last block goes out in the page's own Flush.
cairo_status_t WritePiece(void* closure, const unsigned char* data, unsigned int length)
{
    auto* stream = static_cast<Stream*>(closure);
    const std::string_view piece(reinterpret_cast<const char*>(data), length);
    if (stream->memory != nullptr) {
        stream->memory->append(piece);
        return CAIRO_STATUS_SUCCESS;
    }
    stream->held.append(piece);
    if (stream->held.size() >= Stream::kPiece)
        stream->Flush();
    // Returning CAIRO_STATUS_WRITE_ERROR makes cairo stop and put the surface in error, which the
    // page then sees in its status.
    return stream->result ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Draws the sheet on a surface whose user units are `unitsPerMm` of a millimetre.
cairo_status_t DrawOn(cairo_surface_t* surface, double unitsPerMm, double pixelsPerMm, const Prepared& p,
                      RenderStats& stats)
{
    // Raster pages pass a positive pixelsPerMm and vector pages pass 0. The value both selects the
    // white background and lets the painter adjust line widths and text to pixel size.
    cairo_t* cr = cairo_create(surface);
    if (pixelsPerMm > 0) {
        // A new image surface is all zero, which RGB24 shows as black, so the raster page is
        // painted white first. Vector pages need no background.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    // From here on, user units are millimetres of the sheet. Painter captures this matrix as its
    // base.
    cairo_scale(cr, unitsPerMm, unitsPerMm);
    {
        // Fonts is scoped so that its pango context, created from cr, is released before cr is
        // destroyed.
        Fonts fonts(cr);
        DrawSheet(cr, fonts, p.sheet, p.scene, p.looks, p.content, pixelsPerMm, stats);
    }
    // The status is read before cairo_destroy, since cr is gone after it.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    return status;
}

// A failed write to the stream wins over cairo's status, which would then only echo it as a write
// error. Otherwise the cairo error is named, with out-of-memory given its own wording.
VelResult Failed(const std::string& file, cairo_status_t status, const Stream& stream)
{
    if (!stream.result)
        return stream.result;
    return Refuse(
        file, FormatString("« %s » : le plan n'a pas pu être dessiné (%s) ; rien n'est écrit.", file.c_str(),
                           status == CAIRO_STATUS_NO_MEMORY ? "mémoire insuffisante" : cairo_status_to_string(status)));
}

// Draws a vector page (PDF or SVG) into the stream.
VelResult VectorPage(bool pdf, const Prepared& p, Stream& stream, const std::string& file, RenderStats& stats)
{
    // The SVG is in millimetres: its size says so, and its user units are millimetres.
    const double units = pdf ? kPointsPerMm : 1;
    // For a PDF, an A4 sheet of 210 × 297 mm becomes about 595.3 × 841.9 points. For an SVG, the
    // numbers stay millimetres.
    const double w = p.sheet.width * units, h = p.sheet.height * units;
    cairo_surface_t* surface = pdf ? cairo_pdf_surface_create_for_stream(WritePiece, &stream, w, h)
                                   : cairo_svg_surface_create_for_stream(WritePiece, &stream, w, h);
    if (pdf) {
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, ("Plan - " + p.content.title).c_str());
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "velhost");
        std::tm tm{};
        // Now() is asked again, so SOURCE_DATE_EPOCH fixes the PDF's creation date too. The date
        // is written in UTC with a trailing Z.
        const std::time_t t = Now();
        gmtime_r(&t, &tm);
        const std::string date = FormatString("%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    } else {
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_MM);
    }
    // A surface that failed to create is not drawn on, but it still goes through finish and
    // destroy below.
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = DrawOn(surface, units, 0, p, stats);
    // Finishing makes cairo emit the rest of the document through WritePiece. It must come before
    // the final status is read and before the surface is destroyed.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Writes the bytes still held; a failure here is caught by the stream.result test just after.
    stream.Flush();
    if (status != CAIRO_STATUS_SUCCESS || !stream.result)
        return Failed(file, status, stream);
    return {};
}

// Writes one PNG chunk: its length, type, data and the CRC of type and data.
cairo_status_t WriteChunk(Stream& stream, const char (&type)[5], std::string_view data)
{
    // A chunk holds a 4-byte big-endian length of the data alone, the 4-byte type, the data, then
    // a CRC-32 over type and data. An empty IEND chunk is therefore 12 bytes.
    std::string chunk;
    chunk.reserve(data.size() + 12);
    const auto put32 = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += static_cast<char>((value >> shift) & 0xFF);
    };
    put32(static_cast<std::uint32_t>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    // The CRC starts after the 4 length bytes, so it covers exactly type and data.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    put32(static_cast<std::uint32_t>(crc));
    return WritePiece(&stream, reinterpret_cast<const unsigned char*>(chunk.data()),
                      static_cast<unsigned int>(chunk.size()));
}

// The page as a PNG of RGB rows without filter, deflated at zlib's fastest level. A plan
// is mostly paper, which that level packs about as well as the default; cairo's own
// writer takes libpng's adaptive filters and default level, several times slower, which
// every estimate would pay for the plan of its control workbook.
cairo_status_t WritePng(cairo_surface_t* surface, Stream& stream)
{
    // Flushing before reading the pixels makes sure cairo's pending drawing has reached the memory
    // read below.
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return CAIRO_STATUS_INVALID_SIZE;
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    cairo_status_t status = WritePiece(&stream, kSignature, sizeof kSignature);
    std::string header;
    // IHDR starts with the width, then the height, each as 4 big-endian bytes.
    for (const int value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    if (status == CAIRO_STATUS_SUCCESS)
        status = WriteChunk(stream, "IHDR", header);
    z_stream z{};
    // If zlib cannot start, no image data follows and the page fails.
    if (deflateInit(&z, Z_BEST_SPEED) != Z_OK)
        return CAIRO_STATUS_NO_MEMORY;
    // Each PNG row is one filter byte then 3 bytes per pixel. A 2480-pixel row takes 7441 bytes.
    std::string row(1 + 3 * static_cast<std::size_t>(width), '\0'); // filter byte 0: none
    std::string out(1 << 16, '\0');
    // Drains deflate into out until it leaves room unused, which means all the input was taken. On
    // Z_FINISH it goes on until the stream ends. Each full or partial buffer becomes its own IDAT
    // chunk of at most 65536 bytes. After a failed write it keeps draining but writes nothing.
    const auto deflateInto = [&](int flush) {
        int result = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR)
                return CAIRO_STATUS_NO_MEMORY;
            const std::size_t made = out.size() - z.avail_out;
            if (made > 0 && status == CAIRO_STATUS_SUCCESS)
                status = WriteChunk(stream, "IDAT", std::string_view(out.data(), made));
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return status;
    };
    // Rows stop at the first failed status, so a full disk does not cost the rest of the image's
    // compression.
    for (int y = 0; y < height && status == CAIRO_STATUS_SUCCESS; ++y) {
        // Cairo keeps a pixel as a native 32-bit word, red in bits 16 to 23.
        const auto* source = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        char* target = row.data() + 1;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = source[x];
            *target++ = static_cast<char>((pixel >> 16) & 0xFF);
            *target++ = static_cast<char>((pixel >> 8) & 0xFF);
            *target++ = static_cast<char>(pixel & 0xFF);
        }
        // The input is reset for each row. deflateInto takes it all before returning, so the row
        // buffer can be refilled.
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        status = deflateInto(Z_NO_FLUSH);
    }
    if (status == CAIRO_STATUS_SUCCESS)
        status = deflateInto(Z_FINISH);
    // The stream's memory is released whether or not the rows were written.
    deflateEnd(&z);
    if (status == CAIRO_STATUS_SUCCESS)
        status = WriteChunk(stream, "IEND", {});
    return status;
}

// Draws the PNG page into the stream.
VelResult RasterPage(const VelPlanOptions& options, const Prepared& p, Stream& stream, const std::string& file,
                     RenderStats& stats, int& width, int& height)
{
    // With a pixel width of 2480 on a 210 mm sheet, there are 11.81 pixels per mm; 300 dpi gives
    // the same 300/25.4. The PNG is then round(210 × 11.81) = 2480 by round(297 × 11.81) = 3508
    // pixels.
    const double pixelsPerMm = options.pixelWidth > 0 ? options.pixelWidth / p.sheet.width : options.dpi / 25.4;
    width = static_cast<int>(std::lround(p.sheet.width * pixelsPerMm));
    height = static_cast<int>(std::lround(p.sheet.height * pixelsPerMm));
    // RGB24 has no alpha channel, which matches the RGB rows WritePng writes.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_status_t status = cairo_surface_status(surface);
    // The same pixelsPerMm serves as user units per mm and as the resolution the painter uses to
    // adjust.
    if (status == CAIRO_STATUS_SUCCESS)
        status = DrawOn(surface, pixelsPerMm, pixelsPerMm, p, stats);
    if (status == CAIRO_STATUS_SUCCESS)
        status = WritePng(surface, stream);
    cairo_surface_destroy(surface);
    stream.Flush();
    if (status != CAIRO_STATUS_SUCCESS || !stream.result)
        return Failed(file, status, stream);
    return {};
}

// "<folder>/<name> plan", or "<name> plan 2"... the first for which none of the three
// files exists.
bool FreeBase(const fs::path& folder, const std::string& stem, std::string& base)
{
    // Tries "stem plan", then "stem plan 2", up to "stem plan 9999". A name is taken if any of its
    // three extensions exists, so the three files of one plan always share a base.
    for (int n = 1; n < 10000; ++n) {
        const fs::path candidate = folder / (stem + (n == 1 ? " plan" : FormatString(" plan %d", n)));
        bool taken = false;
        for (const char* extension : {".pdf", ".svg", ".png"}) {
            std::error_code ec;
            // symlink_status looks at the link itself, so even a dangling link makes the name
            // taken.
            const fs::file_status status = fs::symlink_status(candidate.string() + extension, ec);
            taken = taken || (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none);
        }
        if (!taken) {
            base = candidate.string();
            return true;
        }
    }
    return false;
}

// Uses the given path, else the database's own file name, else "Dessin.dxf". The result is passed
// through velAbsolutePath, so the plan's folder and stem come from an absolute path.
std::string DrawingPath(AcDbDatabase& database, const std::string& given)
{
    const std::string path = !given.empty() ? given : database.fileName();
    return velAbsolutePath(path.empty() ? std::string("Dessin.dxf") : path);
}

} // namespace

// Steps run in order: check the options, pick a free base, prepare once, open all three files,
// draw PDF then SVG then PNG, and commit only after all three are drawn. Any failure returns
// before the first commit.
VelResult velWritePlan(AcDbDatabase& database, const std::string& drawingPath, const VelPlanOptions& options,
                       VelPlanReport& report)
{
    // The report is cleared first, so a failure never leaves the values of an earlier plan in it.
    report = {};
    if (VelResult checked = CheckOptions(options); !checked)
        return checked;
    const std::string drawing = DrawingPath(database, drawingPath);
    std::string base;
    const fs::path folder = fs::path(drawing).parent_path();
    if (!FreeBase(folder, fs::path(drawing).stem().string(), base))
        return Refuse(folder.string(), FormatString("« %s » : aucun nom libre pour le plan (de « plan » à « plan "
                                                    "9999 ») ; faites de la place dans le dossier.",
                                                    folder.string().c_str()));
    Prepared p;
    Prepare(database, drawing, options, p);
    RenderStats stats;
    VelAtomicFile pdf(base + ".pdf"), svg(base + ".svg"), png(base + ".png");
    // All three files are opened before any drawing, so a file that cannot be opened stops the
    // plan before the costly pages are drawn.
    for (VelAtomicFile* file : {&pdf, &svg, &png})
        if (VelResult opened = file->open(); !opened)
            return opened;
    Stream pdfStream, svgStream, pngStream;
    pdfStream.file = &pdf;
    svgStream.file = &svg;
    pngStream.file = &png;
    // Only the PDF's stats feed the messages. The other pages draw the same scene into `again`, so
    // counts are not added up three times.
    if (VelResult done = VectorPage(true, p, pdfStream, base + ".pdf", stats); !done)
        return done;
    RenderStats again;
    if (VelResult done = VectorPage(false, p, svgStream, base + ".svg", again); !done)
        return done;
    // RasterPage writes the PNG's pixel size straight into the report.
    if (VelResult done = RasterPage(options, p, pngStream, base + ".png", again, report.pixelWidth, report.pixelHeight);
        !done)
        return done;
    // Commits run in the order PDF, SVG, PNG; the first that fails ends the call.
    for (VelAtomicFile* file : {&pdf, &svg, &png})
        if (VelResult committed = file->commit(); !committed)
            return committed;
    report.pdf = pdf.target();
    report.svg = svg.target();
    report.png = png.target();
    // Scale, fit and entity count come from the one preparation shared by all pages.
    report.scale = p.sheet.scale;
    report.fits = p.sheet.fits;
    report.entities = p.scene.entities;
    report.messages = Messages(p, stats);
    return {};
}

// Renders only the PNG, into memory. The drawing path comes from the database's name, for the
// title and for the date's source, and "PNG" names the page in error messages.
VelResult velPlanPng(AcDbDatabase& database, const VelPlanOptions& options, std::string& png, VelPlanReport* report)
{
    if (VelResult checked = CheckOptions(options); !checked)
        return checked;
    Prepared p;
    Prepare(database, DrawingPath(database, {}), options, p);
    RenderStats stats;
    std::string out;
    Stream stream;
    stream.memory = &out;
    VelPlanReport filled;
    // The image goes to a local buffer, so `png` keeps its old content if drawing fails.
    if (VelResult done = RasterPage(options, p, stream, "PNG", stats, filled.pixelWidth, filled.pixelHeight); !done)
        return done;
    png = std::move(out);
    // The report is optional. It is filled in a local first and moved in only on success.
    if (report != nullptr) {
        filled.scale = p.sheet.scale;
        filled.fits = p.sheet.fits;
        filled.entities = p.scene.entities;
        filled.messages = Messages(p, stats);
        *report = std::move(filled);
    }
    return {};
}

// Draws in memory through velPlanPng, then writes the bytes with velWriteFileAtomically. The
// report's png path is set only once that write succeeds.
VelResult velPlanPngFile(AcDbDatabase& database, const VelPlanOptions& options, const std::string& path,
                         VelPlanReport* report)
{
    std::string png;
    if (VelResult done = velPlanPng(database, options, png, report); !done)
        return done;
    if (VelResult written = velWriteFileAtomically(path, png); !written)
        return written;
    if (report != nullptr)
        report->png = velAbsolutePath(path);
    return {};
}
