// velhost's command interpreter: OPEN, NEW, SAVE, SAVEAS, CLOSE, QUIT, APPLOAD, ARX,
// SETVAR, GETVAR, DOCUMENT and PLOT, then the commands of the loaded modules.
#include "shell.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "plan_parts.h"
#include "text/text.hpp"
#include "velhost/commands.h"
#include "velhost/dbase.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/files.h"
#include "velhost/rx.h"
#include "velhost/ui.h"

namespace fs = std::filesystem;

namespace {

// First word and the rest of a line.
std::pair<std::string, std::string> SplitFirst(const std::string& line)
{
    // Splits after trimming, at the first space or tab; the rest is trimmed too. "  SETVAR  OSMODE
    // 33" gives {"SETVAR", "OSMODE 33"}, and a blank line gives two empty strings.
    const std::string t = TrimBlanks(line);
    const auto space = t.find_first_of(" \t");
    if (space == std::string::npos)
        return {t, {}};
    return {t.substr(0, space), TrimBlanks(t.substr(space))};
}

// Repeats SplitFirst until nothing is left. There is no quoting, so a name containing spaces
// becomes several words.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string rest = TrimBlanks(text);
    while (!rest.empty()) {
        auto [first, tail] = SplitFirst(rest);
        words.push_back(first);
        rest = tail;
    }
    return words;
}

// The argument given on the command line, else asked for; false when cancelled.
bool Argument(std::string& given, const char* prompt, std::string& out)
{
    // Consumes given, so a second call with the same variable prompts. A true result can still
    // carry an empty out, and callers check for it.
    if (!given.empty()) {
        out = given;
        given.clear();
        return true;
    }
    return acedGetString(true, prompt, out) == RTNORM;
}

bool IsCommand(const std::string& word, std::initializer_list<const char*> names)
{
    // Drops one leading underscore and compares without case, so "_save" and "save" both match
    // SAVE.
    std::string_view w(word);
    if (!w.empty() && w.front() == '_')
        w.remove_prefix(1);
    for (const char* n : names)
        if (EqualsNoCase(w, n))
            return true;
    return false;
}

// May be null when no drawing is open.
AcApDocument* Current()
{
    return acDocManagerPtr()->curDocument();
}

// The drawing's file written by someone else since it was opened or saved: told, and in
// a terminal asked what to do (read it again and carry the changes made here onto it,
// replace it, or save nothing); a script saves nothing. False when nothing is to be saved.
bool ResolveChangedFile(AcDbDatabase& database, const std::string& path, std::string& error)
{
    // A script is never asked. The save is refused so the other program's changes are not
    // overwritten.
    if (velUI().isScripted()) {
        error = FormatString("Le dessin « %s » a été modifié par un autre utilisateur ou programme depuis son "
                             "ouverture ; il n'est pas remplacé, pour ne pas perdre ses modifications. Enregistrez "
                             "vos changements sous un autre nom (SAVEAS), ou enregistrez-le hors script pour les "
                             "reporter sur sa nouvelle version.",
                             path.c_str());
        return false;
    }
    acutPrintf("Le dessin « %s » a été modifié par un autre utilisateur ou programme depuis son ouverture.\n",
               path.c_str());
    // French keywords for display, with the names after the underscore compared below ("Reload",
    // "Replace", "Cancel").
    acedInitGet(0, "Relire Remplacer Annuler _ Reload Replace Cancel");
    std::string answer;
    const int status = acedGetKword("Relire sa nouvelle version et y reporter vos changements, la remplacer par la "
                                    "version en mémoire, ou annuler ? [Relire/Remplacer/Annuler] <Relire> : ",
                                    answer);
    // An empty reply takes the default, Relire.
    if (status == RTNONE)
        answer = "Reload";
    else if (status != RTNORM || answer == "Cancel") {
        error =
            FormatString("Enregistrement du dessin « %s » annulé : vos changements restent en mémoire.", path.c_str());
        return false;
    }
    // Takes the file on disk as the drawing's own and returns true, so SaveAs's loop writes again
    // over it.
    if (answer == "Replace") {
        velAdoptDrawingFile(database, path);
        return true;
    }
    // Reads the new version with the changes made here carried onto it. SaveAs then tries the save
    // again.
    if (const VelResult reloaded = velReloadDrawing(database); !reloaded) {
        error = reloaded.description();
        return false;
    }
    acutPrintf("Nouvelle version du dessin relue : vos changements y sont reportés.\n");
    return true;
}

bool SaveAs(AcApDocument* doc, const std::string& path, std::string& error)
{
    // Retries the checked save after each conflict that ResolveChangedFile settles. The loop ends
    // on success, on any other error, or on a refusal. Warnings are printed after every attempt,
    // failed ones included.
    for (;;) {
        const VelResult saved = velSaveDrawingChecked(*doc->database(), path);
        for (const std::string& warning : saved.warnings)
            acutPrintf("%s\n", warning.c_str());
        if (saved)
            break;
        if (saved.status != VelStatus::kChangedMeanwhile) {
            error = saved.description();
            return false;
        }
        if (!ResolveChangedFile(*doc->database(), path, error))
            return false;
    }
    // The document's file name and title change only after a successful write, so SAVEAS to a new
    // path renames the open document.
    doc->setFileName(velAbsolutePath(path));
    doc->setDocTitle(fs::path(path).filename().string());
    acutPrintf("Dessin enregistré dans %s.\n", doc->fileName().c_str());
    return true;
}

// Asks whether to save a modified drawing before it closes; false when the user
// cancels (the drawing then stays open).
bool SaveBeforeClosing(AcApDocument* doc, std::string& error)
{
    // An unmodified drawing closes without a question.
    if (!doc->database()->isModified())
        return true;
    acedInitGet(0, "Oui Non Annuler _ Yes No Cancel");
    std::string answer;
    const int status = acedGetKword(
        FormatString("\nEnregistrer les modifications de %s ? [Oui/Non/Annuler] <Oui> : ", doc->docTitle().c_str())
            .c_str(),
        answer);
    if (status == RTCAN || (status == RTNORM && answer == "Cancel")) {
        error = FormatString("Fermeture de %s annulée.", doc->docTitle().c_str());
        return false;
    }
    // "No" closes without saving. An empty reply (RTNONE) falls through to saving, the <Oui>
    // default.
    if (status == RTNORM && answer == "No")
        return true;
    // An unnamed drawing asks for a path, and an empty or cancelled answer cancels the close.
    std::string path = doc->fileName();
    if (path.empty()) {
        std::string none;
        if (!Argument(none, "Nom du fichier DXF : ", path) || path.empty()) {
            error = FormatString("Fermeture de %s annulée.", doc->docTitle().c_str());
            return false;
        }
    }
    return SaveAs(doc, path, error);
}

// With ask false, as in shutdown, the drawing closes without a question and unsaved changes are
// lost.
bool CloseDocument(AcApDocument* doc, bool ask, std::string& error)
{
    if (ask && !SaveBeforeClosing(doc, error))
        return false;
    acDocManagerPtr()->closeDocument(doc);
    return true;
}

std::vector<AcApDocument*> OpenDocuments()
{
    std::vector<AcApDocument*> docs;
    // Collects the documents into a list first; callers then close or activate documents from that
    // list.
    std::unique_ptr<AcApDocumentIterator> it(acDocManagerPtr()->newAcApDocumentIterator());
    for (; !it->done(); it->step())
        docs.push_back(it->document());
    return docs;
}

bool ArxCommand(std::string rest, std::string& error)
{
    // Words after ARX become the answers: "ARX Load reseau" loads reseau.arx with no prompt.
    velUI().pushPendingInput(Words(rest));
    acedInitGet(0, "? Charger Décharger _ ? Load Unload");
    std::string option;
    const int status = acedGetKword("\nEntrez une option [?/Charger/Décharger] : ", option);
    // A cancelled or empty reply ends the command as done, with nothing changed.
    if (status != RTNORM) {
        velUI().dropPendingInput();
        return true;
    }
    if (option == "?") {
        const auto modules = velLoadedModules();
        if (modules.empty())
            acutPrintf("Aucun module chargé.\n");
        for (const VelModuleInfo& m : modules)
            acutPrintf("%s%s%s\n", m.path.c_str(), m.locked ? " (verrouillé)" : "",
                       m.mdiAware ? "" : " (un seul dessin)");
        return true;
    }
    std::string name;
    // Cancelling or giving an empty name returns true without loading or unloading anything.
    if (acedGetString(true, option == "Load" ? "Module à charger : " : "Module à décharger : ", name) != RTNORM ||
        name.empty())
        return true;
    name = velModuleFileName(name);
    const bool ok = option == "Load" ? acrxDynamicLinker()->loadModule(name.c_str(), true, true)
                                     : acrxDynamicLinker()->unloadModule(name.c_str(), true);
    if (!ok)
        error =
            FormatString("Le module %s n'a pas pu être %s.", name.c_str(), option == "Load" ? "chargé" : "déchargé");
    return ok;
}

bool DocumentCommand(const std::string& rest, std::string& error)
{
    const std::vector<AcApDocument*> docs = OpenDocuments();
    // With no argument, lists the drawings numbered from 1 and marks the current one with "* ".
    if (rest.empty()) {
        if (docs.empty())
            acutPrintf("Aucun dessin ouvert.\n");
        for (std::size_t i = 0; i < docs.size(); ++i)
            acutPrintf("%s%zu %s\n", docs[i] == Current() ? "* " : "  ", i + 1, docs[i]->docTitle().c_str());
        return true;
    }
    AcApDocument* chosen = nullptr;
    // Tries a number first, then an exact title or file name, then a case-insensitive one. With
    // three drawings open, "2" picks the second even if another is titled "2".
    if (std::optional<long long> n = ParseInt(rest); n && *n >= 1 && static_cast<std::size_t>(*n) <= docs.size())
        chosen = docs[static_cast<std::size_t>(*n - 1)];
    // Two drawings whose names differ only by case are told apart by the exact name.
    for (AcApDocument* d : docs)
        if (chosen == nullptr && (d->docTitle() == rest || d->fileName() == rest))
            chosen = d;
    for (AcApDocument* d : docs)
        if (chosen == nullptr && (EqualsNoCase(d->docTitle(), rest) || EqualsNoCase(d->fileName(), rest)))
            chosen = d;
    if (chosen == nullptr) {
        error = FormatString("Aucun dessin ouvert ne s'appelle \"%s\" (numéro ou nom attendu).", rest.c_str());
        return false;
    }
    acDocManagerPtr()->activateDocument(chosen);
    acutPrintf("Dessin courant : %s\n", chosen->docTitle().c_str());
    return true;
}

} // namespace

std::string velModuleFileName(const std::string& name)
{
    // ".arx" is added only when the name has no extension: "reseau" gives "reseau.arx", and
    // "reseau.so" is kept. "v1.2" counts as having the extension ".2" and is kept unchanged.
    const fs::path p(name);
    return p.extension().empty() ? name + ".arx" : name;
}

bool VelShell::openDrawing(const std::string& path, std::string& error)
{
    // An empty path creates a new, unnamed drawing.
    if (path.empty()) {
        acDocManagerPtr()->createDocument(std::make_unique<AcDbDatabase>(), "");
        return true;
    }
    // A drawing whose absolute path exactly matches an open one is activated instead of being read
    // a second time.
    const std::string full = velAbsolutePath(path);
    for (AcApDocument* d : OpenDocuments())
        if (d->fileName() == full) {
            acDocManagerPtr()->activateDocument(d);
            acutPrintf("%s est déjà ouvert ; il devient le dessin courant.\n", full.c_str());
            return true;
        }
    // The drawing's folder also holds its estimates: what a process killed while writing
    // them left there goes now.
    velRemoveDeadTemporariesOnce(fs::path(full).parent_path().string());
    std::unique_ptr<AcDbDatabase> database;
    // On a read failure nothing is created and the current document is unchanged.
    if (const VelResult read = velOpenDrawing(full, database); !read) {
        error = read.description();
        return false;
    }
    acDocManagerPtr()->createDocument(std::move(database), full);
    acutPrintf("Dessin %s ouvert.\n", full.c_str());
    return true;
}

VelLineResult VelShell::runLine(const std::string& line, std::string& error)
{
    // Dispatches a line to a host command or else to a module command. A cancelled prompt counts
    // as kDone; only real errors give kFailed.
    auto [command, rest] = SplitFirst(line);
    if (command.empty())
        return VelLineResult::kDone;
    bool ok = true;
    std::string arg;
    if (IsCommand(command, {"OPEN"})) {
        // OPEN with no answer, or with an empty one, is done without doing anything.
        ok = Argument(rest, "Dessin à ouvrir : ", arg) && !arg.empty() ? openDrawing(arg, error) : true;
    } else if (IsCommand(command, {"NEW"})) {
        ok = openDrawing("", error);
    } else if (IsCommand(command, {"SAVE", "SAVEAS"})) {
        AcApDocument* doc = Current();
        if (doc == nullptr) {
            error = "Aucun dessin ouvert.";
            return VelLineResult::kFailed;
        }
        const bool as = IsCommand(command, {"SAVEAS"});
        // SAVE uses the drawing's own file and asks only when it is unnamed. SAVEAS always asks
        // unless the path follows on the line.
        std::string path = as ? std::string() : doc->fileName();
        if (path.empty() && !(Argument(rest, "Nom du fichier DXF : ", path) && !path.empty()))
            return VelLineResult::kDone;
        ok = SaveAs(doc, path, error);
    } else if (IsCommand(command, {"CLOSE"})) {
        if (Current() == nullptr) {
            error = "Aucun dessin ouvert.";
            return VelLineResult::kFailed;
        }
        ok = CloseDocument(Current(), true, error);
    } else if (IsCommand(command, {"QUIT"})) {
        // Each drawing is closed in turn, with a question when it is modified. The first cancel
        // stops QUIT, leaving the remaining drawings open; those already closed stay closed.
        for (AcApDocument* d : OpenDocuments())
            if (!CloseDocument(d, true, error))
                return VelLineResult::kFailed;
        return VelLineResult::kQuit;
    } else if (IsCommand(command, {"APPLOAD"})) {
        if (Argument(rest, "Module à charger : ", arg) && !arg.empty()) {
            ok = acrxDynamicLinker()->loadModule(velModuleFileName(arg).c_str(), true, true);
            if (!ok)
                error = FormatString("Le module %s n'a pas pu être chargé.", arg.c_str());
        }
    } else if (IsCommand(command, {"ARX"})) {
        ok = ArxCommand(rest, error);
    } else if (IsCommand(command, {"GETVAR"})) {
        if (Argument(rest, "Nom de la variable : ", arg) && !arg.empty()) {
            // The fetched value only proves the variable exists and is then released; the printed
            // text comes from velSysVarText.
            resbuf rb;
            if (acedGetVar(arg.c_str(), &rb) != RTNORM) {
                error = FormatString("Variable inconnue \"%s\" (ou sans valeur sans dessin ouvert).", arg.c_str());
                return VelLineResult::kFailed;
            }
            velRbClear(&rb);
            acutPrintf("%s = %s\n", arg.c_str(), velSysVarText(arg).c_str());
        }
    } else if (IsCommand(command, {"SETVAR"})) {
        // The name and the value both come from the line, and the value keeps everything after the
        // name, spaces included.
        auto [name, value] = SplitFirst(rest);
        std::string none;
        if (!Argument(name, "Nom de la variable : ", arg) || arg.empty())
            return VelLineResult::kDone;
        name = arg;
        if (!Argument(value, FormatString("Nouvelle valeur de %s : ", name.c_str()).c_str(), arg))
            return VelLineResult::kDone;
        const VelResult set = velSetSysVarText(name, arg);
        // The description is stored even on success; run reads it only for kFailed.
        error = set.description();
        ok = static_cast<bool>(set);
    } else if (IsCommand(command, {"DOCUMENT"})) {
        ok = DocumentCommand(rest, error);
    } else if (IsCommand(command, {"PLOT"})) {
        ok = velPlotCommand(rest, error);
    } else {
        // Module commands get the rest of the line as queued answers. Any answer left over makes
        // the line fail even when the command itself succeeded.
        velUI().pushPendingInput(Words(rest));
        const VelResult ran = velRunCommand(command);
        const std::size_t unused = velUI().dropPendingInput();
        if (!ran) {
            error = ran.description();
            return VelLineResult::kFailed;
        }
        if (unused > 0) {
            error = FormatString("%zu réponse(s) en trop après la commande %s.", unused, command.c_str());
            return VelLineResult::kFailed;
        }
        return VelLineResult::kDone;
    }
    return ok ? VelLineResult::kDone : VelLineResult::kFailed;
}

int VelShell::run()
{
    VelUserInterface& ui = velUI();
    // Null in terminal mode. It decides whether a failure stops the session.
    auto* script = dynamic_cast<VelScriptedUI*>(&ui);
    int status = 0;
    for (;;) {
        std::optional<VelInputLine> line = ui.readLine("\nCommande: ");
        // No line: end of input stops the loop, Ctrl-D goes through QUIT, and anything else is a
        // cancelled prompt.
        if (!line) {
            if (ui.inputEnded())
                break;
            if (ui.endRequested()) {
                // Ctrl-D ends the session as QUIT does, asking about unsaved drawings.
                std::string error;
                if (runLine("QUIT", error) == VelLineResult::kQuit)
                    break;
                acutPrintf("%s\n", error.c_str());
                continue;
            }
            acutPrintf("*Annulé*\n");
            continue;
        }
        // Taken before the command runs, so an error names the line the command started on.
        const int number = line->lineNumber;
        std::string error;
        const VelLineResult result = runLine(line->text, error);
        if (result == VelLineResult::kQuit)
            break;
        // In a script, the first failure is written to stderr with its line and ends the session
        // with status 1. At the terminal it is printed and the prompt returns.
        if (result == VelLineResult::kFailed) {
            if (error.empty())
                error = "la commande a échoué.";
            if (script != nullptr) {
                std::fflush(stdout);
                std::fprintf(stderr, "velhost: %s, ligne %d : %s\n", script->scriptName().c_str(), number,
                             PrintableText(error).c_str());
                status = 1;
                break;
            }
            acutPrintf("%s\n", error.c_str());
        }
    }
    // A script cut short by an input error did not run to its end.
    if (script != nullptr && status == 0 && !script->readResult()) {
        std::fflush(stdout);
        std::fprintf(stderr, "velhost: %s\n", PrintableText(script->readResult().description()).c_str());
        status = 1;
    }
    // Every way out of the loop ends here, so remaining drawings close without a question and
    // modules unload. main does not call shutdown again.
    shutdown();
    return status;
}

void VelShell::shutdown()
{
    std::string ignored;
    for (AcApDocument* d : OpenDocuments()) {
        // Unsaved changes are only reported; nothing is saved here.
        if (d->database()->isModified())
            acutPrintf("Les modifications de %s ne sont pas enregistrées.\n", d->docTitle().c_str());
        CloseDocument(d, false, ignored);
    }
    // Runs after every document is closed, so no module unloads while a drawing is still open.
    velUnloadAllModules();
}
