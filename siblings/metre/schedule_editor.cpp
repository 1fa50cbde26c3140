// Running the schedule's editor through the host's user interface.
#include "schedule_editor.hpp"

#include "text/text.hpp"
#include "velhost/editor.h"
#include "velhost/files.h"
#include "velhost/ui.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace metre {

namespace {

// Looks for an executable named program in each folder of PATH, testing folder/program with
// access(X_OK); without a PATH variable it searches /usr/bin and /bin.
bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // After the last folder, rest becomes empty and the loop ends; "/a::/b" yields "/a", ""
        // and "/b", and the empty entry is skipped below.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// ok tells whether the file could be opened; when it could not, the text returned is empty. The
// stream is binary, so the bytes come back as they are on disk.
std::string ReadWholeFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    ok = in.is_open();
    if (ok)
        content << in.rdbuf();
    return content.str();
}

// The first word of a script line and the rest after one blank.
std::pair<std::string, std::string> SplitVerb(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    // A line of blanks gives two empty strings, which RunScriptedSession skips. For "  champ  prix
    // 1.2 \r", start is 2, blank 7 and rest 9, and the pair is "champ" and "prix 1.2": blanks
    // inside the argument stay, while trailing ones and a carriage return go.
    if (start == std::string::npos)
        return {};
    const std::size_t blank = line.find_first_of(" \t", start);
    if (blank == std::string::npos)
        return {line.substr(start), {}};
    const std::size_t rest = line.find_first_not_of(" \t", blank);
    std::string argument = rest == std::string::npos ? std::string() : line.substr(rest);
    while (!argument.empty() && (argument.back() == ' ' || argument.back() == '\t' || argument.back() == '\r'))
        argument.pop_back();
    return {line.substr(start, blank - start), argument};
}

void ScriptError(const VelInputLine& line, const std::string& what)
{
    // Every caller returns false right after, so one faulty script line abandons the whole session
    // and nothing is written.
    acutPrintf("Bordereau, ligne %d du script : %s ; rien n'est modifié.\n", line.lineNumber, what.c_str());
}

// The session's changes made on a newer version of the file: deletions and additions by
// tree path, modifications field by field, so that what another user changed in the same
// article stays unless the session changed that very field. The changes then carry the
// articles as written.
ArticleVector Rebase(const ArticleVector& original, ArticleVector newer, std::vector<ScheduleChange>& changes)
{
    // Called anew for each change, since erasing from or appending to newer moves its elements and
    // would leave an earlier iterator stale.
    const auto find = [&](const std::string& treePath) {
        return std::find_if(newer.begin(), newer.end(),
                            [&](const auto& article) { return EqualsNoCase(article->treePath, treePath); });
    };
    for (ScheduleChange& change : changes) {
        const auto there = find(change.article->treePath);
        // A deletion another user already made leaves newer as it is.
        if (change.kind == kEditDeleted) {
            if (there != newer.end())
                newer.erase(there);
            continue;
        }
        const auto before = std::find_if(original.begin(), original.end(), [&](const auto& article) {
            return EqualsNoCase(article->treePath, change.article->treePath);
        });
        // An added article, or a modified one that the newer version no longer has, is appended as
        // the session left it.
        if (there == newer.end()) {
            newer.push_back(std::make_unique<CZodEVIArticle>(*change.article));
            continue;
        }
        // Only the fields the session changed against the original are carried over. Take a price
        // of 10 in the original, 12 in the session, and still 10 but with a new description in the
        // newer version: the result has 12 and the new description. An addition whose path the
        // newer version already holds replaces that article whole.
        if (change.kind == kEditModified && before != original.end()) {
            for (const CZodEVIArticleField& field : ArticleFields())
                if (FieldText(**before, field) != FieldText(*change.article, field))
                    SetFieldText(**there, field, FieldText(*change.article, field));
        } else {
            **there = *change.article;
        }
        *change.article = **there;
    }
    return newer;
}

// Writes the session under the file's lock, unless another program changed the file since
// the session read it: a script stops there; a user chooses between making the changes
// again on the newer version and replacing it.
bool WriteSession(const std::string& path, VelFileIdentity opened, const ScheduleEdit& edit,
                  std::vector<ScheduleChange>& changes)
{
    // Points into the edit's articles until a rebase makes it point into newer. newer lives
    // outside the loop, so those pointers stay valid for the next attempt to write.
    std::vector<const CZodEVIArticle*> result = edit.Result();
    ArticleVector newer;
    for (;;) {
        VelFileIdentity now;
        {
            // The lock covers only the check and the write; it is released before the user is
            // asked, so others are not blocked while they answer.
            const VelFileLock lock(path);
            if (!lock.locked()) {
                acutPrintf("Bordereau : %s\n", lock.result().message.c_str());
                return false;
            }
            now = velFileIdentity(path);
            // The file is unchanged since the session read it, so the session's result can replace
            // it.
            if (opened.sameContent(now)) {
                if (VelResult written = WriteScheduleFile(path, result); !written) {
                    acutPrintf("%s\n", written.description().c_str());
                    return false;
                }
                return true;
            }
        }
        if (velUI().isScripted()) {
            acutPrintf("Bordereau « %s » : modifié par un autre utilisateur ou programme pendant la saisie ; les "
                       "modifications de la saisie ne sont pas enregistrées, pour ne pas perdre les siennes. "
                       "Rouvrez le bordereau, puis recommencez.\n",
                       path.c_str());
            return false;
        }
        acutPrintf("Bordereau « %s » : modifié par un autre utilisateur ou programme pendant la saisie.\n",
                   path.c_str());
        acedInitGet(0, "Oui Non");
        std::string answer;
        const int status = acedGetKword(
            "Reporter vos modifications sur sa nouvelle version (Non : la remplacer) ? [Oui/Non] <Oui> : ", answer);
        // RTNONE is an empty reply and takes the default, Oui; any other status but RTNORM
        // abandons the write.
        if (status != RTNORM && status != RTNONE) {
            acutPrintf("Bordereau « %s » : rien n'est enregistré.\n", path.c_str());
            return false;
        }
        if (status == RTNORM && answer == "Non") {
            // Replacing: the version just seen becomes the reference, so the next round writes
            // over it unless the file changed yet again.
            opened = now;
            continue;
        }
        ArticleVector fresh;
        // The identity is taken before reading, so a change made during the read shows as a
        // conflict on the next round and the user is asked again.
        opened = velFileIdentity(path);
        if (VelResult read = ReadScheduleFile(path, fresh); !read) {
            acutPrintf("%s\nBordereau « %s » : rien n'est enregistré.\n", read.description().c_str(), path.c_str());
            return false;
        }
        newer = Rebase(edit.Original(), std::move(fresh), changes);
        result.assign(newer.size(), nullptr);
        std::transform(newer.begin(), newer.end(), result.begin(), [](const auto& article) { return article.get(); });
    }
}

} // namespace

// VISUAL takes precedence over EDITOR; an empty value counts as unset.
std::string TextEditorCommand()
{
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    for (const char* program : {"sensible-editor", "editor", "nano", "vi"})
        if (OnPath(program))
            return program;
    // Returned even when not found: running it then fails with status 127, which RunTextEditor
    // reports as an editor not found.
    return "vi";
}

bool RunTextEditor(const std::string& file, int line, std::string& error)
{
    const std::string command = TextEditorCommand();
    // The editor command is the user's own shell text; the file only ever travels as an
    // argument, never inside the command.
    const std::string script = command + " \"$@\"";
    const std::string position = FormatString("+%d", line);
    // The table is UTF-8: the editor must read and write it so, whatever the user's locale.
    const std::vector<std::string> environment = velTerminalProgramEnvironment();
    // The pointers refer to the strings of environment, which outlive the child's execve.
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* const argv[] = {"sh", "-c", script.c_str(), "sh", position.c_str(), file.c_str(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        error =
            FormatString("impossible de lancer l'éditeur « %s » (%s)", command.c_str(), VelErrorText(errno).c_str());
        return false;
    }
    // If execve fails, the child leaves at once with 127, the status a shell gives for a command
    // it cannot find. _exit skips the atexit handlers and the stream buffers the child inherited
    // through fork.
    if (child == 0) {
        ::execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // Retried when a signal interrupts the wait, so an editor that is still running is not
    // reported lost.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = FormatString("l'éditeur « %s » est perdu (%s)", command.c_str(), VelErrorText(errno).c_str());
            return false;
        }
    }
    // An editor killed by a signal has no exit status and is reported with -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                    ? FormatString("l'éditeur « %s » est introuvable", command.c_str())
                    : FormatString("l'éditeur « %s » s'est terminé en erreur (%d)", command.c_str(),
                                   WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    return true;
}

// Each verb is matched without regard to case. The first failure, an unknown verb, or the end of
// input before "fin" ends the session with false, and the caller writes nothing. Only "fin"
// returns true, and only once the edit validates.
bool RunScriptedSession(ScheduleEdit& edit, const std::string& treePath)
{
    if (!treePath.empty())
        acutPrintf("Bordereau : article %s\n", treePath.c_str());
    for (;;) {
        const std::optional<VelInputLine> line = velUI().readLine("Bordereau [supprimer/ajouter/champ/fin/annuler] : ");
        if (!line) {
            acutPrintf("Bordereau : saisie interrompue avant « fin » ; rien n'est modifié.\n");
            return false;
        }
        const auto [verb, argument] = SplitVerb(line->text);
        std::string error;
        if (verb.empty())
            continue;
        if (EqualsNoCase(verb, "fin")) {
            if (!edit.Validate(error)) {
                ScriptError(*line, error);
                return false;
            }
            return true;
        }
        if (EqualsNoCase(verb, "annuler"))
            return false;
        if (EqualsNoCase(verb, "supprimer")) {
            if (!edit.Delete(argument, error)) {
                ScriptError(*line, error);
                return false;
            }
        } else if (EqualsNoCase(verb, "ajouter")) {
            if (!edit.Add(argument, error)) {
                ScriptError(*line, error);
                return false;
            }
        } else if (EqualsNoCase(verb, "champ")) {
            // "champ prix 1.2.3" splits into the field "prix" and the tree path "1.2.3". The value
            // itself comes on the next input line, decoded as a table value, and its errors cite
            // that line.
            const auto [field, path] = SplitVerb(argument);
            if (field.empty() || path.empty()) {
                ScriptError(*line, "« champ <nom> <chemin> » attendu");
                return false;
            }
            const std::optional<VelInputLine> value = velUI().readLine(FormatString("Valeur de %s : ", field.c_str()));
            if (!value) {
                ScriptError(*line, FormatString("valeur du champ « %s » attendue", field.c_str()));
                return false;
            }
            if (!edit.SetField(path, field, DecodeTableValue(value->text), error)) {
                ScriptError(*value, error);
                return false;
            }
        } else {
            ScriptError(*line, FormatString("« supprimer », « ajouter », « champ », « fin » ou « annuler » attendu, "
                                            "« %s » trouvé",
                                            verb.c_str()));
            return false;
        }
    }
}

bool RunTerminalSession(ScheduleEdit& edit, const std::string& path, const std::string& treePath)
{
    int line = 1;
    // The table is built from the articles as read; line gives the position the editor opens at.
    std::string text = ScheduleTable(edit.Original(), path, treePath, line);
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    std::string table = (folder / "bordereau-XXXXXX.txt").string();
    // The suffix length of 4 keeps ".txt" after the six X, which mkstemps replaces while creating
    // the file. The descriptor is closed since the file is rewritten by name on each round.
    const int fd = ::mkstemps(table.data(), 4);
    if (fd < 0) {
        acutPrintf("Bordereau : impossible de préparer le tableau (%s).\n", VelErrorText(errno).c_str());
        return false;
    }
    ::close(fd);
    // Unlinks the table on every return, whether the session succeeds, is abandoned or fails.
    struct Remover {
        std::string file;
        ~Remover() { ::unlink(file.c_str()); }
    } remover{table};
    for (;;) {
        {
            // The first round writes the generated table and later rounds the user's own text, so
            // a correction resumes from their edits rather than from scratch.
            std::ofstream out(table, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out) {
                acutPrintf("Bordereau : impossible d'écrire le tableau %s.\n", table.c_str());
                return false;
            }
        }
        std::string error;
        if (!RunTextEditor(table, line, error)) {
            acutPrintf("Bordereau : %s ; rien n'est modifié.\n", error.c_str());
            return false;
        }
        bool ok = false;
        text = ReadWholeFile(table, ok);
        if (!ok) {
            acutPrintf("Bordereau : le tableau %s a disparu ; rien n'est modifié.\n", table.c_str());
            return false;
        }
        if (ParseScheduleTable(text, table, edit, error, line))
            return true;
        acutPrintf("%s\n", error.c_str());
        acedInitGet(0, "Oui Non");
        std::string answer;
        const int status = acedGetKword("Corriger le tableau ? [Oui/Non] <Oui> : ", answer);
        // Cancelling or answering Non abandons the session; an empty reply and any other status
        // reopen the table.
        if (status == RTCAN || (status == RTNORM && answer == "Non"))
            return false;
    }
}

// Returns 0 when the session is saved or changes nothing, 1 when it was abandoned or failed, 2
// without output vectors or when the file cannot be read, and 3 when it cannot be written.
int EditScheduleFile(const std::string& path, const std::string& treePath, std::vector<CZodEVIArticle*>* records,
                     std::vector<std::uint32_t>* actions)
{
    if (records == nullptr || actions == nullptr)
        return 2;
    // Taken before reading, so WriteSession can tell whether another program changed the file
    // during the session.
    const VelFileIdentity opened = velFileIdentity(path);
    ArticleVector articles;
    if (VelResult read = ReadScheduleFile(path, articles); !read) {
        acutPrintf("%s\n", read.description().c_str());
        return 2;
    }
    ScheduleEdit edit(articles);
    const bool validated =
        velUI().isScripted() ? RunScriptedSession(edit, treePath) : RunTerminalSession(edit, path, treePath);
    if (!validated)
        return 1;
    std::vector<ScheduleChange> changes = edit.Changes();
    if (changes.empty()) {
        // Looked at and closed: the editor ran normally.
        acutPrintf("Bordereau « %s » : aucune modification.\n", path.c_str());
        return 0;
    }
    if (!WriteSession(path, opened, edit, changes))
        return 3;
    // Indexed by change kind; the message reads index 1 as deletions, 2 as modifications and 3 as
    // additions.
    int counts[4] = {};
    for (ScheduleChange& change : changes) {
        ++counts[change.kind];
        // Ownership of each article passes to the caller through records, in the same order as
        // actions. After WriteSession these are the articles as written, rebased where the file
        // had changed.
        records->push_back(change.article.release());
        actions->push_back(change.kind);
    }
    acutPrintf("Bordereau « %s » : %d article(s) supprimé(s), %d modifié(s), %d ajouté(s).\n", path.c_str(), counts[1],
               counts[2], counts[3]);
    return 0;
}

} // namespace metre
