// The user-interface layer: script comments, pending words, message boxes, the locale
// of terminal programs.
#include "velhost/ui.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <sstream>

#include "support/session.hpp"
#include "velhost/editor.h"

namespace {

// A comment starts at a ';' that opens the line or follows whitespace, so "A;B" stays whole. A
// line that is only a comment gives no value, while an empty line gives an empty one. Trailing
// spaces and every trailing carriage return are cut, and leading spaces stay.
TEST(ScriptComment, StrippedOnlyWhereItStarts)
{
    struct Case {
        const char* line;
        const char* expected; // null: the line is only a comment
    };
    const Case cases[] = {
        {"; tout le commentaire", nullptr},
        {"   ;indenté", nullptr},
        {"OPEN plan.dxf ; le plan", "OPEN plan.dxf"},
        {"SETVAR A;B", "SETVAR A;B"},
        {"", ""},
        {"Non\r", "Non"},
        {"Non\r\r", "Non"},
        {"  espaces  ", "  espaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<std::string> got = velStripScriptComment(c.line);
        if (c.expected == nullptr)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, std::string(c.expected));
    }
}

TEST(ScriptedUI, ReadsLinesWithNumbersAndEchoes)
{
    std::istringstream in("; titre\nAPPLOAD x\n\n^C\nfin\n");
    std::ostringstream out;
    VelScriptedUI ui(in, out, "s.scr");
    auto first = ui.readLine("Commande: ");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "APPLOAD x");
    EXPECT_EQ(first->lineNumber, 2);
    auto empty = ui.readLine("? ");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_FALSE(ui.readLine("? "));
    EXPECT_FALSE(ui.inputEnded());
    EXPECT_EQ(ui.readLine("? ")->lineNumber, 5);
    EXPECT_FALSE(ui.readLine("? "));
    EXPECT_TRUE(ui.inputEnded());
    EXPECT_EQ(out.str(), "Commande: APPLOAD x\n? \n? ^C\n? fin\n");
}

// A byte-order mark opens the file, not the first command; anywhere else it is text.
TEST(ScriptedUI, ByteOrderMarkOfTheFileIsNotRead)
{
    struct Case {
        const char* script;
        const char* first;
        int line;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "APPLOAD x\n",
         "APPLOAD x", 1},
        {"\xEF\xBB\xBF; titre\r\nAPPLOAD x\r\n", "APPLOAD x", 2},
        {"\xEF\xBB\xBF\nAPPLOAD x\n", "", 1},
        {"\nAPPLOAD \xEF\xBB\xBF\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::istringstream in(c.script);
        std::ostringstream out;
        VelScriptedUI ui(in, out, "s.scr");
        const std::optional<VelInputLine> first = ui.readLine("Commande: ");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->text, c.first);
        EXPECT_EQ(first->lineNumber, c.line);
    }
    // The second line of the last case is read to show that a mark in the middle of a line stays
    // in the text.
    std::istringstream in("\nAPPLOAD \xEF\xBB\xBF\n");
    std::ostringstream out;
    VelScriptedUI ui(in, out, "s.scr");
    ui.readLine("? ");
    EXPECT_EQ(ui.readLine("? ")->text, "APPLOAD \xEF\xBB\xBF") << "a mark within the script is kept";
}

// Whatever a module prints from a file reaches the terminal or the transcript without its
// control sequences.
TEST(UserInterface, PrintsTextsWithoutControlCharacters)
{
    // The name holds an escape sequence ended by BEL, a screen-clearing escape and a carriage
    // return. Only the control bytes are dropped, leaving "Regard]0;titre [2JEU". Both the
    // terminal printer and acutPrintf through a session must drop them.
    const std::string designation = "Regard\x1b]0;titre\x07 \x1b[2JEU\r";
    std::istringstream none("");
    std::ostringstream terminal;
    VelTerminalUI ui(none, terminal, false);
    ui.print("Article « " + designation + " »\n");
    EXPECT_EQ(terminal.str(), "Article « Regard]0;titre [2JEU »\n");
    ScriptedSession session;
    acutPrintf("Article « %s »\n", designation.c_str());
    EXPECT_EQ(session.Output(), "Article « Regard]0;titre [2JEU »\n");
}

// Pending words come before the script's lines. After one is read, dropPendingInput discards the
// rest and returns their count, 1 for "deux", and reading goes back to the script.
TEST(ScriptedUI, PendingWordsComeFirst)
{
    ScriptedSession session("ligne\n");
    velUI().pushPendingInput({"un", "deux"});
    EXPECT_EQ(velUI().readLine("> ")->text, "un");
    EXPECT_EQ(velUI().dropPendingInput(), 1u);
    EXPECT_EQ(velUI().readLine("> ")->text, "ligne");
}

// A scripted box takes its default button without reading input. It prints the title, with an icon
// label when an icon is set, then the text and the chosen button in angle brackets. With
// MB_DEFBUTTON3 on a two-button box the first button is used.
TEST(MessageBox, ScriptAnswersTheDefaultButton)
{
    struct Case {
        unsigned style;
        int answer;
        const char* shown;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, IDOK, "[VELANTO (erreur)]\nTexte\n<OK>"},
        {MB_YESNO | MB_ICONWARNING, IDYES, "[VELANTO (avertissement)]\nTexte\n<Oui>"},
        {MB_YESNO | MB_DEFBUTTON2, IDNO, "[VELANTO]\nTexte\n<Non>"},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL, "<Annuler>"},
        // A default button the box does not have falls back on the first.
        {MB_OKCANCEL | MB_DEFBUTTON3, IDOK, "<OK>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ScriptedSession session;
        EXPECT_EQ(velMessageBox("VELANTO", "Texte", c.style), c.answer);
        EXPECT_NE(session.Output().find(c.shown), std::string::npos) << session.Output();
    }
}

// An answer that names no button prints the buttons expected and asks again, and "n" then picks
// Non. When input has ended, a yes/no/cancel box answers IDCANCEL.
TEST(MessageBox, TerminalAsksForAButton)
{
    std::istringstream in("peut-être\nn\n");
    std::ostringstream out;
    VelTerminalUI ui(in, out, false);
    EXPECT_EQ(ui.messageBox({"VELANTO", "Supprimer ?", MB_YESNO}), IDNO);
    EXPECT_NE(out.str().find("Réponse attendue : Oui/Non."), std::string::npos);
    std::istringstream none("");
    VelTerminalUI ended(none, out, false);
    EXPECT_EQ(ended.messageBox({"VELANTO", "?", MB_YESNOCANCEL}), IDCANCEL);
}

// The object switches only the character type to UTF-8 for its lifetime: LC_NUMERIC stays "C"
// inside, and LC_CTYPE is back to "C" after the scope ends.
TEST(Utf8CharacterType, OnlyTheCharacterTypeChangesAndComesBack)
{
    if (VelUtf8CharacterType::localeName().empty())
        GTEST_SKIP() << "no UTF-8 locale on this system";
    // Starting from a known locale lets the check after the scope compare against "C".
    std::setlocale(LC_ALL, "C");
    {
        VelUtf8CharacterType utf8;
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

// Each case sets the three locale variables and checks the child program's environment by prefix.
// LANG=C.UTF-8 is kept and no LC_CTYPE is added, a missing LANG gets only LC_CTYPE, and a
// non-UTF-8 LC_CTYPE is replaced.
TEST(TerminalProgramEnvironment, CharacterTypeMadeUtf8OnlyWhenTheUsersIsNot)
{
    const std::string utf8 = VelUtf8CharacterType::localeName();
    if (utf8.empty())
        GTEST_SKIP() << "no UTF-8 locale on this system";
    struct Case {
        const char* lcAll; // null: unset
        const char* lcCtype;
        const char* lang;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // In the last case LC_ALL=C is removed and its value moves into LANG, since otherwise it would
    // override the added LC_CTYPE.
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", {"LANG=C.UTF-8"}, {"LC_CTYPE="}},
        {nullptr, nullptr, nullptr, {"LC_CTYPE=" + utf8}, {"LANG="}},
        {nullptr, nullptr, "fr_FR.ISO-8859-1", {"LANG=fr_FR.ISO-8859-1", "LC_CTYPE=" + utf8}, {}},
        {nullptr, "POSIX", "C.UTF-8", {"LC_CTYPE=" + utf8}, {"LC_CTYPE=POSIX"}},
        // LC_ALL would win over the character type: it becomes the language.
        {"C", nullptr, "C.UTF-8", {"LANG=C", "LC_CTYPE=" + utf8}, {"LC_ALL=", "LANG=C.UTF-8"}},
    };
    // A null value unsets the variable, so "unset" can be a case of its own.
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // The values are copied into strings because a later setenv or unsetenv may invalidate the
    // pointer that getenv returned.
    const char* saved[3];
    std::string savedText[3];
    const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (int i = 0; i < 3; ++i) {
        saved[i] = std::getenv(names[i]);
        savedText[i] = saved[i] ? saved[i] : "";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        set("LC_ALL", c.lcAll);
        set("LC_CTYPE", c.lcCtype);
        set("LANG", c.lang);
        const std::vector<std::string> environment = velTerminalProgramEnvironment();
        // True when some entry begins with the given text; an absent "LC_CTYPE=" therefore means
        // no LC_CTYPE entry at all.
        auto has = [&](const std::string& start) {
            return std::any_of(environment.begin(), environment.end(),
                               [&](const std::string& e) { return e.rfind(start, 0) == 0; });
        };
        for (const std::string& e : c.present)
            EXPECT_TRUE(has(e)) << e;
        for (const std::string& e : c.absent)
            EXPECT_FALSE(has(e)) << e;
    }
    // Puts back the caller's values, unsetting those that were not set before.
    for (int i = 0; i < 3; ++i)
        set(names[i], saved[i] ? savedText[i].c_str() : nullptr);
}

} // namespace
