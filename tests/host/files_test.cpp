// The host's file writer, file identity and lock: what a replaced file keeps, what a
// failed write leaves and says, and the lock between two processes.
#include "velhost/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include "file_faults.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Keeps the permission bits together with setuid, setgid and sticky (mask 07777) and drops the
// file-type bits, so the result compares directly with octal modes such as 0640.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts every entry directly inside the folder, hidden lock and temporary names included, without
// descending into subfolders; the tests use it to show nothing was left behind.
std::size_t EntriesIn(const fs::path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(VelFileWriter, ReplacedFileKeepsModeLinkAndBackup)
{
    TempDir dir;
    // The mask is set before any case runs and is restored after the loop, so the first case's
    // 0640 comes from 027, which clears group write and every bit for others.
    const mode_t savedMask = umask(027);
    struct Case {
        const char* name;
        const char* existing; // null: no file before
        mode_t mode;
        bool backup;
        mode_t expectedMode;
        bool expectBackup;
    } cases[] = {
        {"new file honours the umask", nullptr, 0, true, 0640, false},
        {"existing file keeps its mode", "v1", 0604, false, 0604, false},
        {"backup of the previous version", "v1", 0600, true, 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after its description, so no case sees another's
        // file or backup.
        const std::string path = dir.File(std::string(c.name) + ".txt");
        if (c.existing) {
            dir.Write(std::string(c.name) + ".txt", c.existing);
            // The mode applies only to an existing file; the first row's 0 is never used.
            chmod(path.c_str(), c.mode);
        }
        VelWriteOptions options;
        options.keepBackup = c.backup;
        const VelResult result = velWriteFileAtomically(path, "v2", options);
        // A plain successful write has an empty message and no warnings; the result converts to
        // true on success.
        ASSERT_TRUE(result) << result.message;
        EXPECT_EQ(result.message, "");
        EXPECT_TRUE(result.warnings.empty());
        EXPECT_EQ(dir.Read(std::string(c.name) + ".txt"), "v2");
        EXPECT_EQ(ModeOf(path), c.expectedMode);
        // A .bak appears only when keepBackup is set and a previous version existed: the first row
        // asks for a backup but has no old file, so none is made.
        EXPECT_EQ(fs::exists(path + ".bak"), c.expectBackup);
        if (c.expectBackup) {
            EXPECT_EQ(dir.Read(std::string(c.name) + ".txt.bak"), "v1");
        }
    }
    umask(savedMask);

    // A link is followed: the file it names gets the content, the link stays a link.
    dir.Write("vrai.ini", "ancien");
    // The relative target "vrai.ini" is resolved from the link's own folder.
    fs::create_symlink("vrai.ini", dir.path / "lien.ini");
    // Writing through the link must leave the link in place, not replace it with a regular file
    // holding "nouveau".
    ASSERT_TRUE(velWriteFileAtomically(dir.File("lien.ini"), "nouveau"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "lien.ini"));
    EXPECT_EQ(dir.Read("vrai.ini"), "nouveau");
}

// A project folder reached through a link, its schedule a relative link to a common
// folder beside the real one: the file written and locked is the one the system reads.
TEST(VelFileWriter, RelativeLinkIsTakenFromTheRealFolder)
{
    struct Case {
        const char* name;
        bool decoy; // a "commun" folder beside the link to the project folder too
    } cases[] = {{"an unrelated schedule beside the link", true}, {"nothing beside the link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path real = dir.path / "reel" / "projets" / "2024";
        dir.Write("reel/projets/2024/commun/VelaBordereau.xml", "prix 1");
        fs::create_directories(real / "chantier");
        // dir/chantier links to reel/projets/2024/chantier, so ".." inside it means
        // reel/projets/2024 to the system but dir to a purely textual path.
        fs::create_directory_symlink(real / "chantier", dir.path / "chantier");
        // The kernel resolves this target from the real folder:
        // reel/projets/2024/commun/VelaBordereau.xml, not dir/commun.
        fs::create_symlink("../commun/VelaBordereau.xml", real / "chantier" / "VelaBordereau.xml");
        if (c.decoy)
            dir.Write("commun/VelaBordereau.xml", "autre bordereau");
        const std::string path = dir.File("chantier/VelaBordereau.xml");
        const std::string target = (real / "commun" / "VelaBordereau.xml").string();

        // The link must be resolved before ".." is applied. Read as text, chantier/../commun would
        // be dir/commun, the decoy's folder.
        EXPECT_EQ(velAbsolutePath(dir.File("chantier/../commun/VelaBordereau.xml")), target);
        // The lock sits beside the resolved target, as a dot name with a .verrou suffix, not
        // beside the link.
        EXPECT_EQ(VelFileLock::lockFileOf(path), (real / "commun" / ".VelaBordereau.xml.verrou").string());
        // The lock is taken before writing, as a caller would do; with no other holder a zero wait
        // succeeds.
        const VelFileLock lock(path, 0);
        ASSERT_TRUE(lock.locked()) << lock.result().message;
        VelWriteOptions options;
        options.keepBackup = true;
        const VelResult written = velWriteFileAtomically(path, "prix 2", options);
        ASSERT_TRUE(written) << written.message;
        EXPECT_EQ(written.message, "");
        // Exactly one warning: the written file lies outside the link's folder, and both paths are
        // named.
        EXPECT_EQ(written.warnings,
                  std::vector<std::string>{"Fichier « " + path + " » enregistré dans « " + target +
                                           " », où mène ce lien symbolique, hors du dossier du lien."});
        EXPECT_EQ(ReadFile(target), "prix 2");
        // The backup goes beside the target, holding the previous content.
        EXPECT_EQ(ReadFile(target + ".bak"), "prix 1");
        EXPECT_TRUE(fs::is_symlink(real / "chantier" / "VelaBordereau.xml"));
        if (c.decoy) {
            EXPECT_EQ(dir.Read("commun/VelaBordereau.xml"), "autre bordereau");
            // The decoy folder holds only its own file: backup and lock went to the real folder.
            EXPECT_EQ(EntriesIn(dir.path / "commun"), 1u) << "no backup nor lock beside the other schedule";
        }
    }
}

// Temporary, backup and lock names stay within what a folder takes, however long the
// file's own name.
TEST(VelFileWriter, LongestNamesAreWrittenAndLocked)
{
    TempDir dir;
    // 255 bytes is the longest name common Linux file systems take, so adding a suffix for a
    // backup, lock or temporary must shorten the name.
    for (const std::size_t length : {250u, 251u, 255u}) {
        SCOPED_TRACE(length);
        // Two-byte characters, so that names are cut between characters.
        std::string name = std::string(length % 2, 'a');
        while (name.size() < length)
            name += "é";
        const std::string path = dir.File(name);
        // The first pass creates the file and the second replaces it, so both paths run with the
        // longest names.
        for (const char* content : {"v1", "v2"}) {
            const VelFileLock lock(path, 0);
            ASSERT_TRUE(lock.locked()) << lock.result().message;
            EXPECT_LE(fs::path(VelFileLock::lockFileOf(path)).filename().string().size(), 255u);
            const VelResult written = velWriteFileAtomically(path, content);
            ASSERT_TRUE(written) << written.message;
            EXPECT_EQ(ReadFile(path), content);
        }
        // Dropping the last 'é' (two bytes) and adding 'o' gives a name that differs only at its
        // end, where a shortened lock name would cut.
        EXPECT_NE(VelFileLock::lockFileOf(path), VelFileLock::lockFileOf(path.substr(0, path.size() - 2) + "o"))
            << "names that share their beginning have locks of their own";
    }
    // The three long files and their three locks; the 'o' name is never created.
    EXPECT_EQ(EntriesIn(dir.path), 6u) << "three files and their locks, no temporary file";
}

// What writers killed in the middle of a write leave behind goes at the next start; the
// temporary file of a writer still at work stays.
TEST(VelFileWriter, DeadWritersTemporariesAreRemoved)
{
    TempDir dir;
    // Written by this process first, so that the writers below, its children, have
    // cleaned the folder already as far as they know.
    ASSERT_TRUE(velWriteFileAtomically(dir.File("plan.dxf"), "dessin"));
    // A lock file and a name with a non-temporary suffix, which the cleanup below must leave
    // alone.
    dir.Write(".plan.dxf.verrou", "");
    dir.Write(".plan.dxf.tmp-court", "pas un fichier temporaire");
    // A writer stopped after its temporary file is made, then ended by a signal, or
    // still at work.
    const auto writer = [&](const std::string& name) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            VelAtomicFile file(dir.File(name));
            // 'o' is sent only if both open and write succeeded.
            char c = file.open() && file.write("à moitié") ? 'o' : 'n';
            if (write(ready[1], &c, 1) != 1)
                _exit(2);
            pause();
            _exit(0);
        }
        char c = 0;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'o');
        close(ready[0]);
        close(ready[1]);
        return child;
    };
    // All three signals end the child, each leaving one Devis.xlsx temporary.
    for (const int signal : {SIGKILL, SIGTERM, SIGHUP}) {
        const pid_t child = writer("Devis.xlsx");
        kill(child, signal);
        int status = 0;
        // Reaped, so each child has ended before the cleanup runs.
        waitpid(child, &status, 0);
    }
    const pid_t live = writer("VelaBordereau.xml");
    // plan.dxf, the lock, the .tmp-court file, three dead temporaries and the live one.
    EXPECT_EQ(EntriesIn(dir.path), 7u) << "three dead writers' files and a live one's";
    // The return value is the number of files removed: the three dead writers' temporaries.
    EXPECT_EQ(velRemoveDeadTemporaries(dir.path.string()), 3u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 4u);
    // Sorted by byte, 'V' comes before 'p', so the live temporary is first. Its last eight
    // characters are not known here, so they are taken from the name itself and only the prefix is
    // checked.
    EXPECT_EQ(left[0], ".VelaBordereau.xml.tmp-" + left[0].substr(left[0].size() - 8)) << "the live writer's";
    EXPECT_EQ(left[1], ".plan.dxf.tmp-court");
    EXPECT_EQ(left[2], ".plan.dxf.verrou");
    EXPECT_EQ(left[3], "plan.dxf");
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    // Nobody holds it now: the first write of a process in the folder takes it away.
    EXPECT_EQ(velRemoveDeadTemporaries(dir.path.string()), 1u);
    // Left are plan.dxf, its lock and the .tmp-court file.
    EXPECT_EQ(EntriesIn(dir.path), 3u);
}

TEST(VelFileWriter, FailuresSayWhyAndLeaveNothing)
{
    TempDir dir;
    // Writing x makes "dossier" a non-empty folder, which stands where the second case writes a
    // file.
    dir.Write("dossier/x", "");
    struct Case {
        const char* name;
        std::string path;
        const char* expected;
    } cases[] = {
        {"missing folder", dir.File("absent/plan.dxf"),
         "non enregistré : dossier introuvable (pendant la création du fichier temporaire). Aucun fichier n'a été "
         "créé ; vérifiez le chemin du fichier."},
        {"a folder in the way", dir.File("dossier"), "non enregistré : un dossier porte ce nom."},
    };
    // Permissions do not hold back the superuser.
    const std::string locked = dir.Write("protege.ini", "a=1");
    // Read-only, so writing it fails unless the process is the superuser.
    chmod(locked.c_str(), 0444);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VelResult result = velWriteFileAtomically(c.path, "x");
        EXPECT_FALSE(result);
        // rfind at 0 checks that the message begins with the quoted path.
        EXPECT_EQ(result.message.rfind("Fichier « " + c.path + " »", 0), 0u) << result.message;
        EXPECT_NE(result.message.find(c.expected), std::string::npos) << result.message;
    }
    if (geteuid() != 0) {
        const VelResult result = velWriteFileAtomically(locked, "a=2");
        EXPECT_NE(result.message.find("permission refusée (le fichier est protégé en écriture)"), std::string::npos)
            << result.message;
        // The refused write leaves the old content.
        EXPECT_EQ(dir.Read("protege.ini"), "a=1");
    }
    // Only dossier and protege.ini remain: no temporary, and the missing folder is not created.
    EXPECT_EQ(EntriesIn(dir.path), 2u);
    EXPECT_EQ(EntriesIn(dir.path / "dossier"), 1u);
}

TEST(VelFileWriter, EveryFailingCallLeavesThePreviousVersion)
{
    TempDir dir;
    const std::string path = dir.File("prix.xml");
    VelWriteOptions options;
    options.keepBackup = true;
    VelResult result;
    const int calls = ForEveryFailingCall(
        [&] {
            // Every run starts from the same state: version 2, with version 1 as its backup.
            fs::remove_all(dir.path);
            dir.Write("prix.xml", "version 2");
            dir.Write("prix.xml.bak", "version 1");
        },
        [&] { result = velWriteFileAtomically(path, "version 3", options); },
        [&](const FaultRun& run) {
            SCOPED_TRACE(run.failed + " n° " + std::to_string(run.calls));
            // A failure after the new version's rename counts as committed.
            if (run.committed) {
                // Only the backup's rename and the folder's flush come after the new
                // version's rename: it stands, with a warning.
                EXPECT_TRUE(result);
                EXPECT_EQ(dir.Read("prix.xml"), "version 3");
                ASSERT_EQ(result.warnings.size(), 1u);
                EXPECT_NE(result.warnings[0].find("Fichier « " + path + " » enregistré, mais "), std::string::npos)
                    << result.warnings[0];
            } else {
                EXPECT_FALSE(result);
                EXPECT_EQ(dir.Read("prix.xml"), "version 2");
                // The reason text is velFileErrorReason of the error FileFaults ties to the failed
                // call, so it matches the fault injected.
                EXPECT_NE(result.message.find("Fichier « " + path + " » non enregistré : " +
                                              velFileErrorReason(FileFaults::ErrorOf(run.failed))),
                          std::string::npos)
                    << result.message;
                EXPECT_NE(result.message.find("Le fichier précédent est conservé tel quel"), std::string::npos);
                EXPECT_EQ(dir.Read("prix.xml.bak"), "version 1");
            }
            // Either way prix.xml and prix.xml.bak are the only entries.
            EXPECT_EQ(EntriesIn(dir.path), 2u) << "no temporary file left";
        });
    // The message names ten calls; at least eight must have been made to fail.
    EXPECT_GE(calls, 8) << "open, write, fsync, close, link, rename, rename, folder open, fsync, close";
}

TEST(VelFileWriter, LibraryWritesTheTemporaryFileByName)
{
    TempDir dir;
    const std::string path = dir.File("devis.xlsx");
    {
        VelAtomicFile file(path);
        ASSERT_TRUE(file.open());
        // Another writer fills the temporary through its path; commit then puts it in place of
        // devis.xlsx.
        std::ofstream(file.temporaryPath(), std::ios::binary | std::ios::trunc) << "classeur";
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(dir.Read("devis.xlsx"), "classeur");
    {
        VelAtomicFile file(path);
        ASSERT_TRUE(file.open());
        // The object goes out of scope without commit: the temporary is removed and the file keeps
        // "classeur".
        std::ofstream(file.temporaryPath(), std::ios::binary) << "abandonné";
    }
    EXPECT_EQ(dir.Read("devis.xlsx"), "classeur");
    EXPECT_EQ(EntriesIn(dir.path), 1u) << "an uncommitted temporary file is removed";
}

TEST(VelFileIdentity, ContentTellsVersionsApart)
{
    TempDir dir;
    const std::string path = dir.Write("a.xml", "prix=12.50");
    const VelFileIdentity first = velFileIdentity(path);
    EXPECT_TRUE(first.exists);
    // "prix=12.50" is 10 bytes.
    EXPECT_EQ(first.size, 10u);
    struct Case {
        const char* name;
        std::string content;
        bool same;
    } cases[] = {
        {"rewritten alike", "prix=12.50", true},
        {"same size, one digit", "prix=12.51", false},
        {"two bytes swapped", "prix=21.50", false},
        {"empty", "", false},
        {"a NUL more", std::string("prix=12.50", 11), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("a.xml", c.content);
        // The "same size, one digit" and "two bytes swapped" rows show that size alone does not
        // decide sameContent.
        EXPECT_EQ(first.sameContent(velFileIdentity(path)), c.same);
    }
    const VelFileIdentity missing = velFileIdentity(dir.File("absent.xml"));
    EXPECT_FALSE(missing.exists);
    // Two missing files compare equal. A missing file and an empty one do not, though neither has
    // bytes.
    EXPECT_TRUE(missing.sameContent(velFileIdentity(dir.File("autre.xml"))));
    EXPECT_FALSE(missing.sameContent(velFileIdentity(dir.Write("vide.xml", ""))));
}

// The file read whole carries the identity of its bytes, the same as velFileIdentity
// gives, whatever pieces either reads and hashes; and it is known to whoever asks after.
TEST(VelReadFile, BytesAndTheirIdentityAsVelFileIdentityHasThem)
{
    TempDir dir;
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    // About the hash's stripes of 32 bytes and the pieces of both readers.
    for (const std::size_t size : {0, 1, 31, 32, 33, 65535, 65536, 65569, (1 << 20) + 7, (3 << 20) + 100}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        for (char& c : content)
            c = static_cast<char>(random());
        const std::string path = dir.Write("f.bin", content);
        // velFileReadSince(mark, …) is true only for a path read after this mark was taken.
        const std::uint64_t mark = velFileReadMark();
        const VelFileContent read = velReadFile(path);
        ASSERT_TRUE(read.opened);
        EXPECT_TRUE(read.identity.readable);
        ASSERT_EQ(read.size, size);
        EXPECT_TRUE(std::string_view(read.data.get(), read.size) == content);
        // One byte past the data is set to NUL, even for size 0.
        EXPECT_EQ(read.data[size], '\0');
        const VelFileIdentity identity = velFileIdentity(path);
        EXPECT_EQ(read.identity.hash, identity.hash);
        EXPECT_TRUE(read.identity.sameContent(identity));
        VelFileIdentity seen;
        ASSERT_TRUE(velFileReadSince(mark, path, seen));
        EXPECT_EQ(seen.hash, identity.hash);
        EXPECT_FALSE(velFileReadSince(mark, dir.File("autre.bin"), seen)) << "another file";
        EXPECT_FALSE(velFileReadSince(velFileReadMark(), path, seen)) << "nothing read since";
    }
    // A folder exists but is not readable as a file.
    const VelFileContent folder = velReadFile(dir.path.string());
    EXPECT_TRUE(folder.identity.exists);
    EXPECT_FALSE(folder.identity.readable);
    const VelFileContent missing = velReadFile(dir.File("absent.bin"));
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.identity.exists);
    // error holds the errno of the failed open.
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(VelFileLock, SharedInProcessExclusiveBetweenProcesses)
{
    TempDir dir;
    const std::string path = dir.File("VelaBordereau.xml");
    {
        const VelFileLock outer(path);
        ASSERT_TRUE(outer.locked()) << outer.result().message;
        const VelFileLock inner(path, 0);
        // Wait 0: it succeeds at once while outer is still held, because both locks belong to the
        // same process.
        EXPECT_TRUE(inner.locked()) << "a second lock of this process does not wait for the first";
    }
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child holds the lock until the parent writes to toChild, then exits, which lets it go.
    if (child == 0) {
        const VelFileLock held(path);
        char c = held.locked() ? 'o' : 'n';
        if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1)
            _exit(2);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'o');
    {
        // A 1-second wait against the child's lock fails, and the message names the time waited.
        const VelFileLock waiting(path, 1);
        EXPECT_FALSE(waiting.locked());
        EXPECT_NE(waiting.result().message.find("fichier verrouillé par un autre programme (depuis 1 s)"),
                  std::string::npos)
            << waiting.result().message;
    }
    // Tells the child to finish; waitpid then makes sure it has exited.
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(VelFileLock(path, 1).locked()) << "free once the other process let go";
    // The lock file stays on disk after release.
    EXPECT_TRUE(fs::exists(VelFileLock::lockFileOf(path)));
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

} // namespace
