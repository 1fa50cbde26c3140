// What the writer, the identity and the lock of files share: the system calls in use,
// paths and names beside a file, the French sentence of a failed write, the content hash.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "velhost/files.h"

namespace vel::files {

// The system calls in use: the real ones, or those a test put in their place.
VelFileSystemCalls& Calls();

// The path as the system walks it: a ".." leaves the real folder reached so far (see
// velAbsolutePath).
std::filesystem::path Physical(const std::filesystem::path& path);
// Follows symbolic links, so that the file they name is replaced and the link stays. A
// relative link is taken from the real folder that holds it.
std::string ResolveLinks(const std::string& path);
// The folder of a file, "." for a bare name.
std::filesystem::path FolderOf(const std::string& path);
// A folder with its links resolved, for telling two folders apart.
std::filesystem::path RealFolder(const std::filesystem::path& folder);
// The folder that holds a file, its links resolved.
std::filesystem::path RealFolderOf(const std::string& path);
// Longest name the folder takes, in bytes (some encrypted or network file systems take
// fewer than the usual 255).
std::size_t NameMaxOf(const std::filesystem::path& folder);
// At most `bytes` bytes of a name, cut between two characters.
std::string NamePrefix(const std::string& name, std::size_t bytes);
// FNV-1a of a name: the same in every process and every build, for names that must agree.
std::uint64_t NameHash(std::string_view name);
// The French sentence of a file not written: what went wrong, at which step, what became
// of the previous version and what to do.
std::string Failure(const std::string& path, const std::string& step, int error, bool existed,
                    const std::string& target = {});

inline std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// The hash of a file's bytes, fed in pieces of any size. Four lanes of eight bytes each
// take every fourth word, so that the multiplications of neighbouring words overlap and
// the hash keeps up with reading; each word is multiplied and rotated into its lane, so
// that swapped or shifted bytes tell. The length is mixed in at the end.
class ContentHash {
public:
    void update(const char* data, std::size_t size)
    {
        total_ += size;
        if (pendingSize_ > 0) {
            const std::size_t take = std::min(size, kStripe - pendingSize_);
            std::memcpy(pending_ + pendingSize_, data, take);
            pendingSize_ += take;
            data += take;
            size -= take;
            if (pendingSize_ < kStripe)
                return;
            stripes(pending_, kStripe);
            pendingSize_ = 0;
        }
        const std::size_t whole = size - size % kStripe;
        stripes(data, whole);
        std::memcpy(pending_, data + whole, size - whole);
        pendingSize_ = size - whole;
    }

    std::uint64_t final() const
    {
        ContentHash last = *this;
        if (last.pendingSize_ > 0) {
            std::memset(last.pending_ + last.pendingSize_, 0, kStripe - last.pendingSize_);
            last.stripes(last.pending_, kStripe);
        }
        std::uint64_t h = last.total_;
        for (const std::uint64_t lane : last.lane_)
            h = Mix(h ^ lane) + kPrime1;
        return Mix(h);
    }

private:
    static constexpr std::size_t kStripe = 32;
    static constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
    static constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;

    static std::uint64_t Round(std::uint64_t lane, std::uint64_t word)
    {
        lane += word * kPrime2;
        return ((lane << 31) | (lane >> 33)) * kPrime1;
    }

    void stripes(const char* data, std::size_t size)
    {
        std::uint64_t a = lane_[0], b = lane_[1], c = lane_[2], d = lane_[3];
        for (std::size_t i = 0; i < size; i += kStripe) {
            std::uint64_t w[4];
            std::memcpy(w, data + i, kStripe);
            a = Round(a, w[0]);
            b = Round(b, w[1]);
            c = Round(c, w[2]);
            d = Round(d, w[3]);
        }
        lane_[0] = a, lane_[1] = b, lane_[2] = c, lane_[3] = d;
    }

    std::uint64_t lane_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    char pending_[kStripe] = {};
    std::size_t pendingSize_ = 0;
    std::uint64_t total_ = 0;
};

} // namespace vel::files
