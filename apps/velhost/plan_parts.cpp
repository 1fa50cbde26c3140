// The PLOT command and velhost's own parts of plans: the operation's identity that the
// metre module records, and the outlines of road, platform and Korvane projects, which
// the program reads through the family's contracts.
#include "plan_parts.h"

#include <map>
#include <vector>

#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/entities.h"
#include "velhost/files.h"
#include "velhost/plan.h"
#include "velhost/ui.h"
#include "velsiblings/operation_record.h"
#include "velsiblings/project_records.h"

namespace {

// How each kind of project shows: its colour, and the word for it.
struct ProjectLook {
    // A velproj kind constant.
    int kind;
    VelPlanColor color;
    // The French word used in the legend detail and in the note on missing outlines.
    const char* what;
};

constexpr ProjectLook kProjectLooks[] = {
    {velproj::kKindRoad, {0x70, 0x70, 0x70}, "projet routier"},
    {velproj::kKindPlatform, {0xC8, 0x96, 0x3C}, "plate-forme"},
    {velproj::kKindKorvane, {0x4A, 0x7A, 0x9C}, "projet Korvane"},
};

// Linear search of kProjectLooks. An unlisted kind falls back to the first entry, so it shows grey
// and is called "projet routier".
const ProjectLook& LookOf(int kind)
{
    for (const ProjectLook& look : kProjectLooks)
        if (look.kind == kind)
            return look;
    return kProjectLooks[0];
}

// The title block: the operation and its identity, as the metre module records them.
void OperationPart(AcDbDatabase& database, VelPlanOverlay& overlay)
{
    // The title is replaced only when the operation name is non-empty. Every other non-empty field
    // becomes a (label, value) title line, in the order of kOperationFields.
    const velop::Operation operation = velop::ReadOperation(&database);
    if (!operation.operation.empty())
        overlay.title = operation.operation;
    for (const velop::OperationField& field : velop::kOperationFields) {
        // The pointer-to-member selects this field's string from the operation. The operation name
        // itself is skipped because it already serves as the title.
        const std::string& value = operation.*field.member;
        if (field.member != &velop::Operation::operation && !value.empty())
            overlay.titleLines.emplace_back(field.label, value);
    }
}

// The outlines of road, platform and Korvane projects, shaded, with a legend row each;
// a project whose record has no outline, or an outline without a record, is said.
void ProjectsPart(AcDbDatabase& database, VelPlanOverlay& overlay)
{
    // Keyed by kind and name, so the same name under two kinds counts as two projects. The flag
    // turns true when the first outline piece of the project is met. Network records are left out.
    std::map<std::pair<int, std::string>, bool> recorded; // (kind, name) -> outline found
    velproj::ForEachProjectRecord(&database, [&](int kind, const std::string& name, velproj::QuantityTable&&) {
        if (kind != velproj::kKindNetwork)
            recorded[{kind, name}] = false;
    });
    std::vector<std::string> orphans;
    std::size_t skipped = 0;
    for (const VelEntity& entity : velReadEntitiesWithXData(database, velproj::kRecordApp, &skipped)) {
        // Paper-space entities are skipped; only object space is drawn.
        if (entity.paperSpace)
            continue;
        const VelRbPtr xdata(entity.xData(velproj::kRecordApp));
        int kind = 0;
        std::string name;
        // Entities without this application's xdata, or whose xdata is not a project outline, are
        // ignored silently.
        if (!xdata || !velproj::ReadProjectOutline(xdata.get(), kind, name))
            continue;
        const ProjectLook& look = LookOf(kind);
        // Every piece is styled and labelled, shaded at fill 0.3 with a 0.35 line weight. Only the
        // legend row is deduplicated.
        VelPlanEntityStyle style;
        style.handle = entity.handle;
        style.color = look.color;
        style.lineweight = 0.35;
        style.fill = 0.3;
        style.label = name;
        overlay.entities.push_back(style);
        // Example: with a record for "RD12" and two outline pieces, the first piece adds a legend
        // row and sets the flag, and the second continues at the check below.
        const auto record = recorded.find({kind, name});
        const bool hasRecord = record != recorded.end();
        if (hasRecord && record->second)
            continue; // one legend row per project, whatever its pieces
        if (hasRecord)
            record->second = true;
        else
            orphans.push_back(name);
        VelPlanLegendRow row;
        row.color = look.color;
        row.area = true;
        row.text = name;
        // An outline without a record still gets a row, with its detail extended by ", sans métré
        // dans le dessin".
        row.detail = std::string(look.what) + (hasRecord ? "" : ", sans métré dans le dessin");
        overlay.legend.push_back(std::move(row));
    }
    std::vector<std::string> unseen;
    // Records whose flag stayed false are gathered into one note, in map order (by kind, then by
    // name).
    for (const auto& [key, seen] : recorded)
        if (!seen)
            unseen.push_back("« " + key.second + " » (" + LookOf(key.first).what + ")");
    if (!unseen.empty())
        overlay.notes.push_back(
            "Projets au métré sans emprise dessinée, absents du plan : " + JoinStrings(unseen, ", ") + ".");
}

// "500", "1:500" or "1/500" to 500; "" or "auto" to 0.
bool ReadScale(std::string text, double& scale)
{
    // text is taken by value, so trimming leaves the caller's string alone. A result of 0 means
    // "automatic scale".
    text = TrimBlanks(text);
    if (text.empty() || EqualsNoCase(text, "auto")) {
        scale = 0;
        return true;
    }
    // With a separator, the left side must be exactly "1", so "1 / 500" is accepted and "2:500" is
    // rejected.
    const std::size_t separator = text.find_first_of(":/");
    if (separator != std::string::npos) {
        if (TrimBlanks(text.substr(0, separator)) != "1")
            return false;
        text = text.substr(separator + 1);
    }
    const auto value = ParseReal(TrimBlanks(text));
    // Accepts 1 to 1e7, so "1:0" is rejected. A NaN fails the negated comparison and is rejected
    // as well.
    if (!value || !(*value >= 1 && *value <= 1e7))
        return false;
    scale = *value;
    return true;
}

} // namespace

void velAddProgramPlanParts()
{
    // The names are the keys under which the decorators are registered.
    velAddPlanDecorator("velhost-operation", &OperationPart);
    velAddPlanDecorator("velhost-projets", &ProjectsPart);
}

bool velPlotCommand(const std::string& rest, std::string& error)
{
    // Precondition: a current document. Without one, the command fails before asking anything.
    AcApDocument* doc = acDocManagerPtr()->curDocument();
    if (doc == nullptr) {
        error = "Aucun dessin ouvert : ouvrez un dessin (OPEN) avant de tracer son plan.";
        return false;
    }
    // Splits the rest of the line on spaces and tabs and queues the words as answers to the
    // following prompts, in order: "A4 500 200" gives sheet, scale, then DPI.
    std::vector<std::string> words;
    for (std::string left = TrimBlanks(rest); !left.empty();) {
        const std::size_t space = left.find_first_of(" \t");
        words.push_back(left.substr(0, space));
        left = space == std::string::npos ? std::string() : TrimBlanks(left.substr(space));
    }
    velUI().pushPendingInput(words);
    VelPlanOptions options;
    std::string answer;
    acedInitGet(0, "A3 A4");
    // A cancelled question ends the command without a plan.
    const auto cancelled = [] {
        velUI().dropPendingInput();
        return true;
    };
    // Only RTCAN cancels. Any other outcome except an RTNORM "A4", such as an empty reply, keeps
    // the default sheet.
    int status = acedGetKword("\nFormat de la feuille [A3/A4] <A3> : ", answer);
    if (status == RTCAN)
        return cancelled();
    if (status == RTNORM && answer == "A4")
        options.paper = VelPlanPaper::kA4;
    // Any status other than RTNORM, including an empty reply, is treated as a cancel.
    if (acedGetString(
            false, "Échelle 1:N (vide : la première de 1:100 à 1:2000 où le dessin tient) <auto> : ", answer) != RTNORM)
        return cancelled();
    // An empty answer yields scale 0, which is passed on to velWritePlan as "automatic".
    if (!ReadScale(answer, options.scale)) {
        velUI().dropPendingInput();
        error = FormatString("Échelle « %s » illisible : tapez le dénominateur (500 pour 1:500), de 1 à 10 000 000, "
                             "ou rien pour la première échelle usuelle où le dessin tient.",
                             answer.c_str());
        return false;
    }
    if (acedGetString(false, "Résolution du PNG en points par pouce <150> : ", answer) != RTNORM)
        return cancelled();
    // An empty answer keeps the default resolution of options.
    if (!TrimBlanks(answer).empty()) {
        const auto dpi = ParseReal(TrimBlanks(answer));
        if (!dpi || !(*dpi >= VelPlanOptions::kMinDpi && *dpi <= VelPlanOptions::kMaxDpi)) {
            velUI().dropPendingInput();
            error = FormatString("Résolution « %s » impossible : tapez un nombre de points par pouce de %.0f à %.0f.",
                                 answer.c_str(), VelPlanOptions::kMinDpi, VelPlanOptions::kMaxDpi);
            return false;
        }
        options.dpi = *dpi;
    }
    // Answers still queued make the command fail: "PLOT A4 500 200 x" reports 1 extra reply and
    // writes no plan.
    if (const std::size_t unused = velUI().dropPendingInput(); unused > 0) {
        error = FormatString("%zu réponse(s) en trop après la commande PLOT.", unused);
        return false;
    }
    // An unsaved drawing borrows an absolute path made from its title plus ".dxf", so its plan
    // still has a folder and a base name.
    const std::string drawing = doc->fileName().empty() ? velAbsolutePath(doc->docTitle() + ".dxf") : doc->fileName();
    VelPlanReport report;
    if (const VelResult written = velWritePlan(*doc->database(), drawing, options, report); !written) {
        error = written.description();
        return false;
    }
    // Prints report.scale, the scale actually used, which differs from options.scale when the
    // scale was automatic.
    acutPrintf("Plan de %s sur une feuille %s paysage, à l'échelle %s :\n", doc->docTitle().c_str(),
               options.paper == VelPlanPaper::kA3 ? "A3" : "A4", FormatString("1:%.0f", report.scale).c_str());
    acutPrintf("  PDF : %s\n", report.pdf.c_str());
    acutPrintf("  SVG : %s\n", report.svg.c_str());
    acutPrintf("  PNG : %s (%d x %d points, %s ppp)\n", report.png.c_str(), report.pixelWidth, report.pixelHeight,
               FormatRealShortest(options.dpi).c_str());
    for (const std::string& message : report.messages)
        acutPrintf("%s\n", message.c_str());
    return true;
}
