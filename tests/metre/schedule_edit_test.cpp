// Editing sessions: the change list from table and script edits, renames reported as a
// deletion and an addition, refused tables and scripts, and the terminal editor run on a
// real file through $VISUAL.
#include "schedule_edit.hpp"
#include "schedule_editor.hpp"

#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "velhost/ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <sstream>

namespace {

using metre::ArticleVector;

// In these literals each separator is two backslash characters, the form stored in treePath.
const std::string kTuyau = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau";
const std::string kRegard = "Réseaux\\\\EU1\\\\Ponctuel\\\\EU-002 - Regard";

// Two articles sharing price 12.5, a CRLF description and one group key; EU-001 in the Linéaire
// folder has nature 2, EU-002 in Ponctuel has nature 1.
ArticleVector Schedule()
{
    ArticleVector articles;
    for (const auto& [code, designation, path, nature] :
         {std::tuple{"EU-001", "Tuyau", kTuyau, 2}, std::tuple{"EU-002", "Regard", kRegard, 1}}) {
        articles.push_back(std::make_unique<CZodEVIArticle>(CZodEVIArticle{.code = code,
                                                                           .unitPrice = 12.5,
                                                                           .nature = nature,
                                                                           .designation = designation,
                                                                           .description = "Ligne 1\r\nLigne 2",
                                                                           .groupKey = "PRJ_RES(EU1)",
                                                                           .treePath = path}));
    }
    return articles;
}

// Reduces the changes to kind and tree path so a whole change list compares in one assertion; in
// these tests kind 1 is a deletion, 2 a modification and 3 an addition.
std::vector<std::pair<std::uint32_t, std::string>> Summary(const metre::ScheduleEdit& edit)
{
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const metre::ScheduleChange& change : edit.Changes())
        out.emplace_back(change.kind, change.article->treePath);
    return out;
}

using Changes = std::vector<std::pair<std::uint32_t, std::string>>;

TEST(ScheduleEdit, ValuesSurviveTheTable)
{
    // The values hold CR, LF, a tab, doubled backslashes, a trailing backslash and a literal
    // backslash-n, the cases an escaping scheme can confuse; each must survive encoding then
    // decoding.
    for (const std::string& value : {std::string("a\r\nb\tc"), kTuyau, std::string("fin\\"), std::string("\\\\n")}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(metre::DecodeTableValue(metre::EncodeTableValue(value)), value);
    }
    // Decoding alone turns the typed two-character sequences \r and \n into CR and LF.
    EXPECT_EQ(metre::DecodeTableValue("Ligne 1\\r\\nLigne 2"), "Ligne 1\r\nLigne 2");
}

TEST(ScheduleEdit, UntouchedTableChangesNothing)
{
    const ArticleVector articles = Schedule();
    int line = 0;
    // ScheduleTable also sets line to the line the editor should open on; reading that many lines
    // with getline leaves text on that line, which must be the header of the asked article,
    // EU-002, numbered 2.
    const std::string table = metre::ScheduleTable(articles, "b.xml", kRegard, line);
    std::istringstream lines(table);
    std::string text;
    for (int i = 0; i < line; ++i)
        std::getline(lines, text);
    EXPECT_EQ(text, "[article 2]") << "the editor opens on the asked article";
    metre::ScheduleEdit edit(articles);
    std::string error;
    int errorLine = 0;
    // An untouched table must parse into no change at all, so neither layout nor encoding alters
    // any value.
    ASSERT_TRUE(metre::ParseScheduleTable(table, "t", edit, error, errorLine)) << error;
    EXPECT_TRUE(edit.Changes().empty());
}

TEST(ScheduleEdit, TableEditsBecomeChanges)
{
    const ArticleVector articles = Schedule();
    int line = 0;
    std::string table = metre::ScheduleTable(articles, "b.xml", "", line);
    // Article 1 gets a new price, article 2 is deleted, one is added.
    table.replace(table.find("unitPrice = 12.5"), 16, "unitPrice = 14");
    // Erasing from "[article 2]" to the end drops that block and everything after it.
    table.erase(table.find("[article 2]"));
    // The new article is given only a tree path and a price; its other fields come from the path
    // or from defaults.
    table += "[nouveau]\ntreePath = Réseaux\\\\EU1\\\\Ponctuel\\\\EU-003 - Tampon\nunitPrice = 80\n";
    metre::ScheduleEdit edit(articles);
    std::string error;
    int errorLine = 0;
    ASSERT_TRUE(metre::ParseScheduleTable(table, "t", edit, error, errorLine)) << error;
    // Here the deletion of article 2 is listed before the change to article 1, although it follows
    // it in the table.
    EXPECT_EQ(Summary(edit),
              (Changes{{1, kRegard}, {2, kTuyau}, {3, "Réseaux\\\\EU1\\\\Ponctuel\\\\EU-003 - Tampon"}}));
    const std::vector<const CZodEVIArticle*> result = edit.Result();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->unitPrice, 14);
    // Code and designation are split from the last path segment "EU-003 - Tampon", nature 1
    // matches the Ponctuel folder it sits in, and groupKey is "0" because nothing sets it.
    EXPECT_EQ(result[1]->code, "EU-003");
    EXPECT_EQ(result[1]->designation, "Tampon");
    EXPECT_EQ(result[1]->nature, 1);
    EXPECT_EQ(result[1]->groupKey, "0");
}

TEST(ScheduleEdit, RenameIsDeletionAndAddition)
{
    const ArticleVector articles = Schedule();
    metre::ScheduleEdit edit(articles);
    std::string error;
    // Changing the designation changes the last segment of the tree path, so the next call must
    // name the article by its new path.
    ASSERT_TRUE(edit.SetField(kTuyau, "designation", "Tuyau PVC", error));
    // Nature 1 moves the article from the Linéaire folder to Ponctuel, giving the path in renamed.
    ASSERT_TRUE(edit.SetField("Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau PVC", "nature", "1", error));
    const std::string renamed = "Réseaux\\\\EU1\\\\Ponctuel\\\\EU-001 - Tuyau PVC";
    // The two edits are reported as one deletion of the original path and one addition at the
    // final path, with no modification in between.
    EXPECT_EQ(Summary(edit), (Changes{{1, kTuyau}, {3, renamed}}));
    EXPECT_EQ(edit.Changes().back().article->groupKey, "PRJ_RES(EU1)") << "the added copy keeps its group";
}

TEST(ScheduleEdit, BadTablesAreRefusedWithTheirLine)
{
    const ArticleVector articles = Schedule();
    int line = 0;
    // The full, untouched table is used by the last case, where the new article's path collides
    // with an existing one.
    const std::string table = metre::ScheduleTable(articles, "b.xml", "", line);
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"unknown field", "[article 1]\nprix = 3\n", "ligne 2 : champ inconnu « prix »"},
        {"bad number", "[article 1]\nunitPrice = 12,5\n", "ligne 2 : champ « unitPrice » : nombre attendu, « 12,5 »"},
        {"no number", "[article 1]\nunitPrice = nan\n", "ligne 2 : champ « unitPrice » : nombre attendu, « nan »"},
        {"infinite", "[article 1]\n\ntaxRate = -INF\n", "ligne 3 : champ « taxRate » : nombre attendu, « -INF »"},
        {"twice", "[article 1]\n[article 1]\n", "ligne 2 : l'article 1 figure deux fois"},
        {"out of range", "[article 3]\n", "ligne 1 : en-tête « [article N] » (N de 1 à 2)"},
        {"field first", "code = A\n", "ligne 1 : en-tête de bloc"},
        {"new without path", "[article 1]\n\n[nouveau]\ncode = X\n",
         "ligne 3 : un nouvel article demande le champ treePath"},
        {"same path", table + "[nouveau]\ntreePath = " + kTuyau + "\n", "deux articles ont le chemin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        metre::ScheduleEdit edit(articles);
        std::string error;
        int errorLine = 0;
        EXPECT_FALSE(metre::ParseScheduleTable(c.text, "t.txt", edit, error, errorLine));
        // Every message names the table by the name passed in, here "t.txt".
        EXPECT_NE(error.find("Tableau « t.txt »"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

class ScheduleEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from the two-article schedule written to VelaBordereau.xml in its own
        // directory; original keeps the file's bytes to check later that it was left untouched.
        path = dir.File("VelaBordereau.xml");
        const ArticleVector articles = Schedule();
        std::vector<const CZodEVIArticle*> pointers;
        for (const auto& a : articles)
            pointers.push_back(a.get());
        ASSERT_TRUE(metre::WriteScheduleFile(path, pointers));
        original = dir.Read("VelaBordereau.xml");
    }
    // Runs the editor with a script as the user's input.
    int Run(const std::string& lines, const std::string& treePath = "")
    {
        std::istringstream script(lines);
        VelScriptedUI ui(script, output, "edit.scr");
        // velSetUI returns the interface it replaces, which is put back before ui goes out of
        // scope.
        VelUserInterface* previous = velSetUI(&ui);
        // The session fills records with the changed articles and actions with one change kind for
        // each; in these tests it answers 0 on success, 1 on a cancelled or failed script, 2 on an
        // unreadable file and 3 when a script meets a file changed meanwhile.
        const int answer = metre::EditScheduleFile(path, treePath, &records, &actions);
        velSetUI(previous);
        return answer;
    }
    void TearDown() override
    {
        // The fixture owns the raw pointers the session puts in records and deletes them here.
        for (CZodEVIArticle* a : records)
            delete a;
    }
    TempDir dir;
    std::string path, original;
    std::ostringstream output;
    std::vector<CZodEVIArticle*> records;
    std::vector<std::uint32_t> actions;
};

TEST_F(ScheduleEditor, ScriptDeletesAddsAndSetsFields)
{
    const std::string added = "Réseaux\\\\EU1\\\\Ponctuel\\\\EU-003 - Tampon";
    // Each champ command takes its value from the next script line; the description is typed with
    // \r\n escapes, which must be stored as CR LF.
    ASSERT_EQ(Run("supprimer " + kRegard + "\najouter " + added + "\nchamp unitPrice " + added +
                  "\n80.5\nchamp description " + added + "\nFonte\\r\\nD400\nfin\n"),
              0)
        << output.str();
    // actions runs parallel to records: records[0] is the deleted EU-002 (kind 1), records[1] the
    // added EU-003 (kind 3).
    ASSERT_EQ(actions, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(records[0]->treePath, kRegard);
    EXPECT_EQ(records[1]->unitPrice, 80.5);
    EXPECT_EQ(records[1]->description, "Fonte\r\nD400");
    ArticleVector now;
    ASSERT_TRUE(metre::ReadScheduleFile(path, now));
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1]->treePath, added);
    // Writing kept the previous file as VelaBordereau.xml.bak, byte for byte.
    EXPECT_EQ(dir.Read("VelaBordereau.xml.bak"), original);
    EXPECT_NE(output.str().find("1 article(s) supprimé(s), 0 modifié(s), 1 ajouté(s)"), std::string::npos);
}

TEST_F(ScheduleEditor, ScriptThatQuitsOrFailsLeavesTheFile)
{
    // An empty expected text is found in any output, so the cancelled case checks only the answer;
    // ending with fin and no change answers 0 yet writes nothing.
    struct Case {
        const char* name;
        std::string script;
        int answer;
        const char* expected;
    } cases[] = {
        {"cancelled", "supprimer " + kRegard + "\nannuler\n", 1, ""},
        {"looked at only: closed normally", "fin\n", 0, "aucune modification"},
        {"input ends", "supprimer " + kRegard + "\n", 1, "saisie interrompue"},
        {"unknown article", "supprimer X\\\\Y - Z\nfin\n", 1, "ligne 1 du script : aucun article « X\\\\Y - Z »"},
        {"bad value", "champ unitPrice " + kTuyau + "\ndouze\nfin\n", 1,
         "ligne 2 du script : champ « unitPrice » : nombre"},
        {"infinite price", "champ unitPrice " + kTuyau + "\ninf\nfin\n", 1,
         "ligne 2 du script : champ « unitPrice » : nombre attendu, « inf » trouvé"},
        {"unknown verb", "\nrenommer A\n", 1, "ligne 2 du script : « supprimer », « ajouter »"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output is reset so each case's message is looked for only in its own run.
        output.str("");
        EXPECT_EQ(Run(c.script), c.answer);
        EXPECT_NE(output.str().find(c.expected), std::string::npos) << output.str();
        // No case applies a change, so records stays empty, the file keeps its bytes and no backup
        // is created.
        EXPECT_TRUE(records.empty());
        EXPECT_EQ(dir.Read("VelaBordereau.xml"), original);
        EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    }
}

TEST_F(ScheduleEditor, UnreadableScheduleIsReported)
{
    // A well-formed XML file with another root is not a schedule: answer 2 and this message.
    dir.Write("VelaBordereau.xml", "<devis/>");
    EXPECT_EQ(Run("fin\n"), 2);
    EXPECT_NE(output.str().find("n'est pas un bordereau"), std::string::npos) << output.str();
}

TEST_F(ScheduleEditor, TerminalEditorEditsTheTable)
{
    // The "user" changes the price of the article the editor was opened on, and records
    // the line it was opened at.
    const std::string editor = dir.Write("editor.sh", "#!/bin/sh\n"
                                                      "echo \"$1\" > \"$(dirname \"$0\")/position\"\n"
                                                      "sed -i 's/^unitPrice = 12.5$/unitPrice = 99/' \"$2\"\n");
    // The script must be executable for the editor launch to run it.
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    // The editor gets "+line" as $1 and the table file as $2; the script saves $1 beside itself
    // and turns every line that reads exactly "unitPrice = 12.5" into 99, so both articles change,
    // which is why actions holds two modifications.
    setenv("VISUAL", editor.c_str(), 1);
    const int answer = [&] {
        // The terminal answers are declared inside the lambda, so they last only for the edit
        // call.
        const TerminalAnswers terminal("");
        return metre::EditScheduleFile(path, kRegard, &records, &actions);
    }();
    unsetenv("VISUAL");
    ASSERT_EQ(answer, 0);
    EXPECT_EQ(actions, (std::vector<std::uint32_t>{2, 2}));
    EXPECT_EQ(records.at(1)->unitPrice, 99);
    // +57 is the editor's first argument, the line of "[article 2]" in the generated table.
    EXPECT_EQ(dir.Read("position"), "+57\n") << "the line of [article 2]";
    ArticleVector now;
    ASSERT_TRUE(metre::ReadScheduleFile(path, now));
    EXPECT_EQ(now.at(0)->unitPrice, 99);
    // The CRLF description survives the trip through the table and back to the file.
    EXPECT_EQ(now.at(0)->description, "Ligne 1\r\nLigne 2");
}

TEST_F(ScheduleEditor, TerminalEditorThatFailsChangesNothing)
{
    // "false" exits with a failure status, so the session must return nonzero, say so on the
    // terminal output and leave the file as it was.
    setenv("VISUAL", "false", 1);
    const TerminalAnswers terminal("");
    EXPECT_NE(metre::EditScheduleFile(path, "", &records, &actions), 0);
    unsetenv("VISUAL");
    EXPECT_NE(terminal.output.str().find("s'est terminé en erreur"), std::string::npos) << terminal.output.str();
    EXPECT_EQ(dir.Read("VelaBordereau.xml"), original);
}

// A scripted session during which another user saves the schedule.
class InterruptedScript : public VelScriptedUI {
public:
    using VelScriptedUI::VelScriptedUI;
    // std::exchange clears meanwhile before calling the old value, so the action runs once, at the
    // first line read.
    std::function<void()> meanwhile;

protected:
    std::optional<VelInputLine> readRawLine(const std::string& prompt) override
    {
        if (meanwhile)
            std::exchange(meanwhile, nullptr)();
        return VelScriptedUI::readRawLine(prompt);
    }
};

TEST_F(ScheduleEditor, FileSavedByAnotherUserDuringTheSessionIsNotLost)
{
    // The other user prices the pipe at 7; the session prices the manhole at 99.
    const std::string theirs = [&] {
        // theirs is the original file with the first unitPrice="12.5", the pipe's, set to 7; 16 is
        // the length of unitPrice="12.5".
        std::string text = original;
        text.replace(text.find("unitPrice=\"12.5\""), 16, "unitPrice=\"7\"");
        return text;
    }();
    // The editor first changes the file on disk as another user would, with 0,/re/ limiting sed to
    // the first match, then sets the second "unitPrice = 12.5" of the table, the manhole's, to 99;
    // the :a;N;$!ba loop gathers the whole table so the trailing 2 picks the second match.
    const std::string editor =
        dir.Write("editor.sh", "#!/bin/sh\n"
                               "sed -i '0,/unitPrice=\"12.5\"/s//unitPrice=\"7\"/' '" +
                                   path + "'\nsed -i ':a;N;$!ba;s/unitPrice = 12.5/unitPrice = 99/2' \"$2\"\n");
    std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
    // A script session ends with status 3 and keeps the other user's file; at the terminal, "Oui"
    // applies the session's change to the newer file and "Non" writes the session's version over
    // it, putting the pipe back to 12.5.
    struct Case {
        const char* name;
        const char* answer; // null: a script
        int status;
        double pipe, manhole;
    } cases[] = {
        {"script", nullptr, 3, 7, 12.5},
        {"the session's changes made on the newer version", "Oui\n", 0, 7, 99},
        {"replaced", "Non\n", 0, 12.5, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores the original file, since the previous case rewrote it.
        dir.Write("VelaBordereau.xml", original);
        output.str("");
        int status = 0;
        if (c.answer == nullptr) {
            std::istringstream script("champ unitPrice " + kRegard + "\n99\nfin\n");
            InterruptedScript ui(script, output, "edit.scr");
            // The other user's save happens at the first script line read, so during the session.
            ui.meanwhile = [&] { dir.Write("VelaBordereau.xml", theirs); };
            VelUserInterface* previous = velSetUI(&ui);
            status = metre::EditScheduleFile(path, "", &records, &actions);
            velSetUI(previous);
        } else {
            setenv("VISUAL", editor.c_str(), 1);
            std::istringstream in(c.answer);
            VelTerminalUI ui(in, output, false);
            VelUserInterface* previous = velSetUI(&ui);
            status = metre::EditScheduleFile(path, "", &records, &actions);
            velSetUI(previous);
            unsetenv("VISUAL");
        }
        EXPECT_EQ(status, c.status) << output.str();
        // Every case must warn of the change made during the session.
        EXPECT_NE(output.str().find("modifié par un autre utilisateur ou programme pendant la saisie"),
                  std::string::npos)
            << output.str();
        ArticleVector now;
        ASSERT_TRUE(metre::ReadScheduleFile(path, now));
        ASSERT_EQ(now.size(), 2u);
        EXPECT_EQ(now[0]->unitPrice, c.pipe);
        EXPECT_EQ(now[1]->unitPrice, c.manhole);
        if (c.status == 0) {
            // records is not cleared between cases, so back() is the article from the latest
            // session.
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back()->unitPrice, 99) << "the caller mirrors the article as written";
        }
    }
}

} // namespace
