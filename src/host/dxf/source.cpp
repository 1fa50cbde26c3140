// Reading a drawing file whole into memory of its own, in large pages where the system
// has them.
#include "host/dxf/source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/file_system.hpp"

namespace vel::dxf {

namespace {

// The memory of the last drawing closed, kept for the next one read: fresh pages must be
// cleared by the system before they are filled, which costs as much as reading the file
// again. The next reading takes it when it fits (neither too small nor more than twice
// too large) and gives it back to the system otherwise, so that nothing is kept beyond
// one reading.
struct Spare {
    void* buffer = nullptr;
    std::size_t capacity = 0;

    void Keep(void* memory, std::size_t size)
    {
        Release();
        buffer = memory;
        capacity = size;
    }
    // Memory of at least `size` bytes, or null.
    void* Take(std::size_t size, std::size_t& taken)
    {
        if (buffer == nullptr || capacity < size || capacity / 2 > size) {
            Release();
            return nullptr;
        }
        void* memory = buffer;
        taken = capacity;
        buffer = nullptr;
        capacity = 0;
        return memory;
    }
    void Release()
    {
        if (buffer != nullptr)
            munmap(buffer, capacity);
        buffer = nullptr;
        capacity = 0;
    }
};

// Never destroyed: a drawing may be closed after the program's statics are gone.
Spare& SpareMemory()
{
    static Spare* spare = new Spare;
    return *spare;
}

} // namespace

Source::~Source()
{
    if (buffer_ != nullptr)
        SpareMemory().Keep(buffer_, capacity_);
}

VelResult Source::Load(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return VelResult::Failed(err == ENOENT ? VelStatus::kNotFound : VelStatus::kCannotOpen, path, err);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return VelResult::Failed(VelStatus::kNotAFile, path);
    }
    const auto fail = [&](int err) {
        close(fd);
        return VelResult::Failed(VelStatus::kCannotRead, path, err);
    };
    // Memory of its own rather than the heap: in large pages where the system has them,
    // filling it costs no more than mapping the file did.
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    void* buffer = SpareMemory().Take(capacity, capacity);
    if (buffer == nullptr) {
        buffer = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (buffer == MAP_FAILED)
            return fail(errno);
        madvise(buffer, capacity, MADV_HUGEPAGE);
    }
    // Read to its end in pieces, each hashed at once while it is in the cache: a file that
    // grows meanwhile is read whole, one that shrinks is what is left of it.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    vel::files::ContentHash hash;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            void* larger = mremap(buffer, capacity, capacity * 2, MREMAP_MAYMOVE);
            if (larger == MAP_FAILED) {
                munmap(buffer, capacity);
                return fail(errno);
            }
            buffer = larger;
            capacity *= 2;
        }
        const ssize_t n = read(fd, static_cast<char*>(buffer) + size, std::min(kPiece, capacity - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            munmap(buffer, capacity);
            return fail(err);
        }
        if (n == 0)
            break;
        hash.update(static_cast<const char*>(buffer) + size, static_cast<std::size_t>(n));
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    if (buffer_ != nullptr)
        SpareMemory().Keep(buffer_, capacity_);
    buffer_ = buffer;
    capacity_ = capacity;
    data_ = static_cast<const char*>(buffer);
    size_ = size;
    identity_ = {};
    identity_.exists = true;
    identity_.size = size;
    identity_.hash = hash.final();
    return {};
}

void Source::Own(std::string content)
{
    owned_ = std::move(content);
    data_ = owned_.data();
    size_ = owned_.size();
}

} // namespace vel::dxf
