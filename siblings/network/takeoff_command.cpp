// "RsxMetreCalques": the rules file, the mode, the report, then the network records and
// the schedule, each step saying in French what it did.
#include "takeoff_command.hpp"

#include <filesystem>

#include "network_commands.hpp"
#include "network_model.hpp"
#include "network_records.hpp"
#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/profile.h"
#include "velsiblings/project_records.h"
#include "zodevi/api.h"

namespace network {

namespace {

namespace fs = std::filesystem;
using namespace takeoff;

// Handles are written in hexadecimal and joined with ", ". An ellipsis follows when the count is
// larger than the handles kept. For example, a count of 7 with three handles kept gives "1A, 2F,
// 30…".
std::string Handles(const Examples& examples)
{
    std::vector<std::string> names;
    for (AcDbHandle handle : examples.handles)
        names.push_back(FormatString("%llX", static_cast<unsigned long long>(handle)));
    std::string text = JoinStrings(names, ", ");
    if (examples.count > examples.handles.size())
        text += "…";
    return text;
}

// Unit of a quantity key, by its family.
const char* UnitOf(const std::string& key)
{
    // Picks the unit by the family tag inside the key. Any key without _SFC_, _VOL_ or _TON_, such
    // as a PRJ_LIN_MAT_ key, falls back to linear metres ("ml").
    if (key.find("_SFC_") != std::string::npos)
        return "m²";
    if (key.find("_VOL_") != std::string::npos)
        return "m³";
    if (key.find("_TON_") != std::string::npos)
        return "t";
    return "ml";
}

// Strips one pair of surrounding double quotes, only when both are present. A lone `"` or an
// unquoted key is returned unchanged.
std::string Unquoted(std::string_view key)
{
    return std::string(key.size() >= 2 && key.front() == '"' && key.back() == '"' ? key.substr(1, key.size() - 2)
                                                                                    : key);
}

// Texts from the drawing or the user are shown on one line, without what a terminal would obey.
std::string Shown(const std::string& text)
{
    std::string out;
    // Each code point is replaced by a space when it is a C0 control, DEL or a C1 control
    // (0x80–0x9F). Line breaks and escape sequences therefore cannot split the line or reach the
    // terminal.
    for (char32_t c : DecodeUtf8(text))
        out += EncodeUtf8(std::u32string(1, c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? U' ' : c));
    return out;
}

// Builds the figures of one rule from its nature. Length is shown for linear natures and for
// Border and Sawing. Area is shown for area natures. Volume is shown only for an area nature that
// has a thickness. Mass is shown whenever a density is set. Every figure has two decimals.
std::string RuleFigures(const Rule& rule, const RuleOutcome& outcome)
{
    std::string text = FormatString("%zu entité(s)", outcome.taken);
    if (IsLinearNature(rule.nature) || rule.nature == Nature::Border || rule.nature == Nature::Sawing)
        text += FormatString(", %s m", FormatReal(outcome.length, 2).c_str());
    if (IsAreaNature(rule.nature))
        text += FormatString(", %s m²", FormatReal(outcome.area, 2).c_str());
    if (rule.thickness && IsAreaNature(rule.nature))
        text += FormatString(", %s m³", FormatReal(outcome.volume, 2).c_str());
    if (rule.density)
        text += FormatString(", %s t", FormatReal(outcome.mass, 2).c_str());
    return text;
}

// Materials and thicknesses that the road and platform records of the drawing count, for
// the schedule's road group.
struct RoadNames {
    // The volume list holds both the volume materials and the tonnage materials, since both are
    // sent to the schedule as volume articles.
    CZodEVIStringList volume, surface, length;
    std::vector<double> stripping, vegetation;
};

// Adds a name unless one equal to it ignoring case is already there, so the first spelling met is
// the one kept.
void AddName(CZodEVIStringList& list, const std::string& name)
{
    for (const std::string& known : list)
        if (EqualsNoCase(known, name))
            return;
    list.push_back(name);
}

// Takes the text after the prefix as a thickness. It drops text that does not parse, that is not
// finite, or that is zero or negative. It drops a value within 5e-4 of one already listed, so
// "0.30" and "0.3002" count once.
void AddThickness(std::vector<double>& list, const std::string& text)
{
    const auto value = ParseReal(text);
    if (!value || !std::isfinite(*value) || *value <= 0)
        return;
    for (double known : list)
        if (std::fabs(known - *value) < 5e-4)
            return;
    list.push_back(*value);
}

// Walks every project record except network ones and sorts each unquoted quantity key by its
// prefix. For example, "PRJ_VOL_MAT_GNT" adds "GNT" to the volume list, and "PRJ_VOL_TOT_DEC_0.30"
// adds thickness 0.30 to stripping.
RoadNames RoadNamesOf(AcDbDatabase& database)
{
    RoadNames names;
    velproj::ForEachProjectRecord(&database, [&](int kind, const std::string&, velproj::QuantityTable quantities) {
        if (kind == velproj::kKindNetwork)
            return;
        for (const auto& [quoted, quantity] : quantities.Entries()) {
            const std::string key = Unquoted(quoted);
            const auto after = [&](const char* prefix) -> std::optional<std::string> {
                const std::size_t n = std::char_traits<char>::length(prefix);
                // The key must be strictly longer than the prefix, so a key made of the prefix
                // alone adds no empty name.
                if (key.size() > n && key.compare(0, n, prefix) == 0)
                    return key.substr(n);
                return std::nullopt;
            };
            if (auto m = after("PRJ_VOL_MAT_"))
                AddName(names.volume, *m);
            else if (auto t = after("PRJ_TON_MAT_"))
                AddName(names.volume, *t);
            else if (auto s = after("PRJ_SFC_MAT_"))
                AddName(names.surface, *s);
            else if (auto l = after("PRJ_LIN_MAT_"))
                AddName(names.length, *l);
            else if (auto d = after("PRJ_VOL_TOT_DEC_"))
                AddThickness(names.stripping, *d);
            else if (auto v = after("PRJ_VOL_TOT_VEG_"))
                AddThickness(names.vegetation, *v);
        }
    });
    return names;
}

// Brings the schedule up to date with the drawing's road materials, then its networks,
// and writes it once.
void UpdateScheduleWithDrawing(AcDbDatabase& database)
{
    const RoadNames road = RoadNamesOf(database);
    const bool anyRoad = !road.volume.empty() || !road.surface.empty() || !road.length.empty() ||
                         !road.stripping.empty() || !road.vegetation.empty();
    if (anyRoad) {
        auto* materials = FindZodEVIFunction(VEL_SYMBOL(ZodEVI_UpdateBdrMat));
        auto* stripping = FindZodEVIFunction(VEL_SYMBOL(ZodEVI_UpdateBdrEpDcp));
        auto* vegetation = FindZodEVIFunction(VEL_SYMBOL(ZodEVI_UpdateBdrEpVeg));
        // All three schedule functions must be found. Otherwise the function returns here, before
        // the network update below as well.
        if (materials == nullptr || stripping == nullptr || vegetation == nullptr) {
            acutPrintf("\nModule de métré %s introuvable ou incomplet : bordereau non mis à jour.\n",
                       kZodEVIModuleFile);
            return;
        }
        // Turns a schedule status into French. kZodEVIOk means articles were added or removed,
        // kZodEVIFailed is reported as "already up to date", and any other status as refused.
        const auto said = [](std::int32_t status, const char* what) {
            acutPrintf("\n%s : %s", what,
                       status == kZodEVIOk       ? "articles du bordereau ajoutés ou retirés."
                       : status == kZodEVIFailed ? "bordereau déjà à jour."
                                                 : "mise à jour refusée.");
        };
        // The materials update always receives all three lists, even when some are empty. The two
        // thickness updates below run only when their list has values.
        said(materials(&road.volume, &road.surface, &road.length),
             FormatString("Matériaux de voirie (%zu en volume, %zu en surface, %zu en longueur)", road.volume.size(),
                          road.surface.size(), road.length.size())
                 .c_str());
        if (!road.stripping.empty()) {
            CZodEVIRealArray values;
            for (double v : road.stripping)
                values.Add(v);
            said(stripping(&values), "Décapage");
        }
        if (!road.vegetation.empty()) {
            CZodEVIRealArray values;
            for (double v : road.vegetation)
                values.Add(v);
            said(vegetation(&values), "Végétalisation");
        }
    }
    // The network update writes the schedule; without networks it is written here.
    if (!NetworkDrawing::Read(database).networks.empty()) {
        // In this branch the network update is the one that writes the schedule, so the road
        // articles set just above are saved with it.
        UpdateSchedule();
        return;
    }
    // Reached only when the drawing has no network. With no road or platform materials either, the
    // schedule is left unwritten.
    if (!anyRoad) {
        acutPrintf("\nNi réseau ni projet de voirie dans le dessin : bordereau inchangé.\n");
        return;
    }
    auto* write = FindZodEVIFunction(VEL_SYMBOL(ZodEVI_WriteBdr));
    // A missing write function is reported like a failed write, with code -1.
    const std::int32_t written = write != nullptr ? write() : -1;
    if (written != kZodEVIOk)
        acutPrintf("\nLe bordereau n'a pas pu être enregistré (code %d).\n", written);
    else
        acutPrintf("\nBordereau des prix enregistré.\n");
}

std::string Resolve(const std::string& answer, const std::string& drawingPath)
{
    // Trims the answer, drops a pair of surrounding quotes, and reads a relative path from the
    // drawing's folder. For example, drawing "chantier/plans/a.dwg" with answer "../metre.regles"
    // gives "chantier/metre.regles". With no drawing path, a relative answer is kept as typed.
    std::string path = TrimBlanks(answer);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    fs::path p(path);
    if (p.is_relative() && !drawingPath.empty())
        p = fs::path(drawingPath).parent_path() / p;
    return p.lexically_normal().string();
}

} // namespace

// The two drawing-based candidates are skipped when the drawing has no path yet. For example,
// "plans/a.dwg" gives "plans/a.regles", then "plans/metre.regles", then the profile's file.
std::vector<std::string> RulesCandidates(const std::string& drawingPath, const std::string& profileDir)
{
    std::vector<std::string> candidates;
    if (!drawingPath.empty()) {
        const fs::path drawing(drawingPath);
        candidates.push_back((drawing.parent_path() / drawing.stem()).string() + ".regles");
        candidates.push_back((drawing.parent_path() / kFolderRulesName).string());
    }
    if (!profileDir.empty())
        candidates.push_back((fs::path(profileDir) / kFolderRulesName).string());
    return candidates;
}

std::vector<std::string> ReportLines(const Rules& rules, const TakeoffReport& report, Mode mode)
{
    std::vector<std::string> lines;
    const bool preview = mode == Mode::Preview;
    if (report.unitsAssumed)
        lines.push_back("Unités du dessin non précisées ($INSUNITS) : coordonnées lues en mètres.");
    else
        lines.push_back(FormatString("Unités du dessin : %s.", report.units.c_str()));
    for (const std::string& warning : report.warnings)
        lines.push_back("Attention : " + warning);
    // Rules and outcomes are paired by index, stopping at the shorter list.
    for (std::size_t i = 0; i < rules.rules.size() && i < report.rules.size(); ++i) {
        const Rule& rule = rules.rules[i];
        const RuleOutcome& outcome = report.rules[i];
        lines.push_back(FormatString(
            "Règle « %s » (%s) : %s.", Shown(rule.name).c_str(), NatureName(rule.nature),
            outcome.taken == 0 && outcome.kept.count == 0 ? "rien pris" : RuleFigures(rule, outcome).c_str()));
        if (outcome.kept.count > 0)
            lines.push_back(FormatString("  %zu entité(s) déjà décrite(s) pour le module réseau, laissée(s) telle(s) "
                                         "quelle(s) (%s) ; « Remplacer » les refait.",
                                         outcome.kept.count, Handles(outcome.kept).c_str()));
        if (outcome.boundaries.count > 0)
            lines.push_back(FormatString("  %zu contour(s) de hachure compté(s) avec leur hachure (%s).",
                                         outcome.boundaries.count, Handles(outcome.boundaries).c_str()));
        for (const Refusal& refusal : outcome.refusals)
            lines.push_back(FormatString("  non prise(s) : %s : %zu (%s)", Shown(refusal.reason).c_str(),
                                         refusal.entities.count, Handles(refusal.entities).c_str()));
    }
    // In preview the counts are worded as what would be done, otherwise as what was done. The line
    // is omitted when all three counts are zero.
    if (report.tagged + report.unchanged + report.cleared > 0)
        lines.push_back(FormatString("Éléments de réseau : %zu %s, %zu déjà à jour, %zu %s (plus aucune règle ne "
                                     "les prend).",
                                     report.tagged, preview ? "à renseigner" : "renseigné(s)", report.unchanged,
                                     report.cleared, preview ? "à retirer du métré" : "retiré(s) du métré"));
    for (const ProjectOutcome& project : report.projects) {
        const char* state = "";
        switch (project.state) {
        case ProjectOutcome::State::Preview:
            state = "à enregistrer";
            break;
        case ProjectOutcome::State::Written:
            state = "enregistré";
            break;
        case ProjectOutcome::State::Unchanged:
            state = "déjà à jour";
            break;
        case ProjectOutcome::State::Foreign:
            state = "laissé tel quel : un autre module l'a rangé sous ce nom (« Remplacer » le refait)";
            break;
        }
        lines.push_back(FormatString("%s « %s » : %s.",
                                     project.kind == velproj::kKindPlatform ? "Plate-forme" : "Projet routier",
                                     Shown(project.name).c_str(), state));
        // Quantity keys are shown unquoted, with the unit their family gives.
        for (const Quantity& q : project.quantities) {
            const std::string key = Unquoted(q.key);
            lines.push_back(
                FormatString("  %s : %s %s", Shown(key).c_str(), FormatReal(q.value, 3).c_str(), UnitOf(key)));
        }
    }
    for (const std::string& removed : report.removed)
        lines.push_back(
            FormatString("Projet « %s » retiré : plus aucune règle ne le produit.", Shown(removed).c_str()));
    if (!report.untaken.empty()) {
        lines.push_back("Entités qu'aucune règle ne prend, sur des calques de réseaux ou de voirie :");
        for (const Untaken& u : report.untaken)
            lines.push_back(FormatString("  calque %s : %zu %s (%s)", Shown(u.layer).c_str(), u.entities.count,
                                         u.type.c_str(), Handles(u.entities).c_str()));
    }
    if (!report.nested.empty()) {
        lines.push_back("Blocs dont le contenu serait pris s'il n'était pas dans un bloc (décomposez-les pour le "
                        "compter) :");
        for (const NestedBlock& n : report.nested)
            lines.push_back(FormatString("  bloc %s : %zu insertion(s) (%s), %zu entité(s) chacune",
                                         Shown(n.block).c_str(), n.inserts.count, Handles(n.inserts).c_str(),
                                         n.entitiesPerInsert));
    }
    return lines;
}

// Finds the drawing, proposes a rules file, reads it, asks for the mode and runs the take-off.
// When a mode that writes succeeds, it then writes the network records and offers the schedule
// update. Every early return leaves the drawing as it was at that point.
void TakeoffCommand()
{
    AcApDocument* document = acDocManager->curDocument();
    AcDbDatabase* database = document != nullptr ? document->database() : nullptr;
    if (database == nullptr) {
        acutPrintf("\nAucun dessin ouvert : ouvrez le dessin à métrer d'abord.\n");
        return;
    }
    // The document's file name is preferred. The database's is used when the document has none.
    const std::string drawing = document->fileName().empty() ? database->fileName() : document->fileName();
    acutPrintf("\nMétré par calques et par blocs : les règles du fichier disent ce que le dessin contient.");
    std::string found;
    const std::vector<std::string> candidates = RulesCandidates(drawing, velHostSettings().profileDir);
    // The first candidate that exists as a regular file becomes the default answer. The error_code
    // overload keeps an unreadable path from throwing, so that path is simply skipped.
    for (const std::string& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            found = candidate;
            break;
        }
    }
    const std::string prompt =
        found.empty() ? std::string("\nFichier des règles : ") : "\nFichier des règles <" + Shown(found) + "> : ";
    std::string answer;
    if (acedGetString(true, prompt.c_str(), answer) != RTNORM) {
        acutPrintf("\nRien n'est changé dans le dessin.\n");
        return;
    }
    // An empty answer takes the default. If no candidate was found, the path stays empty and the
    // command stops below.
    std::string path = TrimBlanks(answer).empty() ? found : Resolve(answer, drawing);
    if (path.empty()) {
        std::vector<std::string> shown;
        for (const std::string& c : candidates)
            shown.push_back(Shown(c));
        acutPrintf("\nAucun fichier de règles : écrivez-en un (voir le README), par exemple %s.\nRien n'est changé "
                   "dans le dessin.\n",
                   shown.empty() ? kFolderRulesName : JoinStrings(shown, " ou ").c_str());
        return;
    }
    Rules rules;
    std::string error;
    if (!ReadRulesFile(path, rules, error)) {
        acutPrintf("\n%s\nRien n'est changé dans le dessin.\n", Shown(error).c_str());
        return;
    }
    acutPrintf("\n%zu règle(s) lue(s) dans %s.", rules.rules.size(), Shown(path).c_str());

    acedInitGet(0, "Aperçu Métrer Remplacer");
    std::string keyword;
    const int status = acedGetKword("\nAperçu, métrer, ou métrer en remplaçant ce que d'autres modules ont posé "
                                    "[Aperçu/Métrer/Remplacer] <Aperçu> : ",
                                    keyword);
    if (status == RTCAN) {
        acutPrintf("\nRien n'est changé dans le dessin.\n");
        return;
    }
    // Only an exact "Métrer" or "Remplacer" writes. An empty answer or any other keyword runs a
    // preview. Cancelling was handled just above.
    const Mode mode = keyword == "Métrer" ? Mode::Apply : keyword == "Remplacer" ? Mode::Replace : Mode::Preview;

    TakeoffReport report;
    // The report is printed even when the run failed, so the changes made before the refusal are
    // listed before the error.
    const bool ok = RunTakeoff(*database, rules, mode, report);
    for (const std::string& line : ReportLines(rules, report, mode))
        acutPrintf("\n%s", line.c_str());
    if (!ok) {
        acutPrintf("\n%s\n", report.error.c_str());
        return;
    }
    // Preview stops before the network records, which would otherwise be written to the drawing.
    if (mode == Mode::Preview) {
        acutPrintf("\nAperçu : rien n'est changé dans le dessin.\n");
        return;
    }

    // The networks' records, as RsxMetres writes them, so that the drawing holds its
    // quantities as soon as it is saved.
    RecordReport records;
    std::vector<std::string> warnings;
    // A non-zero result is a failure described in records.error. The networks already written are
    // still listed first.
    const int written = WriteNetworkQuantities(*database, records, warnings);
    for (const std::string& warning : warnings)
        acutPrintf("\nAttention : %s", warning.c_str());
    for (const RecordReport::Written& w : records.written)
        acutPrintf("\nRéseau %s, projet « %s » : %s m de canalisations, %zu regard(s) ou accessoire(s).",
                   Shown(w.network).c_str(), Shown(w.project).c_str(), FormatReal(w.pipeLength, 2).c_str(), w.fittings);
    if (written != 0) {
        acutPrintf("\n%s\n", records.error.c_str());
        return;
    }
    acutPrintf("\nMétré enregistré dans le dessin (à sauvegarder).");

    acedInitGet(0, "Oui Non");
    std::string update;
    const int asked = acedGetKword("\nMettre le bordereau des prix à jour avec ces réseaux et ces matériaux "
                                   "[Oui/Non] <Oui> : ",
                                   update);
    // The default is yes: an empty answer or anything other than "Non" updates the schedule.
    if (asked == RTCAN || update == "Non") {
        acutPrintf("\nBordereau inchangé.\n");
        return;
    }
    UpdateScheduleWithDrawing(*database);
    acutPrintf("\n");
}

} // namespace network
