// What the writer, the identity and the lock of files share (file_system.hpp), and the
// French reasons of system errors that their messages give.
#include "velhost/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "host/file_system.hpp"
#include "text/text.hpp"

namespace fs = std::filesystem;

namespace {

int RealOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int RealLock(int fd, struct flock* request)
{
    return ::fcntl(fd, F_OFD_SETLK, request);
}

const VelFileSystemCalls kRealCalls = {&RealOpen, &::write, &::fsync, &::close, &::rename, &::link, &RealLock};

} // namespace

namespace vel::files {

VelFileSystemCalls& Calls()
{
    static VelFileSystemCalls calls = kRealCalls;
    return calls;
}

// The path as the system walks it: a ".." leaves the real folder reached so far, not the
// link that led there, so the part up to the last ".." is resolved with its links; the
// rest is only normalised, its links kept as named. Lexical only when the folders cannot
// be resolved (the current folder removed meanwhile).
fs::path Physical(const fs::path& path)
{
    fs::path head, tail;
    bool climbs = false;
    for (const fs::path& part : path) {
        if (part == "..") {
            head /= tail;
            head /= part;
            tail.clear();
            climbs = true;
        } else {
            tail /= part;
        }
    }
    if (!climbs)
        return path.lexically_normal();
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(head, ec);
    return ec ? path.lexically_normal() : (real / tail).lexically_normal();
}

// Follows symbolic links, so that the file they name is replaced and the link stays. A
// relative link is taken from the real folder that holds it.
std::string ResolveLinks(const std::string& path)
{
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::error_code ec;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            break;
        target = Physical(link.is_absolute() ? link : fs::path(target).parent_path() / link).string();
    }
    return target;
}

fs::path FolderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A folder with its links resolved, for telling two folders apart.
fs::path RealFolder(const fs::path& folder)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    return ec ? folder.lexically_normal() : real;
}

// The folder that holds a file, its links resolved.
fs::path RealFolderOf(const std::string& path)
{
    return RealFolder(FolderOf(path));
}

// Longest name the folder takes, in bytes (some encrypted or network file systems take
// fewer than the usual 255).
std::size_t NameMaxOf(const fs::path& folder)
{
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return most >= 32 ? static_cast<std::size_t>(most) : std::size_t{NAME_MAX};
}

// At most `bytes` bytes of a name, cut between two characters.
std::string NamePrefix(const std::string& name, std::size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

// FNV-1a of a name: the same in every process and every build, for names that must agree.
std::uint64_t NameHash(std::string_view name)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::string Failure(const std::string& path, const std::string& step, int error, bool existed,
                    const std::string& target)
{
    const std::string subject =
        target.empty() || target == path ? path : FormatString("%s » (lien vers « %s)", path.c_str(), target.c_str());
    return FormatString("Fichier « %s » non enregistré : %s%s%s%s. %s ; %s.", subject.c_str(),
                        velFileErrorReason(error).c_str(), step.empty() ? "" : " (", step.c_str(),
                        step.empty() ? "" : ")",
                        existed ? "Le fichier précédent est conservé tel quel" : "Aucun fichier n'a été créé",
                        velFileErrorAdvice(error).c_str());
}

} // namespace vel::files

using namespace vel::files;

std::string velAbsolutePath(const std::string& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return Physical(error ? fs::path(path) : absolute).string();
}

std::string velFileErrorReason(int error)
{
    switch (error) {
    case ENOSPC:
        return "disque plein";
    case EDQUOT:
        return "quota disque dépassé";
    case EACCES:
    case EPERM:
        return "permission refusée";
    case EROFS:
        return "dossier en lecture seule";
    case ENOENT:
    case ENOTDIR:
        return "dossier introuvable";
    case EISDIR:
        return "un dossier porte ce nom";
    case EFBIG:
        return "fichier trop gros pour ce disque";
    case EIO:
        return "erreur d'entrée-sortie du disque ou du réseau";
    case ENAMETOOLONG:
        return "nom de fichier trop long";
    case EMFILE:
    case ENFILE:
        return "trop de fichiers ouverts";
    case EAGAIN:
        return "fichier verrouillé par un autre programme";
    case ENOLCK:
        return "verrou impossible sur ce disque";
    default:
        return VelErrorText(error);
    }
}

std::string velFileErrorAdvice(int error)
{
    switch (error) {
    case ENOSPC:
        return "libérez de la place sur le disque, puis recommencez";
    case EDQUOT:
        return "libérez de la place ou faites augmenter votre quota, puis recommencez";
    case EACCES:
    case EPERM:
        return "vérifiez vos droits d'écriture sur le fichier et sur son dossier";
    case EROFS:
        return "enregistrez dans un autre dossier";
    case ENOENT:
    case ENOTDIR:
        return "vérifiez le chemin du fichier";
    case EAGAIN:
        return "attendez que l'autre enregistrement se termine, puis recommencez";
    case EIO:
        return "vérifiez le disque ou la connexion au partage, puis recommencez";
    case ENOLCK:
        return "faites activer les verrous du partage réseau, ou travaillez sur un disque local";
    default:
        return "corrigez la cause, puis recommencez";
    }
}

VelFileSystemCalls& velFileSystemCalls()
{
    return Calls();
}

void velResetFileSystemCalls()
{
    Calls() = kRealCalls;
}
