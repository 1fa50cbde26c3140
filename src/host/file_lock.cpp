// The lock that keeps two processes from writing one file at the same time: an advisory
// lock on a lock file beside it, shared within a process.
#include "velhost/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "host/file_system.hpp"
#include "text/text.hpp"

namespace fs = std::filesystem;
using namespace vel::files;

namespace {

struct HeldLock {
    int fd = -1;
    int count = 0;
};

std::mutex& LockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<dev_t, ino_t>, HeldLock>& HeldLocks()
{
    static std::map<std::pair<dev_t, ino_t>, HeldLock> locks;
    return locks;
}

} // namespace

std::string VelFileLock::lockFileOf(const std::string& path)
{
    const std::string target = ResolveLinks(path);
    const std::string name = fs::path(target).filename().string();
    constexpr std::string_view kTag = ".verrou";
    const std::size_t most = NameMaxOf(FolderOf(target));
    if (1 + name.size() + kTag.size() <= most)
        return (FolderOf(target) / ("." + name + std::string(kTag))).string();
    // A name too long for the tag keeps a part and a hash of the whole, the same for
    // every process.
    const std::string hash = FormatString("~%016llx", static_cast<unsigned long long>(NameHash(name)));
    return (FolderOf(target) /
            ("." + NamePrefix(name, most - 1 - hash.size() - kTag.size()) + hash + std::string(kTag)))
        .string();
}

VelFileLock::VelFileLock(const std::string& path, int waitSeconds)
{
    const std::string lockFile = lockFileOf(path);
    const auto failure = [&](int error) {
        const std::string step =
            error == EAGAIN ? FormatString("depuis %d s", waitSeconds) : "pendant la pose du verrou";
        result_ = VelResult::Failed(VelStatus::kCannotWrite, path, error,
                                    Failure(path, step, error, ::access(path.c_str(), F_OK) == 0));
    };
    if (fs::path(ResolveLinks(path)).filename().empty()) {
        failure(path.empty() ? ENOENT : EISDIR);
        return;
    }
    // Whoever may replace the file may write in its folder, and so may take its lock.
    int fd = Calls().open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        struct stat folder {};
        if (::stat(FolderOf(lockFile).c_str(), &folder) == 0)
            ::fchmod(fd, 0644 | (folder.st_mode & 0022));
    } else if (errno == EEXIST) {
        fd = Calls().open(lockFile.c_str(), O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0) {
        failure(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure(errno);
        Calls().close(fd);
        return;
    }
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> guard(LockMutex());
    auto& held = HeldLocks();
    if (auto found = held.find(key); found != held.end()) {
        // Held by this process already: our descriptor is a separate open file, whose
        // closing leaves the lock in place.
        ++found->second.count;
        Calls().close(fd);
        key_ = &*found;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    for (;;) {
        if (Calls().lock(fd, &request) == 0)
            break;
        const int error = errno;
        if ((error != EAGAIN && error != EACCES && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            failure(error == EACCES ? EAGAIN : error);
            Calls().close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    key_ = &*held.emplace(key, HeldLock{fd, 1}).first;
}

VelFileLock::~VelFileLock()
{
    if (key_ == nullptr)
        return;
    std::lock_guard<std::mutex> guard(LockMutex());
    auto* entry = static_cast<std::pair<const std::pair<dev_t, ino_t>, HeldLock>*>(key_);
    if (--entry->second.count > 0)
        return;
    ::close(entry->second.fd);
    HeldLocks().erase(entry->first);
}
