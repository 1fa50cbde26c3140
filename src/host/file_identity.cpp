// The identity of a file as it was read (size, time, hash of the content), its stamp, and
// the reading of a whole file that gives the identity of exactly the bytes read.
#include "velhost/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/file_system.hpp"

using namespace vel::files;

namespace {

std::int64_t ModifiedOf(const struct stat& st)
{
    // Nanoseconds since the epoch, for example 2 s and 5 ns → 2000000005.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The last file that velReadFile read in this thread.
struct LastRead {
    // Incremented by every velReadFile in the thread, failed ones included; it serves as the mark
    // of velFileReadMark.
    std::uint64_t count = 0;
    std::string path;
    VelFileIdentity identity;
};

LastRead& LastReadOfThread()
{
    // Thread-local, so each thread sees only its own reads and needs no lock.
    static thread_local LastRead last;
    return last;
}

} // namespace

VelFileIdentity velContentIdentity(std::string_view content)
{
    ContentHash hash;
    hash.update(content.data(), content.size());
    VelFileIdentity identity;
    identity.exists = true;
    identity.size = content.size();
    identity.hash = hash.final();
    return identity;
}

bool VelFileIdentity::sameContent(const VelFileIdentity& other) const
{
    // Two missing files match. Two present ones match only when both were read whole and their
    // size and hash agree; modification times are not compared.
    if (exists != other.exists)
        return false;
    return !exists || (readable && other.readable && size == other.size && hash == other.hash);
}

VelFileIdentity velFileIdentity(const std::string& path)
{
    VelFileIdentity identity;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT and ENOTDIR mean the file is absent. Any other failure to open, such as a lack of
        // permission, means it exists but cannot be read.
        identity.exists = errno != ENOENT && errno != ENOTDIR;
        identity.readable = false;
        return identity;
    }
    identity.exists = true;
    struct stat st {};
    // Directories and other non-regular files count as existing but unreadable, with no size or
    // hash taken.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        identity.readable = false;
        ::close(fd);
        return identity;
    }
    identity.modified = ModifiedOf(st);
    ContentHash hash;
    std::uint64_t size = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // On a read error, the size and hash of the bytes read so far are still stored, with
            // readable false.
            identity.readable = false;
            break;
        }
        if (n == 0)
            break;
        hash.update(buffer, static_cast<std::size_t>(n));
        size += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    identity.size = size;
    identity.hash = hash.final();
    return identity;
}

// Only stat is used, without reading content. Device and inode tell a file replaced by rename, and
// changed is the status change time. Any stat failure leaves exists unset.
VelFileStamp velFileStamp(const std::string& path)
{
    VelFileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = ModifiedOf(st);
    stamp.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

VelFileContent velReadFile(const std::string& path)
{
    VelFileContent content;
    VelFileIdentity& identity = content.identity;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        content.error = errno;
        identity.exists = content.error != ENOENT && content.error != ENOTDIR;
        identity.readable = false;
    } else {
        content.opened = true;
        identity.exists = true;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            content.error = errno;
            identity.readable = false;
        } else if (!S_ISREG(st.st_mode)) {
            identity.readable = false;
        }
        // A non-regular file or a failed fstat gives size 0, so the buffer holds only the
        // terminator.
        const std::size_t size = identity.readable ? static_cast<std::size_t>(st.st_size) : 0;
        content.data = std::make_unique_for_overwrite<char[]>(size + 1);
        // Hashed piece by piece as read, while the piece is still in the cache; the size the
        // file announced is what is read.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        ContentHash hash;
        std::size_t done = 0;
        // Bytes added after fstat are not read. A file that shrank makes read return 0 early,
        // which leaves error 0 and readable false; the identity describes the bytes actually read.
        while (identity.readable && done < size) {
            const ssize_t got = ::read(fd, content.data.get() + done, std::min(kPiece, size - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                content.error = got < 0 ? errno : 0;
                identity.readable = false;
                break;
            }
            hash.update(content.data.get() + done, static_cast<std::size_t>(got));
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        content.size = done;
        content.data[done] = '\0';
        // If fstat failed, st stayed zeroed and modified is 0.
        identity.modified = ModifiedOf(st);
        identity.size = done;
        identity.hash = hash.final();
    }
    // Recorded even when the read failed, so velFileReadSince also reports failed reads.
    LastRead& last = LastReadOfThread();
    ++last.count;
    last.path = path;
    last.identity = identity;
    return content;
}

std::uint64_t velFileReadMark()
{
    return LastReadOfThread().count;
}

bool velFileReadSince(std::uint64_t mark, const std::string& path, VelFileIdentity& identity)
{
    const LastRead& last = LastReadOfThread();
    // Only the thread's latest read counts. Trace: mark 3, then this path is read (count 4), so
    // the result is true; after another file is read (count 5), it is false for this path.
    if (last.count <= mark || last.path != path)
        return false;
    identity = last.identity;
    return true;
}
