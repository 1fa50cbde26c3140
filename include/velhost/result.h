// What a reader, a writer, a lock, a loader or a command answers: done, or why not and
// where, with the French message the user sees, and apart from it what the user should
// know even when it was done. Standard library only, so that any module can answer it too.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The French words for a system error code, as messages put them between parentheses;
// the system's own text, with its number, for the rare ones.
inline std::string VelErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "fichier ou dossier introuvable";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case EACCES:
    case EPERM:
        return "permission refusée";
    case EISDIR:
        return "c'est un dossier";
    case ENOSPC:
        return "disque plein";
    case EDQUOT:
        return "quota disque dépassé";
    case EROFS:
        return "disque en lecture seule";
    case EIO:
        return "erreur d'entrée-sortie du disque ou du réseau";
    case ENAMETOOLONG:
        return "nom de fichier trop long";
    case ELOOP:
        return "trop de liens symboliques dans le chemin";
    case EMFILE:
    case ENFILE:
        return "trop de fichiers ouverts";
    case ENOMEM:
        return "mémoire insuffisante";
    case EFBIG:
        return "fichier trop gros";
    case ETXTBSY:
        return "fichier en cours d'utilisation";
    case ENOEXEC:
        return "ce n'est pas un programme";
    default:
        return "erreur système " + std::to_string(error) + ", " + std::strerror(error);
    }
}

enum class VelStatus : unsigned char {
    kOk,               // done: the whole file was read or written, the module loaded, ...
    kNotFound,         // no such file (or command, or variable)
    kNotAFile,         // a folder or a device, not a regular file
    kCannotOpen,       // the file exists but cannot be opened (see error)
    kCannotRead,       // an input error while reading it (see error)
    kMalformed,        // the text is not what was expected at `line`
    kCannotWrite,      // the file could not be written (or locked)
    kChangedMeanwhile, // the file is no longer the version it was read as: left untouched
    kFailed            // anything else that was refused or went wrong; `message` says what
};

struct VelResult {
    VelStatus status = VelStatus::kOk;
    std::string file;      // the file as messages name it
    std::int64_t line = 0; // line of the fault (in a binary drawing, the group); 0 when none
    std::string expected;  // kMalformed: what was expected at `line`
    int error = 0;         // errno, when the system said why
    std::string message;   // the failure in the answerer's own words; empty: description()'s
    // Said whatever the outcome (a backup not updated, a file written elsewhere than its
    // link's folder): never a failure, so a caller prints them and goes on.
    std::vector<std::string> warnings;

    explicit operator bool() const { return status == VelStatus::kOk; }

    // A file the system would not open or read (or write) as a whole.
    static VelResult Failed(VelStatus status, std::string file, int error = 0, std::string message = {})
    {
        VelResult result;
        result.status = status;
        result.file = std::move(file);
        result.error = error;
        result.message = std::move(message);
        return result;
    }
    // Anything but a file's fault, with its French message.
    static VelResult Failed(std::string message)
    {
        VelResult result;
        result.status = VelStatus::kFailed;
        result.message = std::move(message);
        return result;
    }
    // A file whose text is not what was expected at a line.
    static VelResult Malformed(std::string file, std::int64_t line, std::string expected, std::string message = {})
    {
        VelResult result;
        result.status = VelStatus::kMalformed;
        result.file = std::move(file);
        result.line = line;
        result.expected = std::move(expected);
        result.message = std::move(message);
        return result;
    }

    // The French message: `message` when the reader gave one, otherwise
    // "« file », ligne N : il fallait …", "« file » : impossible d'ouvrir le fichier (…)",
    // "« file » : ce n'est pas un fichier ordinaire", "« file » : lecture impossible (…)" or
    // "« file » : écriture impossible (…)"; "" when read.
    std::string description() const
    {
        if (!message.empty())
            return message;
        const std::string subject = "« " + file + " »";
        const std::string reason = error != 0 ? " (" + VelErrorText(error) + ")" : std::string();
        switch (status) {
        case VelStatus::kOk:
            return {};
        case VelStatus::kNotFound:
        case VelStatus::kCannotOpen:
            return subject + " : impossible d'ouvrir le fichier" + reason;
        case VelStatus::kNotAFile:
            return subject + " : ce n'est pas un fichier ordinaire";
        case VelStatus::kCannotRead:
            return subject + " : lecture impossible" + reason;
        case VelStatus::kMalformed:
            return subject + (line > 0 ? ", ligne " + std::to_string(line) : std::string()) + " : il fallait " +
                   expected;
        case VelStatus::kCannotWrite:
            return subject + " : écriture impossible" + reason;
        case VelStatus::kChangedMeanwhile:
        case VelStatus::kFailed:
            break;
        }
        return subject;
    }
};
