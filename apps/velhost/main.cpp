// velhost: the stand-in CAD host program. Opens a drawing, loads modules, then runs
// commands typed at the "Commande: " prompt or read from a script.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "plan_parts.h"
#include "shell.h"
#include "text/text.hpp"
#include "velhost/editor.h"
#include "velhost/files.h"
#include "velhost/profile.h"
#include "velhost/rx.h"
#include "velhost/ui.h"

namespace fs = std::filesystem;

namespace {

// Printed on stdout after --help. After an argument error it goes to stderr, following the error
// message.
constexpr const char* kUsage = "usage : velhost [--script FICHIER] [--load MODULE]... [--modules DOSSIER] "
                               "[--profile DOSSIER] [DESSIN]\n";

// Printed only with --help, after kUsage. The exit codes it lists are the ones main returns: 2
// from argument or script-file errors, 1 when the drawing or a --load module fails or a script
// line fails, and 3 from the abort handler.
constexpr const char* kHelp =
    "\n"
    "Ouvre le dessin DXF (un dessin vide sans DESSIN), puis exécute les commandes tapées à\n"
    "l'invite « Commande: » ou lues dans un script.\n"
    "\n"
    "Options :\n"
    "  --script FICHIER   exécute les lignes du script (.scr) au lieu du clavier, puis se\n"
    "                     termine ; la première ligne en échec l'arrête\n"
    "  --load MODULE      charge MODULE (MODULE.arx) au démarrage ; l'option se répète\n"
    "  --modules DOSSIER  dossier des modules (par défaut, « modules » à côté du programme)\n"
    "  --profile DOSSIER  dossier du profil : paramètres, registre et historique des\n"
    "                     commandes (par défaut $XDG_CONFIG_HOME/velhost, sinon\n"
    "                     ~/.config/velhost)\n"
    "  -h, --help         affiche cette aide\n"
    "\n"
    "Commandes de l'hôte : OPEN, NEW, SAVE, SAVEAS, CLOSE, DOCUMENT, APPLOAD, ARX, SETVAR,\n"
    "GETVAR, PLOT, QUIT ; puis celles des modules chargés (APPLOAD VelVuzazORE15, puis\n"
    "VelVuzazORE15 pour la liste des commandes du métré). Les réponses peuvent suivre la\n"
    "commande sur la même ligne : « SETVAR OSMODE 33 ».\n"
    "\n"
    "PLOT trace le plan de l'espace objet du dessin courant sur une feuille A3 ou A4\n"
    "paysage et l'écrit à côté du dessin en PDF, SVG et PNG (« <dessin> plan.pdf »,\n"
    "« .svg », « .png », ou « <dessin> plan 2.* »... quand ces noms sont pris). Il demande\n"
    "le format, l'échelle (le dénominateur : 500 pour 1:500 ; vide, la première de 1:100\n"
    "à 1:2000 où le dessin tient) et la résolution du PNG (de 30 à 600 points par pouce,\n"
    "150 par défaut) : « PLOT A4 500 200 ». Le plan porte un cartouche (opération,\n"
    "dessin, date, échelle), le nord, une échelle graphique et une légende ; le module de\n"
    "réseaux chargé, ses réseaux y sont en couleurs, avec modèle et longueur de chaque\n"
    "canalisation et nom de chaque regard. Les entités non dessinées sont dites.\n"
    "\n"
    "Au clavier :\n"
    "  Entrée             valide la réponse ; une réponse vide prend la valeur entre < >\n"
    "  Oui, Non...        une option se tape en entier ou par son début (« o », « Déc »)\n"
    "  Ctrl-C             annule la question en cours ; l'hôte continue\n"
    "  Ctrl-D             sur une ligne vide, à l'invite « Commande: », termine comme QUIT\n"
    "                     (les dessins modifiés sont proposés à l'enregistrement) ;\n"
    "                     ailleurs, annule la question\n"
    "  Haut, Bas, Ctrl-R  rappellent les lignes déjà tapées, gardées d'une session à l'autre\n"
    "                     dans le fichier « historique » du profil\n"
    "  Ctrl-A, Ctrl-E     début, fin de la ligne (édition à la manière d'Emacs)\n"
    "  Un message attend Entrée, qui choisit son bouton [OK] ou celui entre < > ; pour un\n"
    "  autre bouton, tapez son nom ou sa première lettre.\n"
    "\n"
    "ZodEVIBdrPrix ouvre le bordereau dans l'éditeur de $VISUAL, sinon $EDITOR (à défaut\n"
    "sensible-editor, nano ou vi) : enregistrez et quittez pour valider.\n"
    "\n"
    "ZodEVICreate ouvre le dialogue « Quantités à prendre en compte » sur tout l'écran\n"
    "(80 colonnes sur 12 lignes au moins ; un script le pilote par des lignes) :\n"
    "  Haut, Bas, Pg. préc., Pg. suiv., Début, Fin   se déplacent dans l'arbre\n"
    "  Droite, Gauche, +, -  ouvrent ou ferment une catégorie\n"
    "  Espace             coche ou décoche l'élément choisi ; sur un bouton, l'appuie\n"
    "  Tab, Maj-Tab       passent au contrôle suivant, précédent ; Entrée fait comme Tab\n"
    "                     et ne valide jamais\n"
    "  Échap, Ctrl-C      comme « Quitter »\n"
    "  La souris coche (clic sur la case), choisit (clic sur le texte), ouvre ou ferme\n"
    "  (clic sur ▾ ▸), fait défiler (molette) et appuie sur les boutons.\n"
    "\n"
    "Code de retour : 0 ; 1 quand le dessin ou un module de --load ne s'ouvre pas, ou\n"
    "après une ligne de script en échec ; 2 pour une option ou un script illisible ; 3\n"
    "après un arrêt fatal d'un module.\n";

// The command line as parsed. An empty string means the option was not given, and main then picks
// the default. Modules keep the order they were given in, duplicates included.
struct Options {
    std::string script;
    std::vector<std::string> modules;
    std::string modulesDir;
    std::string profileDir;
    std::string drawing;
    bool help = false;
};

// Walks argv once, left to right, and stops at the first error, leaving a French message in error.
// A later --script, --modules or --profile replaces an earlier one, while --load accumulates. For
// example, "velhost a.dxf b.dxf" fails on b.dxf.
bool ParseArguments(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argv entry as the option's value and advances i so the loop skips it. The
        // value is taken as is even when it starts with '-', so "--script -h" names a script
        // called "-h".
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = FormatString("l'option %s attend une valeur.", arg.c_str());
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--script") {
            if (!value(options.script))
                return false;
        } else if (arg == "--load") {
            std::string m;
            if (!value(m))
                return false;
            options.modules.push_back(m);
        } else if (arg == "--modules") {
            if (!value(options.modulesDir))
                return false;
        } else if (arg == "--profile") {
            if (!value(options.profileDir))
                return false;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg.size() > 1 && arg.front() == '-') {
            error = FormatString("option inconnue %s.", arg.c_str());
            return false;
        } else if (!options.drawing.empty()) {
            error = FormatString("un seul dessin attendu, \"%s\" est de trop.", arg.c_str());
            return false;
        } else {
            options.drawing = arg;
        }
    }
    return true;
}

// The "modules" folder beside the program (build/bin/velhost -> build/modules).
std::string DefaultModulesDir()
{
    // The error_code overloads report failure without throwing. When the link cannot be read, the
    // relative name "modules" is returned.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "modules";
    // The folder next to the executable is preferred. Otherwise the one a level up is returned
    // without checking that it exists.
    const fs::path beside = exe.parent_path() / "modules";
    if (fs::is_directory(beside, ec))
        return beside.string();
    return (exe.parent_path().parent_path() / "modules").string();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    // Argument errors exit with 2 before any setting or interface is touched.
    if (!ParseArguments(argc, argv, options, error)) {
        std::fprintf(stderr, "velhost : %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    // Help only takes effect once parsing has succeeded, so "-h --bogus" still exits with 2. Given
    // with a drawing or a script, it prints and exits 0 without opening anything.
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }

    // modulesDir is always set. The profile folder is replaced only when --profile is given, and
    // profileName is then its last component, e.g. "/tmp/essai" gives "essai".
    VelHostSettings& settings = velHostSettings();
    settings.modulesDir = velAbsolutePath(options.modulesDir.empty() ? DefaultModulesDir() : options.modulesDir);
    if (!options.profileDir.empty()) {
        settings.profileDir = velAbsolutePath(options.profileDir);
        settings.profileName = fs::path(settings.profileDir).filename().string();
    }

    std::ifstream scriptFile;
    std::unique_ptr<VelUserInterface> ui;
    VelTerminalUI* terminal = nullptr;
    // Computed after any --profile override, so the history follows the chosen profile.
    const std::string historyFile = (fs::path(settings.profileDir) / "historique").string();
    // A script file takes precedence. Otherwise a terminal on stdin gets the interactive
    // interface, and piped input is read as a script named "<entrée standard>".
    if (!options.script.empty()) {
        // Opened in binary mode, so line endings reach VelScriptedUI unchanged.
        scriptFile.open(options.script, std::ios::binary);
        if (!scriptFile) {
            std::fprintf(stderr, "velhost : impossible de lire le script %s.\n", options.script.c_str());
            return 2;
        }
        ui = std::make_unique<VelScriptedUI>(scriptFile, std::cout, options.script);
    } else if (isatty(STDIN_FILENO)) {
        // ui owns the object, and terminal is a non-owning pointer to it. It stays null in both
        // scripted modes, so history is neither loaded nor saved there.
        terminal = new VelTerminalUI(std::cin, std::cout, true);
        ui.reset(terminal);
        terminal->loadHistory(historyFile);
    } else {
        ui = std::make_unique<VelScriptedUI>(std::cin, std::cout, "<entrée standard>");
    }
    // Installed globally before any host call can prompt or print. Every return after this point
    // first resets it to null, except the _Exit in the abort handler.
    velSetUI(ui.get());
    // Creates the profile folder first, since it may not exist yet. A failure to create it is
    // ignored; only a failed write is reported.
    auto saveHistory = [&] {
        if (terminal == nullptr)
            return;
        std::error_code ec;
        fs::create_directories(settings.profileDir, ec);
        if (!terminal->saveHistory(historyFile))
            std::fprintf(stderr, "velhost : impossible d'écrire l'historique %s.\n", historyFile.c_str());
    };

    // A fatal error ends the process at once: modules are in an unknown state, so none of
    // their code runs again (no unload, no static destructors). The lines typed so far are
    // kept: they are what the user needs to run again.
    auto* script = dynamic_cast<VelScriptedUI*>(ui.get());
    // Captures the script pointer by value and saveHistory by reference; both live until main
    // returns. _Exit skips destructors and atexit handlers, which is why the handler saves history
    // and flushes stdout and stderr itself.
    velSetAbortHandler([script, &saveHistory](const std::string& message) {
        saveHistory();
        std::fflush(stdout);
        // In script mode the message names the script and its current line.
        if (script != nullptr)
            std::fprintf(stderr, "velhost: %s, ligne %d : arrêt fatal : %s\n", script->scriptName().c_str(),
                         script->currentLine(), PrintableText(message).c_str());
        else
            std::fprintf(stderr, "velhost : arrêt fatal : %s\n", PrintableText(message).c_str());
        std::fflush(stderr);
        std::_Exit(3);
    });

    // A registry problem is only reported; the host still starts.
    if (const VelResult registry = velCheckRegistry(); !registry)
        acutPrintf("%s\n", registry.description().c_str());
    // What a velhost killed in the middle of a write left in the profile goes now.
    velRemoveDeadTemporariesOnce(settings.profileDir);

    // Registers the plan decorators before any drawing opens, so every PLOT sees them.
    velAddProgramPlanParts();
    VelShell shell;
    int status = 0;
    // An empty drawing name opens a blank drawing. On failure it exits with 1 without a shutdown,
    // since no module has been loaded yet.
    if (!shell.openDrawing(options.drawing, error)) {
        std::fprintf(stderr, "velhost : %s\n", PrintableText(error).c_str());
        velSetUI(nullptr);
        return 1;
    }
    for (const std::string& m : options.modules) {
        // Modules load in command-line order, and the first failure stops. shutdown then closes
        // the drawing and unloads the modules already loaded.
        if (!acrxLoadModule(velModuleFileName(m).c_str(), true, true)) {
            std::fprintf(stderr, "velhost : le module %s n'a pas pu être chargé.\n", m.c_str());
            shell.shutdown();
            velSetUI(nullptr);
            return 1;
        }
    }
    // run ends with its own shutdown and returns 0, or 1 after a failed script line or a truncated
    // script.
    status = shell.run();
    saveHistory();
    velSetUI(nullptr);
    return status;
}
