// velhost's command interpreter, line by line, with answers from a script.
#include "shell.h"

#include <gtest/gtest.h>

#include <sstream>

#include "plan_parts.h"
#include "support/result.hpp"
#include "support/drawing.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "velhost/editor.h"
#include "velhost/dbase.h"
#include "velhost/documents.h"
#include "velhost/plan.h"
#include "velhost/profile.h"
#include "velsiblings/operation_record.h"

namespace {

// Each test gets a fresh temporary folder and shell. Host settings point modules at the test
// module folder and the profile at "profil" inside that folder, and they go back to their prior
// values afterwards.
class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host settings are global, so they are copied before this test changes them and put
        // back in TearDown.
        saved = velHostSettings();
        velHostSettings().modulesDir = VEL_TEST_MODULE_DIR;
        velHostSettings().profileDir = dir.File("profil");
    }
    void TearDown() override
    {
        // The shell is shut down while this test's settings are still in force; only then are the
        // settings copied in SetUp restored.
        shell.shutdown();
        velHostSettings() = saved;
    }
    VelLineResult Run(const std::string& line)
    {
        // Clearing first means a line that succeeds leaves "" in error, not a message left by an
        // earlier line.
        error.clear();
        return shell.runLine(line, error);
    }
    TempDir dir;
    VelHostSettings saved;
    VelShell shell;
    std::string error;
};

TEST_F(Shell, AScriptCutShortByAnInputErrorFails)
{
    // A script whose reading fails after its first line, as a disk or a pipe can fail.
    struct FailingBuffer : std::streambuf {
        std::string first = "NEW\n";
        bool given = false;
        int_type underflow() override
        {
            if (given)
                throw std::ios_base::failure("lecture");
            given = true;
            // The get area spans the whole string, and the first character is returned as the next
            // one available, as underflow requires.
            setg(first.data(), first.data(), first.data() + first.size());
            return traits_type::to_int_type(first[0]);
        }
    } buffer;
    std::istream in(&buffer);
    std::ostringstream out;
    VelScriptedUI ui(in, out, "s.scr");
    // velSetUI returns the interface it replaces, which is put back after run so nothing keeps
    // pointing at this local ui.
    VelUserInterface* before = velSetUI(&ui);
    EXPECT_EQ(shell.run(), 1);
    velSetUI(before);
    EXPECT_EQ(ui.readResult().status, VelStatus::kCannotRead);
    EXPECT_EQ(ui.readResult().line, 2);
}

TEST_F(Shell, BuiltInFailuresSayWhy)
{
    ScriptedSession session;
    struct Case {
        const char* line;
        VelLineResult result;
        const char* error;
    };
    // Blank input is done with no message, and "_quit" ends the session rather than failing.
    const Case cases[] = {
        {"SAVE", VelLineResult::kFailed, "Aucun dessin ouvert."},
        {"CLOSE", VelLineResult::kFailed, "Aucun dessin ouvert."},
        {"APPLOAD absent_module", VelLineResult::kFailed, "Le module absent_module n'a pas pu être chargé."},
        {"ARX Décharger absent_module", VelLineResult::kFailed,
         "Le module absent_module.arx n'a pas pu être déchargé."},
        {"SETVAR CMDECHO 5", VelLineResult::kFailed, "La variable CMDECHO attend une valeur de 0 à 1."},
        {"GETVAR NIMPORTE", VelLineResult::kFailed,
         "Variable inconnue \"NIMPORTE\" (ou sans valeur sans dessin ouvert)."},
        {"DOCUMENT 3", VelLineResult::kFailed, "Aucun dessin ouvert ne s'appelle \"3\" (numéro ou nom attendu)."},
        {"Inconnue a b", VelLineResult::kFailed, "Commande inconnue \"Inconnue\"."},
        {"   ", VelLineResult::kDone, ""},
        {"_quit", VelLineResult::kQuit, ""},
    };
    for (const Case& c : cases) {
        // Each check that fails is labelled with the line that was run.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(error, c.error);
    }
}

// A drawing named from a current folder that was removed meanwhile is not found; the
// host says so and stays up.
TEST_F(Shell, OpenFromARemovedCurrentFolder)
{
    ScriptedSession session;
    const std::filesystem::path previous = std::filesystem::current_path();
    TempDir gone;
    // The process now stands in a folder that no longer exists, so a relative name cannot be found
    // from it.
    std::filesystem::current_path(gone.path);
    std::filesystem::remove_all(gone.path);
    const VelLineResult result = Run("OPEN plan.dxf");
    // The previous folder is restored right after the run, before any check, so later tests do not
    // run from the removed folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, VelLineResult::kFailed);
    EXPECT_EQ(error, "« plan.dxf » : impossible d'ouvrir le fichier (fichier ou dossier introuvable)");
}

TEST_F(Shell, MissingArgumentsAreAskedFor)
{
    // "CMDECHO" and "0" answer the two prompts of a bare SETVAR; the second "CMDECHO" answers
    // GETVAR's prompt.
    ScriptedSession session("CMDECHO\n0\nCMDECHO\n");
    EXPECT_EQ(Run("SETVAR"), VelLineResult::kDone) << error;
    EXPECT_EQ(Run("GETVAR"), VelLineResult::kDone) << error;
    EXPECT_NE(session.Output().find("Nouvelle valeur de CMDECHO : 0"), std::string::npos);
    EXPECT_NE(session.Output().find("CMDECHO = 0"), std::string::npos);
    // Sets CMDECHO back to 1 after the SETVAR above set it to 0.
    Run("SETVAR CMDECHO 1");
}

TEST_F(Shell, WordsLeftOverAfterAModuleCommandFailTheLine)
{
    ScriptedSession session;
    ASSERT_EQ(Run("APPLOAD good_module"), VelLineResult::kDone) << error;
    // "Non" answers TestDemande's prompt (the output shows réponse=No), and "Encore" is the one
    // word left over that fails the line.
    EXPECT_EQ(Run("TestDemande Non Encore"), VelLineResult::kFailed);
    EXPECT_EQ(error, "1 réponse(s) en trop après la commande TestDemande.");
    EXPECT_NE(session.Output().find("réponse=No"), std::string::npos);
}

TEST_F(Shell, CloseCanBeCancelled)
{
    // "Annuler" answers the question CLOSE asks about the unsaved drawing.
    ScriptedSession session("Annuler\n");
    ASSERT_TRUE(shell.openDrawing("", error));
    // Changing a setting marks the drawing as modified, which is what makes CLOSE ask.
    Run("SETVAR AUNITS 1");
    EXPECT_EQ(Run("CLOSE"), VelLineResult::kFailed);
    // rfind with position 0 only matches at the start, so this checks that error begins with that
    // text.
    EXPECT_EQ(error.rfind("Fermeture de Dessin", 0), 0u) << error;
    EXPECT_EQ(acDocManagerPtr()->documentCount(), 1);
}

TEST_F(Shell, SaveAsThenCloseAsksNothing)
{
    ScriptedSession session;
    ASSERT_TRUE(shell.openDrawing("", error));
    Run("SETVAR AUNITS 4");
    const std::string file = dir.File("plan.dxf");
    // SAVEAS writes the changed drawing and renames it, so the CLOSE that follows has nothing
    // unsaved to ask about.
    ASSERT_EQ(Run("SAVEAS " + file), VelLineResult::kDone) << error;
    EXPECT_EQ(acDocManagerPtr()->curDocument()->docTitle(), "plan.dxf");
    EXPECT_EQ(Run("CLOSE"), VelLineResult::kDone) << error;
    EXPECT_EQ(acDocManagerPtr()->documentCount(), 0);
    EXPECT_EQ(Run("OPEN " + file), VelLineResult::kDone) << error;
    // Reopening the file shows that AUNITS 4 was written by SAVEAS.
    EXPECT_EQ(acDocManagerPtr()->curDocument()->database()->aunits(), 4);
}

// Names are compared exactly first: on this system Plan.dxf and plan.dxf are two files.
TEST_F(Shell, DocumentTellsNamesThatDifferByCaseApart)
{
    ScriptedSession session;
    ASSERT_TRUE(shell.openDrawing("", error));
    std::filesystem::create_directories(dir.path / "a");
    std::filesystem::create_directories(dir.path / "b");
    ASSERT_EQ(Run("SAVEAS " + dir.File("b/plan.dxf")), VelLineResult::kDone) << error;
    ASSERT_TRUE(shell.openDrawing("", error));
    ASSERT_EQ(Run("SAVEAS " + dir.File("a/Plan.dxf")), VelLineResult::kDone) << error;
    // plan.dxf, then Plan.dxf, then plan.dxf again: each lookup must land on the exact name, so a
    // match that ignores case would pick the wrong drawing.
    for (const char* name : {"plan.dxf", "Plan.dxf", "plan.dxf"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run(std::string("DOCUMENT ") + name), VelLineResult::kDone) << error;
        EXPECT_EQ(acDocManagerPtr()->curDocument()->docTitle(), name);
    }
}

// Another user saved the drawing since it was opened here: a script saves nothing; in a
// terminal the person reads the new version again (both users' changes kept), replaces
// it, or saves nothing.
TEST_F(Shell, SaveAsksWhenAnotherUserSavedMeanwhile)
{
    const struct {
        // mine: A's AUNITS 2 is in the saved file; theirs: the other user's layer AUTRE is in it.
        // The "\n" case takes the default answer, Relire.
        const char* answer; // null: a script
        VelLineResult result;
        bool mine, theirs;
    } cases[] = {
        {nullptr, VelLineResult::kFailed, false, true},     {"\n", VelLineResult::kDone, true, true},
        {"Relire\n", VelLineResult::kDone, true, true},     {"Remplacer\n", VelLineResult::kDone, true, false},
        {"Annuler\n", VelLineResult::kFailed, false, true},
    };
    AcDbDatabase empty;
    std::string content;
    ASSERT_TRUE(Succeeded(velWriteDrawing(empty, content)));
    const std::string file = dir.File("plan.dxf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "script");
        // Each case starts from the same empty drawing on disk.
        WriteFile(file, content);
        ScriptedSession script;
        ASSERT_TRUE(shell.openDrawing(file, error)) << error;
        ASSERT_EQ(Run("SETVAR AUNITS 2"), VelLineResult::kDone) << error;
        // The other user.
        std::unique_ptr<AcDbDatabase> other;
        ASSERT_TRUE(velOpenDrawing(file, other));
        AcDbObjectId layer;
        ASSERT_EQ(other->addLayer("AUTRE", layer), Acad::eOk);
        ASSERT_TRUE(Succeeded(velSaveDrawing(*other, file)));
        // The other user's bytes are kept, so the cases that save nothing can check that the file
        // was left exactly as it was.
        const std::string theirs = ReadFile(file);

        std::unique_ptr<TerminalAnswers> terminal;
        if (c.answer != nullptr)
            terminal = std::make_unique<TerminalAnswers>(c.answer);
        EXPECT_EQ(Run("SAVE"), c.result);
        // With a terminal the prompt shows in its output; in a script the refusal is given in
        // error.
        const std::string said = terminal ? terminal->output.str() : error;
        terminal.reset();
        if (c.answer == nullptr) {
            EXPECT_EQ(error, "Le dessin « " + file +
                                 " » a été modifié par un autre utilisateur ou programme depuis son ouverture ; il "
                                 "n'est pas remplacé, pour ne pas perdre ses modifications. Enregistrez vos "
                                 "changements sous un autre nom (SAVEAS), ou enregistrez-le hors script pour les "
                                 "reporter sur sa nouvelle version.");
        } else {
            EXPECT_NE(said.find("[Relire/Remplacer/Annuler] <Relire> : "), std::string::npos) << said;
        }
        std::unique_ptr<AcDbDatabase> saved;
        ASSERT_TRUE(velOpenDrawing(file, saved));
        EXPECT_EQ(saved->aunits() == 2, c.mine);
        EXPECT_EQ(saved->getLayerId("AUTRE", layer) == Acad::eOk, c.theirs);
        if (!c.mine) {
            // When A's change was not written, the file must still be byte-for-byte the other
            // user's version.
            EXPECT_EQ(ReadFile(file), theirs);
        }
        // The drawing stays modified exactly when A's change did not reach the file.
        EXPECT_EQ(acDocManagerPtr()->curDocument()->database()->isModified(), !c.mine);
        // Closing the document lets the next case open the file afresh.
        acDocManagerPtr()->closeDocument(acDocManagerPtr()->curDocument());
    }
}

// Temporary files of a velhost killed while saving (nobody holds them any more) go when a
// drawing of their folder is opened.
TEST_F(Shell, OpeningADrawingTakesAwayWhatADeadWriterLeft)
{
    ScriptedSession session;
    AcDbDatabase empty;
    std::string content;
    ASSERT_TRUE(Succeeded(velWriteDrawing(empty, content)));
    const std::string file = dir.Write("plan.dxf", content);
    // Of these three leftovers, which differ only in what follows ".tmp-", the first two must go
    // and the third must stay. The second shows that files beside other drawings are handled too.
    dir.Write(".plan.dxf.tmp-k1ll3d00", content.substr(0, 100));
    dir.Write(".Devis.xlsx.tmp-0a1b2c3d", "PK");
    dir.Write(".Devis.xlsx.tmp-notmine", "autre chose");
    ASSERT_EQ(Run("OPEN " + file), VelLineResult::kDone) << error;
    EXPECT_FALSE(std::filesystem::exists(dir.File(".plan.dxf.tmp-k1ll3d00")));
    EXPECT_FALSE(std::filesystem::exists(dir.File(".Devis.xlsx.tmp-0a1b2c3d")));
    EXPECT_TRUE(std::filesystem::exists(dir.File(".Devis.xlsx.tmp-notmine")));
}

TEST_F(Shell, PlotAsksItsAnswersAndSaysWhatIsWrong)
{
    // The three empty answers feed the prompts of the bare PLOT at the end of the cases.
    ScriptedSession session("\n\n\n");
    struct Case {
        const char* line;
        VelLineResult result;
        const char* error;
    };
    const Case before[] = {
        {"PLOT", VelLineResult::kFailed, "Aucun dessin ouvert : ouvrez un dessin (OPEN) avant de tracer son plan."},
    };
    const Case cases[] = {
        {"PLOT A4 abc 150", VelLineResult::kFailed,
         "Échelle « abc » illisible : tapez le dénominateur (500 pour 1:500), de 1 à 10 000 000, ou rien pour la "
         "première échelle usuelle où le dessin tient."},
        {"PLOT A3 2:500 150", VelLineResult::kFailed,
         "Échelle « 2:500 » illisible : tapez le dénominateur (500 pour 1:500), de 1 à 10 000 000, ou rien pour la "
         "première échelle usuelle où le dessin tient."},
        {"PLOT A3 500 9000", VelLineResult::kFailed,
         "Résolution « 9000 » impossible : tapez un nombre de points par pouce de 30 à 600."},
        {"PLOT A3 1:500 100 encore", VelLineResult::kFailed, "1 réponse(s) en trop après la commande PLOT."},
        {"PLOT A4 1/250 100", VelLineResult::kDone, ""},
        {"PLOT", VelLineResult::kDone, ""},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(error, c.error);
    }
    ASSERT_TRUE(shell.openDrawing("", error));
    // SAVEAS names the drawing chantier.dxf, and the plan files are named after it.
    ASSERT_EQ(Run("SAVEAS " + dir.File("chantier.dxf")), VelLineResult::kDone) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.result);
        EXPECT_EQ(error, c.error);
    }
    const std::string output = session.Output();
    EXPECT_NE(output.find("Plan de chantier.dxf sur une feuille A4 paysage, à l'échelle 1:250 :"), std::string::npos)
        << output;
    // A4 landscape is 297 by 210 mm, that is 11.69 by 8.27 inches, which at 100 points per inch
    // gives 1169 x 827.
    EXPECT_NE(output.find("  PNG : " + dir.File("chantier plan.png") + " (1169 x 827 points, 100 ppp)"),
              std::string::npos)
        << output;
    // Three empty answers: A3, the first standard scale, 150 dots per inch.
    EXPECT_NE(output.find("Plan de chantier.dxf sur une feuille A3 paysage, à l'échelle 1:100 :"), std::string::npos)
        << output;
    EXPECT_NE(output.find("  PDF : " + dir.File("chantier plan 2.pdf")), std::string::npos) << output;
    // The drawing has nothing in model space, so the plan says it is empty.
    EXPECT_NE(output.find("Rien de visible dans l'espace objet du dessin : le plan est vide."), std::string::npos);
}

// The program's parts of plans: the operation's identity heads the title block, project
// outlines are shaded, and a project with a record but no outline is said.
TEST_F(Shell, PlotShowsTheOperationAndTheProjects)
{
    // Adds the plan parts that are removed at the end by the names "velhost-operation" and
    // "velhost-projets".
    velAddProgramPlanParts();
    ScriptedSession session;
    // A closed LWPOLYLINE on layer VOIRIE with four vertices, 50 by 10, whose XData ties it to the
    // project "Voie principale".
    const std::string outline = "0\nLWPOLYLINE\n5\n2A\n8\nVOIRIE\n90\n4\n70\n1\n10\n0\n20\n0\n10\n50\n20\n0\n"
                                "10\n50\n20\n10\n10\n0\n20\n10\n1001\nDAZUVUVUD\n1000\nPRJ_EMPRISE\n1070\n2\n"
                                "1000\nVoie principale\n";
    // A new drawing with the outline in its model space.
    AcDbDatabase blank;
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(blank, text)));
    // "ENTITIES\n" is 9 characters long, so the outline is inserted just after the header of the
    // entities section.
    text.insert(text.find("ENTITIES\n") + 9, outline);
    std::unique_ptr<AcDbDatabase> db;
    ASSERT_TRUE(velReadDrawing(text, "projets.dxf", db));
    // "Voie principale" has both a record and an outline. "Parking" has only a record, so the plot
    // must report it as missing, as a plate-forme project.
    FileProjectRecord(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "Voie principale",
                      {velRbString(1000, "PRJ_NOM"), velRbString(1000, "Voie principale")});
    FileProjectRecord(*db, "VELANTO_PFM_VRD", "PROJECTS", "Parking",
                      {velRbString(1000, "PRJ_NOM"), velRbString(1000, "Parking")});
    AcDbDictionary* named = nullptr;
    ASSERT_EQ(db->getNamedObjectsDictionary(named, AcDb::kForWrite), Acad::eOk);
    auto record = std::make_unique<AcDbXrecord>();
    AcDbObjectId id;
    // The operation record is filed in the named objects dictionary with the pairs OPERATION and
    // MOA. The title block must then show "Plan - Operation Essai".
    ASSERT_EQ(named->setAt(velop::kOperationRecord, record.get(), id), Acad::eOk);
    VelRbBuilder data;
    data.add(velRbString(1, "OPERATION")).add(velRbString(3, "Operation Essai"));
    data.add(velRbString(1, "MOA")).add(velRbString(3, "Commune de Test"));
    ASSERT_EQ(record->setFromRbChain(data.head()), Acad::eOk);
    // Once setAt succeeds, the record is released from the unique_ptr and closed.
    record.release()->close();
    named->close();
    // The database is handed over as the current document, named projets.dxf, so the plot is
    // written to "projets plan.pdf".
    acDocManagerPtr()->createDocument(std::move(db), dir.File("projets.dxf"));

    // "auto" lets the plot pick its scale, and 30 is the lowest resolution PLOT accepts.
    ASSERT_EQ(Run("PLOT A3 auto 30"), VelLineResult::kDone) << error;
    EXPECT_NE(session.Output().find("Projets au métré sans emprise dessinée, absents du plan : « Parking » "
                                    "(plate-forme)."),
              std::string::npos)
        << session.Output();
    EXPECT_NE(ReadFile(dir.File("projets plan.pdf")).find("(Plan - Operation Essai)"), std::string::npos);
    // The plan parts added above are removed so later plots run without them.
    velRemovePlanDecorator("velhost-operation");
    velRemovePlanDecorator("velhost-projets");
}

} // namespace
