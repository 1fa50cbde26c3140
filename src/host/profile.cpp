// Host settings and the support path: where modules, the profile and the user's files
// are, and the search of a file along that path.
#include "velhost/profile.h"

#include <cstdlib>
#include <filesystem>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/files.h"

namespace fs = std::filesystem;

VelHostSettings& velHostSettings()
{
    // The settings are created once, on the first call, and are never destroyed, so references to
    // them stay valid for the whole process. The profile name is the folder's last component:
    // ".../.config/velhost" gives "velhost".
    static VelHostSettings* settings = [] {
        auto* s = new VelHostSettings;
        s->profileDir = velDefaultProfileDir();
        s->profileName = fs::path(s->profileDir).filename().string();
        return s;
    }();
    return *settings;
}

std::string velDefaultProfileDir()
{
    // Search order is XDG_CONFIG_HOME/velhost, then HOME/.config/velhost, then <current
    // folder>/.velhost. A variable that is set but empty counts as unset. If the current folder
    // cannot be read, the fallback becomes "./.velhost".
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0')
        return (fs::path(xdg) / "velhost").string();
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return (fs::path(home) / ".config" / "velhost").string();
    std::error_code error;
    const fs::path here = fs::current_path(error);
    return ((error ? fs::path(".") : here) / ".velhost").string();
}

namespace {

// The file under folder whose path matches name without regard to case, level by level,
// as names written for Windows expect; empty when there is none.
fs::path MatchIgnoringCase(const fs::path& folder, const fs::path& name)
{
    std::error_code ec;
    fs::path current = folder;
    for (const fs::path& part : name) {
        if (part == "." || part.empty())
            continue;
        if (part == "..") {
            current = velAbsolutePath((current / part).string());
            continue;
        }
        // The exact name is tried first, and the folder is listed only when that name is not
        // found. The first entry in directory order that matches regardless of case is taken.
        if (fs::exists(current / part, ec)) {
            current /= part;
            continue;
        }
        fs::path match;
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
            if (EqualsNoCase(it->path().filename().string(), part.string())) {
                match = it->path();
                break;
            }
        }
        if (match.empty())
            return {};
        current = match;
    }
    // Only a regular file is accepted at the end, so a name that resolves to a folder gives an
    // empty result.
    return fs::is_regular_file(current, ec) ? current : fs::path();
}

} // namespace

int acedFindFile(const char* fileName, std::string& result)
{
    if (fileName == nullptr || *fileName == '\0')
        return RTERROR;
    const fs::path name(velNativePath(fileName));
    std::error_code ec;
    // An absolute name is checked only where it points; the support path is not searched for it.
    if (name.is_absolute()) {
        if (!fs::is_regular_file(name, ec))
            return RTERROR;
        result = velAbsolutePath(name.string());
        return RTNORM;
    }
    // Folders are searched in this order: modules folder, the current drawing's folder, profile
    // folder, current folder. Empty settings and an unsaved drawing are skipped.
    std::vector<fs::path> folders;
    const VelHostSettings& settings = velHostSettings();
    if (!settings.modulesDir.empty())
        folders.emplace_back(settings.modulesDir);
    if (AcApDocument* doc = acDocManagerPtr()->curDocument(); doc && !doc->fileName().empty())
        folders.push_back(fs::absolute(fs::path(doc->fileName()), ec).parent_path());
    if (!settings.profileDir.empty())
        folders.emplace_back(settings.profileDir);
    folders.push_back(fs::current_path(ec));
    for (const fs::path& folder : folders) {
        // A ".." of the name leaves the folder the system reached, not a link's name.
        const fs::path candidate = velAbsolutePath((folder / name).string());
        if (fs::is_regular_file(candidate, ec)) {
            result = candidate.string();
            return RTNORM;
        }
    }
    // The case-insensitive pass runs only after the exact pass has failed in every folder. So an
    // exact match in a later folder wins over a match differing only in case in an earlier one.
    for (const fs::path& folder : folders) {
        const fs::path match = MatchIgnoringCase(folder, name);
        if (!match.empty()) {
            result = velAbsolutePath(match.string());
            return RTNORM;
        }
    }
    return RTERROR;
}
