// Value conversions shared by the DXF layers: handles, tag lines, UTF-8 validation.
#include "host/dxf/tags.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vel::dxf {

std::string_view TrimRight(std::string_view value)
{
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

namespace {

// The value of each hexadecimal digit, 0xFF for any other byte.
constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(0xFF);
    for (int c = 0; c < 10; ++c)
        digits['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c)
        digits['A' + c] = digits['a' + c] = static_cast<std::uint8_t>(10 + c);
    return digits;
}();

} // namespace

std::optional<std::uint64_t> ParseHandle(std::string_view value)
{
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    value = TrimRight(value);
    if (value.empty() || value.size() > 16)
        return std::nullopt;
    std::uint64_t handle = 0;
    for (char c : value) {
        const std::uint8_t digit = kHexDigits[static_cast<unsigned char>(c)];
        if (digit == 0xFF)
            return std::nullopt;
        handle = (handle << 4) | digit;
    }
    return handle;
}

std::string FormatHandle(std::uint64_t handle)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char buffer[16];
    int n = 0;
    do {
        buffer[15 - n] = kDigits[handle & 0xF];
        handle >>= 4;
        ++n;
    } while (handle != 0);
    return std::string(buffer + 16 - n, static_cast<std::size_t>(n));
}

void AppendTag(std::string& out, int code, std::string_view value, std::string_view eol)
{
    char buffer[16];
    int n = 0;
    bool negative = code < 0;
    unsigned u = negative ? static_cast<unsigned>(-code) : static_cast<unsigned>(code);
    do {
        buffer[15 - n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        buffer[15 - n++] = '-';
    for (int pad = n; pad < 3; ++pad)
        out.push_back(' ');
    out.append(buffer + 16 - n, static_cast<std::size_t>(n));
    out.append(eol);
    out.append(value);
    out.append(eol);
}

std::uint32_t LineOfOffset(std::string_view buffer, std::size_t offset)
{
    std::uint32_t line = 1;
    const char* p = buffer.data();
    const char* end = buffer.data() + std::min(offset, buffer.size());
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl)
            break;
        ++line;
        p = static_cast<const char*>(nl) + 1;
    }
    return line;
}

namespace {

// The length of the UTF-8 character whose first byte (from 0x80) is at i, 0 when the
// bytes there are not one.
std::size_t Utf8Length(const unsigned char* s, std::size_t i, std::size_t n)
{
    const unsigned char b0 = s[i];
    std::size_t len;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > n)
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::size_t FindInvalidUtf8(std::string_view buffer, std::size_t from, std::size_t limit, std::size_t& next)
{
    const auto* s = reinterpret_cast<const unsigned char*>(buffer.data());
    const std::size_t n = buffer.size();
    limit = std::min(limit, n);
    std::size_t i = from;
    while (i < limit) {
        // Most drawings are plain ASCII: skip eight bytes at a time.
        while (i + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= limit)
            break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = Utf8Length(s, i, n);
        if (len == 0)
            return i;
        i += len;
    }
    next = std::max(i, from);
    return std::string_view::npos;
}

std::size_t FindInvalidUtf8(std::string_view buffer)
{
    std::size_t next = 0;
    return FindInvalidUtf8(buffer, 0, buffer.size(), next);
}

TagReader::Block TagReader::LoadBlock(std::size_t at)
{
    const char* p = begin_ + at;
    const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(end_ - p));
    std::uint64_t feeds = 0;
    std::uint64_t high = 0;
#if defined(__SSE2__)
    if (n == 64) {
        const __m128i lineFeed = _mm_set1_epi8('\n');
        for (int k = 0; k < 4; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const auto lf = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
            const auto top = static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
            feeds |= std::uint64_t{lf} << (16 * k);
            high |= std::uint64_t{top} << (16 * k);
        }
    } else
#endif
    {
        for (std::size_t i = 0; i < n; ++i) {
            feeds |= std::uint64_t{p[i] == '\n'} << i;
            high |= std::uint64_t{static_cast<unsigned char>(p[i]) >= 0x80} << i;
        }
    }
    // Mostly ASCII: nothing to do but note it.
    if (checkUtf8_) {
        if (high == 0 && checked_ == at)
            checked_ = at + n;
        else
            CheckBlock(at, n, high);
    }
    return {n, feeds};
}

namespace {

// The bits set in a word, by additions within it: std::popcount calls a library function
// on processors the build does not assume to have the instruction.
std::size_t CountBits(std::uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555ULL;
    bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((bits * 0x0101010101010101ULL) >> 56);
}

} // namespace

std::size_t TagReader::ListFeeds(std::size_t at, std::uint32_t* feeds, std::size_t& count)
{
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    // Sixteen places are written whatever the block holds, so that a block of common
    // lines costs the same whatever their lengths: the places past its count are
    // overwritten by the next block's.
    constexpr std::size_t kSlack = 16;
    constexpr std::size_t kPrefetch = 2048;
    while (at < size && count + 64 + kSlack <= kListedFeeds) {
        __builtin_prefetch(begin_ + at + kPrefetch);
        const Block block = LoadBlock(at);
        std::uint64_t bits = block.feeds;
        const auto base = static_cast<std::uint32_t>(at);
        std::uint32_t* out = feeds + count;
        const std::size_t lines = CountBits(bits);
        for (int k = 0; k < 16; ++k) {
            out[k] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
            bits &= bits - 1;
        }
        if (lines > 16) {
            for (std::size_t k = 16; bits != 0; ++k) {
                out[k] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
                bits &= bits - 1;
            }
        }
        count += lines;
        at += block.size;
    }
    return at;
}

void TagReader::CheckBlock(std::size_t at, std::size_t n, std::uint64_t high)
{
    if (invalid_ != std::string_view::npos)
        return;
    // The bytes skipped before the block (where reading started) one by one; in the
    // block, each character from its first byte from 0x80 on, the bytes between them
    // being ASCII.
    CheckUpTo(at);
    if (invalid_ != std::string_view::npos)
        return;
    const auto* s = reinterpret_cast<const unsigned char*>(begin_);
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    std::size_t i = std::max(checked_, at);
    for (;;) {
        const std::uint64_t rest = i - at < 64 ? high & (~std::uint64_t{0} << (i - at)) : 0;
        if (rest == 0) {
            checked_ = std::max(i, at + n);
            return;
        }
        i = at + static_cast<std::size_t>(std::countr_zero(rest));
        // Two bytes, as for the accented letters of Latin scripts, without a call.
        const bool pair = s[i] >= 0xC2 && s[i] < 0xE0 && i + 1 < size && (s[i + 1] & 0xC0) == 0x80;
        const std::size_t len = pair ? 2 : Utf8Length(s, i, size);
        if (len == 0) {
            invalid_ = i;
            return;
        }
        i += len;
    }
}

void TagReader::CheckUpTo(std::size_t limit)
{
    if (invalid_ != std::string_view::npos || checked_ >= limit)
        return;
    std::size_t next = checked_;
    invalid_ =
        FindInvalidUtf8(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), checked_, limit, next);
    checked_ = next;
}

std::size_t TagReader::InvalidUtf8()
{
    CheckUpTo(static_cast<std::size_t>(end_ - begin_));
    return invalid_;
}

} // namespace vel::dxf
