// The two user-interface back-ends: a terminal (line editing and history when the
// input is one) and a command script whose lines answer every prompt.
#include "velhost/ui.h"

#include <histedit.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/dialog.h"

// Lets the host talk to its user in two ways: through a terminal that reads typed lines, using a
// libedit line editor when one could be set up, or through a script whose lines answer every
// prompt. Both echo a transcript of prompts and answers. Words queued with pushPendingInput are
// served first by the shared readLine, ahead of either back-end's readRawLine. A message box's
// style bits are turned into a list of buttons with French labels and a default; the script always
// takes the default, while the terminal asks until an answer matches. Line editor calls run with a
// UTF-8 character type switched in for their scope, programs started from the terminal can be
// given one through their environment, and velUI returns the back-end installed with velSetUI or
// else a plain terminal on the standard streams.
std::vector<int> velMessageBoxButtons(unsigned style)
{
    // The low four bits select the button set, and any value not listed gives a single OK.
    switch (style & 0xF) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int velMessageBoxDefault(unsigned style)
{
    const std::vector<int> buttons = velMessageBoxButtons(style);
    // Bits 8 to 11 give the default button's index in that set, and an index past the set falls
    // back to the first. For a yes/no box, index 1 gives IDNO and index 2 gives IDYES.
    const std::size_t index = (style >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

const char* velMessageBoxLabel(int answer)
{
    // Labels are French. messageBox also accepts a label's first letter as an answer, and the
    // first button in order that matches wins.
    switch (answer) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Annuler";
    case IDABORT:
        return "Abandonner";
    case IDRETRY:
        return "Réessayer";
    case IDIGNORE:
        return "Ignorer";
    case IDYES:
        return "Oui";
    case IDNO:
        return "Non";
    default:
        return "?";
    }
}

std::string velMessageBoxTranscript(const VelMessageBox& box)
{
    const char* kind = "";
    // Bits 4 to 7 give the icon, shown as a word after the caption; other values add nothing. The
    // transcript begins with a blank line before the bracketed caption.
    switch (box.style & 0xF0) {
    case MB_ICONERROR:
        kind = " (erreur)";
        break;
    case MB_ICONQUESTION:
        kind = " (question)";
        break;
    case MB_ICONWARNING:
        kind = " (avertissement)";
        break;
    case MB_ICONINFORMATION:
        kind = " (information)";
        break;
    default:
        break;
    }
    return FormatString("\n[%s%s]\n%s\n", box.caption.c_str(), kind, box.text.c_str());
}

// ---- base ----

VelUserInterface::~VelUserInterface() = default;

std::optional<VelInputLine> VelUserInterface::readLine(const std::string& prompt)
{
    // Each call starts with no end request; the terminal sets one again when the end key is
    // pressed.
    endRequested_ = false;
    // Queued words answer prompts before any input is read. Each is echoed after its prompt as if
    // it had been typed, with line number 0.
    if (!pending_.empty()) {
        VelInputLine line{pending_.front(), 0};
        pending_.pop_front();
        print(prompt + line.text + "\n");
        return line;
    }
    return readRawLine(prompt);
}

void VelUserInterface::pushPendingInput(const std::vector<std::string>& words)
{
    // Words are queued in order, after any already waiting.
    pending_.insert(pending_.end(), words.begin(), words.end());
}

std::size_t VelUserInterface::dropPendingInput()
{
    // Returns how many queued words were discarded.
    const std::size_t n = pending_.size();
    pending_.clear();
    return n;
}

// ---- character type ----

namespace {

bool CodesetIsUtf8()
{
    // Checks the codeset of the process's current LC_CTYPE, accepting both spellings in any case.
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (EqualsNoCase(codeset, "UTF-8") || EqualsNoCase(codeset, "utf8"));
}

std::string ChooseUtf8Locale()
{
    // setlocale's returned string can be overwritten by its next call, so the current name and
    // each success are copied at once.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current ? current : "C";
    std::string chosen;
    // Tries the environment's own locale first, then common UTF-8 names, and the first whose
    // codeset is UTF-8 wins. An empty result means none is. The process's locale is put back
    // afterwards.
    for (const char* name : {"", "C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        const char* set = std::setlocale(LC_CTYPE, name);
        if (set != nullptr && CodesetIsUtf8()) {
            chosen = set;
            break;
        }
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return chosen;
}

} // namespace

const std::string& VelUtf8CharacterType::localeName()
{
    // Chosen once, on first use, and kept for the life of the process.
    static const std::string name = ChooseUtf8Locale();
    return name;
}

VelUtf8CharacterType::VelUtf8CharacterType()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Switches only when a UTF-8 locale was found and the current one is not UTF-8. In every other
    // case previous_ stays empty, which tells the destructor there is nothing to restore.
    if (localeName().empty() || current == nullptr || CodesetIsUtf8())
        return;
    previous_ = current;
    std::setlocale(LC_CTYPE, localeName().c_str());
}

VelUtf8CharacterType::~VelUtf8CharacterType()
{
    if (!previous_.empty())
        std::setlocale(LC_CTYPE, previous_.c_str());
}

namespace {

// The value a program started now would take for its character type.
std::string EnvironmentCharacterType()
{
    // LC_ALL takes precedence over LC_CTYPE, and LC_CTYPE over LANG. An empty value counts as
    // unset, and with none of them set the C locale applies.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

bool LocaleIsUtf8(const std::string& name)
{
    // A separate locale object is built so that the process's own locale is untouched; a name that
    // cannot be loaded counts as not UTF-8.
    locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return false;
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset != nullptr && (EqualsNoCase(codeset, "UTF-8") || EqualsNoCase(codeset, "utf8"));
    freelocale(locale);
    return utf8;
}

} // namespace

std::vector<std::string> velTerminalProgramEnvironment()
{
    std::vector<std::string> environment;
    const std::string& utf8 = VelUtf8CharacterType::localeName();
    // The environment changes only when a UTF-8 locale exists and the one the program would
    // otherwise get is not UTF-8. Then the LC_CTYPE and LC_ALL entries are dropped, and LC_CTYPE
    // is set to the chosen name.
    const bool change = !utf8.empty() && !LocaleIsUtf8(EnvironmentCharacterType());
    const char* all = std::getenv("LC_ALL");
    // LANG is dropped only when a non-empty LC_ALL will replace it. With LC_ALL=fr_FR (not UTF-8)
    // and LANG=en_US, the program gets LANG=fr_FR plus the new LC_CTYPE.
    const bool moveAll = change && all != nullptr && *all != '\0';
    auto starts = [](const char* entry, const char* name) { return std::strncmp(entry, name, std::strlen(name)) == 0; };
    // Every other entry of the process's environment is copied unchanged and in order.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (change &&
            (starts(*entry, "LC_CTYPE=") || starts(*entry, "LC_ALL=") || (moveAll && starts(*entry, "LANG="))))
            continue;
        environment.emplace_back(*entry);
    }
    // LC_ALL would override the character type: its value becomes LANG, so that the
    // program keeps the user's language for its messages.
    if (moveAll)
        environment.push_back(std::string("LANG=") + all);
    if (change)
        environment.push_back("LC_CTYPE=" + utf8);
    return environment;
}

// ---- terminal line editing ----

namespace {

// This lets the editor's wide lines be copied to and from u32string one character per code point,
// as read does.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "the line editor's characters are code points");

// Set by the SIGINT handler and cleared before each read; a volatile sig_atomic_t makes the write
// from a handler well defined.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void NoteInterrupt(int)
{
    g_interrupted = 1;
}

std::wstring WideText(const std::string& text)
{
    // Decodes the text to code points. Each C0 control, DEL or C1 control, a tab for instance, is
    // replaced by U+FFFD, so the character count is kept.
    const std::u32string points = DecodeUtf8(text);
    std::wstring wide;
    wide.reserve(points.size());
    // The editor draws every character itself: a control character would move its idea of
    // the cursor away from the screen's.
    for (char32_t c : points)
        wide += (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? L'\uFFFD' : static_cast<wchar_t>(c);
    return wide;
}

} // namespace

// The line editor: libedit's own interface in wide characters, so that no prompt goes
// through the C library's multibyte conversion (which fails, and crashed libedit, on
// accented text in the "C" locale).
class VelTerminalUI::LineEditor {
public:
    // kLine means a line was entered and kCancelled means the cancel key or an interruption.
    // kEndKey means the editor returned nothing with a zero count, and kInputEnded covers any
    // other failure to read.
    enum class End { kLine, kCancelled, kEndKey, kInputEnded };

    LineEditor()
    {
        // Held for the whole constructor so that libedit starts under a UTF-8 character type.
        VelUtf8CharacterType utf8;
        history_ = history_winit();
        el_ = el_init("velhost", stdin, stdout, stderr);
        // If either call fails, the editor stays unready and VelTerminalUI discards it.
        if (history_ == nullptr || el_ == nullptr)
            return;
        HistEventW event;
        // Keeps up to 1000 entries and skips an entry equal to the one just before it.
        history_w(history_, &event, H_SETSIZE, 1000);
        history_w(history_, &event, H_SETUNIQUE, 1);
        // Lets the static callbacks find this object through Self.
        el_wset(el_, EL_CLIENTDATA, this);
        el_wset(el_, EL_EDITOR, L"emacs");
        el_wset(el_, EL_SIGNAL, 1);
        el_wset(el_, EL_PROMPT, &Prompt);
        el_wset(el_, EL_HIST, history_w, history_);
        // Ctrl-C reaches the editor as a key, which cancels the prompt; between prompts it
        // is noted and ignored, so that it never ends the host with drawings open.
        el_wset(el_, EL_SETTY, L"-d", L"-isig", nullptr);
        el_wset(el_, EL_ADDFN, L"vel-annuler", L"annule la saisie", &CancelKey);
        el_wset(el_, EL_BIND, L"^C", L"vel-annuler", nullptr);
        // sa_flags is left zero, so SA_RESTART is off and a read blocked when the signal arrives
        // can end with EINTR, which read treats as a cancel. The handler that was in place is
        // saved for the destructor.
        struct sigaction note {};
        note.sa_handler = NoteInterrupt;
        sigemptyset(&note.sa_mask);
        sigaction(SIGINT, &note, &previousInterrupt_);
    }

    ~LineEditor()
    {
        if (el_ != nullptr) {
            // Puts back the SIGINT handler that was in place before the editor.
            sigaction(SIGINT, &previousInterrupt_, nullptr);
            VelUtf8CharacterType utf8;
            el_end(el_);
        }
        if (history_ != nullptr)
            history_wend(history_);
    }

    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    bool ready() const { return el_ != nullptr && history_ != nullptr; }

    End read(const std::string& prompt, std::string& line)
    {
        VelUtf8CharacterType utf8;
        prompt_ = WideText(prompt);
        // Both cancel flags and the interrupt note start clear for each read.
        cancelling_ = cancelled_ = false;
        g_interrupted = 0;
        int count = 0;
        errno = 0;
        const wchar_t* got = el_wgets(el_, &count);
        // errno is taken at once, before anything else can change it.
        const int error = errno;
        if (cancelled_ || g_interrupted)
            return End::kCancelled;
        if (got == nullptr) {
            // A null line with a zero count is the end key. Any other null line is an interruption
            // if errno was EINTR and the end of input otherwise.
            if (count == 0)
                return End::kEndKey;
            return error == EINTR ? End::kCancelled : End::kInputEnded;
        }
        std::u32string points(got, got + count);
        // The line ending is not part of the line.
        while (!points.empty() && (points.back() == U'\n' || points.back() == U'\r'))
            points.pop_back();
        // Empty lines are not added to the history.
        if (!points.empty()) {
            HistEventW event;
            const std::wstring entry(points.begin(), points.end());
            history_w(history_, &event, H_ENTER, entry.c_str());
        }
        line = EncodeUtf8(points);
        return End::kLine;
    }

    void loadHistory(const std::string& fileName)
    {
        VelUtf8CharacterType utf8;
        HistEventW event;
        // A file that cannot be loaded is ignored.
        history_w(history_, &event, H_LOAD, fileName.c_str());
    }

    bool saveHistory(const std::string& fileName) const
    {
        VelUtf8CharacterType utf8;
        HistEventW event;
        // True only when libedit reports success.
        return history_w(history_, &event, H_SAVE, fileName.c_str()) >= 0;
    }

private:
    static LineEditor* Self(EditLine* el)
    {
        void* self = nullptr;
        el_wget(el, EL_CLIENTDATA, &self);
        return static_cast<LineEditor*>(self);
    }

    // The pointer stays valid until the next read replaces prompt_.
    static wchar_t* Prompt(EditLine* el) { return Self(el)->prompt_.data(); }

    // The first press moves to the end of the line, so that what follows is written after
    // it, and comes back through the same key to end the read.
    static unsigned char CancelKey(EditLine* el, int)
    {
        LineEditor* self = Self(el);
        if (!self->cancelling_) {
            self->cancelling_ = true;
            const LineInfoW* info = el_wline(el);
            // Moves the cursor by the distance to the last character, then pushes the same key
            // back so this binding runs again and takes the second branch.
            el_cursor(el, static_cast<int>(info->lastchar - info->cursor));
            el_wpush(el, L"\003");
            return CC_CURSOR;
        }
        // The second pass marks the cancel and ends the read with no line.
        self->cancelled_ = true;
        return CC_EOF;
    }

    EditLine* el_ = nullptr;
    HistoryW* history_ = nullptr;
    std::wstring prompt_;
    // Set between the two passes of CancelKey.
    bool cancelling_ = false;
    // Tells read that the end came from the cancel key.
    bool cancelled_ = false;
    struct sigaction previousInterrupt_ {};
};

// ---- terminal ----

VelTerminalUI::VelTerminalUI(std::istream& in, std::ostream& out, bool lineEditing) : in_(in), out_(out)
{
    if (lineEditing) {
        editor_ = std::make_unique<LineEditor>();
        // An editor that failed to set up is dropped, and lines are then read with getline from
        // in_.
        if (!editor_->ready())
            editor_.reset();
    }
}

VelTerminalUI::~VelTerminalUI() = default;

void VelTerminalUI::print(const std::string& text)
{
    // Texts come from files: drawings, schedules, paths.
    if (velDialogScreenShowing()) {
        // While a dialog holds the screen, text is held back, already made printable, and written
        // ahead of the next text printed once the screen is gone.
        held_ += PrintableText(text);
        return;
    }
    out_ << held_ << PrintableText(text);
    held_.clear();
    out_.flush();
}

int VelTerminalUI::runDialog(CVelDialog& dialog)
{
    const int result = velRunDialogScreen(dialog, *this);
    // Writes out anything held while the dialog was showing.
    if (!held_.empty())
        print({});
    return result;
}

std::optional<VelInputLine> VelTerminalUI::readRawLine(const std::string& prompt)
{
    // Once input has ended, every later read fails at once.
    if (ended_)
        return std::nullopt;
    if (editor_) {
        // The editor keeps the prompt on the same line as what is typed.
        const auto lastBreak = prompt.rfind('\n');
        // Everything up to the last line break is printed first, and only the last line becomes
        // the editor's prompt. A prompt "Titre\nCommande : " prints "Titre" with its break, and
        // editing starts after "Commande : ".
        if (lastBreak != std::string::npos)
            print(prompt.substr(0, lastBreak + 1));
        std::string text;
        switch (editor_->read(lastBreak == std::string::npos ? prompt : prompt.substr(lastBreak + 1), text)) {
        case LineEditor::End::kLine:
            return VelInputLine{text, 0};
        case LineEditor::End::kCancelled:
            print("^C\n");
            return std::nullopt;
        case LineEditor::End::kEndKey:
            // The editor has shown "^D".
            print("\n");
            // endRequested_ reports the end key, but ended_ stays clear, so later reads still go
            // on.
            endRequested_ = true;
            return std::nullopt;
        case LineEditor::End::kInputEnded:
            print("\n");
            // The input itself is gone, so every later read returns at once.
            ended_ = true;
            return std::nullopt;
        }
    }
    print(prompt);
    std::string text;
    if (!std::getline(in_, text)) {
        print("\n");
        ended_ = true;
        return std::nullopt;
    }
    // Drops the carriage return of a CRLF line.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return VelInputLine{text, 0};
}

void VelTerminalUI::loadHistory(const std::string& fileName)
{
    if (editor_)
        editor_->loadHistory(fileName);
}

bool VelTerminalUI::saveHistory(const std::string& fileName) const
{
    // Without an editor there is no history, and that counts as saved.
    return !editor_ || editor_->saveHistory(fileName);
}

int VelTerminalUI::messageBox(const VelMessageBox& box)
{
    // A question asked while a dialog holds the screen is asked on the command line.
    velSuspendDialogScreen();
    print(velMessageBoxTranscript(box));
    const std::vector<int> buttons = velMessageBoxButtons(box.style);
    const int def = velMessageBoxDefault(box.style);
    // With one button the answer is always the default, whatever is typed and even when input
    // ends.
    if (buttons.size() == 1) {
        readLine(FormatString("[%s] ", velMessageBoxLabel(def)));
        return def;
    }
    std::string choices;
    // Builds a list such as "Oui/Non" for a yes/no box; the prompt then shows the default in angle
    // brackets.
    for (int b : buttons)
        choices += FormatString("%s%s", choices.empty() ? "" : "/", velMessageBoxLabel(b));
    for (;;) {
        auto line = readLine(FormatString("%s <%s> : ", choices.c_str(), velMessageBoxLabel(def)));
        if (!line)
            return std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end() ? IDCANCEL : def;
        // An empty answer takes the default.
        if (line->text.empty())
            return def;
        for (int b : buttons)
            if (EqualsNoCase(line->text, velMessageBoxLabel(b)) ||
                EqualsNoCase(line->text, FirstChars(velMessageBoxLabel(b), 1)))
                return b;
        // Any other answer prints the expected choices and asks again.
        print(FormatString("Réponse attendue : %s.\n", choices.c_str()));
    }
}

// ---- script ----

namespace {
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
} // namespace

std::optional<std::string> velStripScriptComment(const std::string& line)
{
    std::string text = line;
    // A CRLF script reads the same as an LF one.
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    // A line whose first non-blank character is ';' is a comment. It gives no value, and
    // readRawLine skips it.
    if (first != std::string::npos && text[first] == ';')
        return std::nullopt;
    // A ';' after a space or tab starts a trailing comment, while one glued to a word, as in
    // "a;b", is kept. "zoom 2 ; agrandir" gives "zoom 2".
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == ';' && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
            text.erase(i);
            break;
        }
    }
    // Trailing blanks are trimmed. A blank line gives an empty string, which answers its prompt
    // with an empty line.
    const auto last = text.find_last_not_of(" \t\r");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

VelScriptedUI::VelScriptedUI(std::istream& script, std::ostream& out, std::string scriptName)
    : script_(script), out_(out), name_(std::move(scriptName))
{}

void VelScriptedUI::print(const std::string& text)
{
    out_ << PrintableText(text);
    out_.flush();
}

std::optional<VelInputLine> VelScriptedUI::readRawLine(const std::string& prompt)
{
    std::string raw;
    // line_ counts every line read, comments included, so the number returned with a line is its
    // 1-based line in the script.
    while (std::getline(script_, raw)) {
        // Editors of other systems save UTF-8 with a byte-order mark, which would stick to
        // the first command.
        if (line_++ == 0 && raw.starts_with(kUtf8ByteOrderMark))
            raw.erase(0, kUtf8ByteOrderMark.size());
        std::optional<std::string> text = velStripScriptComment(raw);
        if (!text)
            continue;
        // The transcript shows the prompt and its answer, as a user would have seen them.
        print(prompt + *text + "\n");
        // A line reading ^C cancels the prompt, as the cancel key does on the terminal.
        if (*text == "^C")
            return std::nullopt;
        return VelInputLine{*text, line_};
    }
    // A read error, as opposed to the end of the file, is recorded with errno, or with EIO when
    // errno is zero, against the line that could not be read.
    if (script_.bad()) {
        read_ = VelResult::Failed(VelStatus::kCannotRead, name_, errno != 0 ? errno : EIO);
        read_.line = line_ + 1;
    }
    ended_ = true;
    return std::nullopt;
}

int VelScriptedUI::messageBox(const VelMessageBox& box)
{
    // A script never answers a message box itself: the default is taken and shown in angle
    // brackets, as the terminal would offer it.
    const int answer = velMessageBoxDefault(box.style);
    print(velMessageBoxTranscript(box) + FormatString("<%s>\n", velMessageBoxLabel(answer)));
    return answer;
}

// ---- current back-end ----

namespace {

VelUserInterface*& Installed()
{
    // Null until velSetUI installs a back-end.
    static VelUserInterface* ui = nullptr;
    return ui;
}

VelUserInterface& DefaultUI()
{
    // Built on first use, on the standard streams and without line editing, and never destroyed.
    static VelTerminalUI* ui = new VelTerminalUI(std::cin, std::cout, false);
    return *ui;
}

} // namespace

VelUserInterface& velUI()
{
    VelUserInterface* ui = Installed();
    return ui ? *ui : DefaultUI();
}

VelUserInterface* velSetUI(VelUserInterface* ui)
{
    VelUserInterface* previous = Installed();
    // Returns the previous back-end so that a caller can put it back; installing null brings back
    // the default terminal.
    Installed() = ui;
    return previous;
}

int velMessageBox(const std::string& caption, const std::string& text, unsigned style)
{
    return velUI().messageBox({caption, text, style});
}
