// The bottom layer of the DXF reader: splits an ASCII DXF buffer into (group code,
// value) pairs without copying, and the small value conversions every layer needs.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vel::dxf {

// One group code and its value, a view into the buffer it was read from (or into an
// object's own storage once changed). `line` is the line of the group code (1-based).
struct Tag {
    std::int32_t code = 0;
    std::uint32_t line = 0;
    std::string_view value;
};

// Where a text went wrong: its line (1-based) and what was expected there. It stays in
// the DXF layer; the drawing turns it into the file's result.
struct ParseError {
    std::uint32_t line = 0;
    std::string expected;
};

// Reads tags one after another. Group codes may carry leading and trailing blanks;
// values keep every byte of their line except the final CR of a CRLF ending. Line ends
// are found 64 bytes at a time (a bit mask of the line feeds, made with SSE2 where the
// processor has it); the same pass can check that the bytes are UTF-8.
class TagReader {
public:
    explicit TagReader(std::string_view buffer, std::size_t offset = 0, std::uint32_t line = 1)
        : begin_(buffer.data()), end_(buffer.data() + buffer.size())
    {
        at_.cur = buffer.data() + offset;
        at_.line = line;
        at_.blockAt = offset;
    }

    // Reads the next tag; false at the end of the buffer or on a malformed pair (then
    // failed() is true and expected() says what was expected on errorLine()).
    [[gnu::always_inline]] bool next(Tag& tag) { return Step(at_, tag, nullptr); }

    // Reads tag after tag while `onTag(tag, offset of the tag)` answers true: next() in
    // a loop, with the reading position kept out of memory. The line feeds of some
    // thousand lines ahead are listed first, in one pass without branches per line, so
    // that a tag is then two entries of that list; the last tags, and buffers too large
    // for 32-bit offsets, are read by next()'s own steps.
    template <class OnTag>
    [[gnu::always_inline]] void ReadAll(OnTag&& onTag)
    {
        const bool everyTag = false;
        ReadAll(onTag, everyTag);
    }
    // The same, but while `quiet` is true the tags whose code is from 1 to 999 are
    // checked and passed over without a call (some may still come).
    template <class OnTag>
    [[gnu::always_inline]] void ReadAll(OnTag&& onTag, const bool& quiet)
    {
        Position at = at_;
        Tag tag;
        KnownCode known[kKnownCodes] = {};
        if (at.feeds == 0 && at.blockSize == 0 && static_cast<std::size_t>(end_ - begin_) <= UINT32_MAX) {
            std::uint32_t feeds[kListedFeeds];
            std::size_t count = 0;
            std::size_t taken = 0;
            std::size_t listed = at.blockAt; // where the next block to list starts
            for (;;) {
                if (count - taken < 2) {
                    if (count > taken)
                        feeds[0] = feeds[taken];
                    count -= taken;
                    taken = 0;
                    listed = ListFeeds(listed, feeds, count);
                    if (count < 2)
                        break;
                }
                const char* p = at.cur;
                const char* codeEnd = begin_ + feeds[taken];
                const char* valueEnd = begin_ + feeds[taken + 1];
                const char* next = valueEnd + 1;
                std::int32_t code = 0;
                const auto length = static_cast<std::size_t>(codeEnd - p);
                // Most code lines have three bytes ("  0", " 10", "330"): their line feed
                // is the fourth byte, read with them.
                bool read = false;
                if (length == 3) {
                    std::uint32_t bytes = 0;
                    std::memcpy(&bytes, p, 4);
                    const std::uint64_t key = (bytes & 0xFFFFFFu) | (std::uint64_t{3} << 56);
                    const KnownCode& slot = known[KnownSlot(key)];
                    read = slot.key == key;
                    code = slot.code;
                }
                if (!read && !KnownCodeOf(p, length, known, code)) {
                    // Read byte by byte, it ends at codeEnd, the line's first line feed.
                    const char* after = p;
                    if (const char* expected = ReadCode(after, code)) {
                        fail(at, at.line, expected);
                        at_ = at;
                        return;
                    }
                }
                if (quiet && static_cast<std::uint32_t>(code - 1) < 999) {
                    at.line += 2;
                    at.cur = next;
                    taken += 2;
                    continue;
                }
                Take(tag, code, at.line, codeEnd + 1, valueEnd);
                at.line += 2;
                const std::size_t start = static_cast<std::size_t>(at.cur - begin_);
                at.cur = next;
                taken += 2;
                if (!onTag(tag, start)) {
                    // next() goes on from the next tag's line.
                    at.blockAt = static_cast<std::size_t>(at.cur - begin_);
                    at_ = at;
                    return;
                }
            }
            at.blockAt = static_cast<std::size_t>(at.cur - begin_);
        }
        for (;;) {
            const std::size_t start = static_cast<std::size_t>(at.cur - begin_);
            if (!Step(at, tag, known) || !onTag(tag, start))
                break;
        }
        at_ = at;
    }

    bool failed() const { return failed_; }
    const char* expected() const { return expected_; }
    std::uint32_t errorLine() const { return errorLine_; }
    // Byte offset and line of the next tag.
    std::size_t offset() const { return static_cast<std::size_t>(at_.cur - begin_); }
    std::uint32_t line() const { return at_.line; }

    // Checks that the bytes are UTF-8 as they are read. Once reading is done,
    // InvalidUtf8() is the offset of the first byte that is not, or npos.
    void CheckUtf8() { checkUtf8_ = true; }
    std::size_t InvalidUtf8();

private:
    // Where reading stands: the next tag, and the line feeds of the block at hand not
    // taken yet (a bit mask whose lowest bit is the next one).
    struct Position {
        const char* cur = nullptr;
        std::uint32_t line = 1;
        std::size_t blockAt = 0;
        std::size_t blockSize = 0;
        std::uint64_t feeds = 0;
    };
    struct Block {
        std::size_t size;
        std::uint64_t feeds;
    };
    // A short code line met before: its bytes with its length in the top byte, and its
    // code. A file uses a few dozen.
    struct KnownCode {
        std::uint64_t key;
        std::int32_t code;
    };
    static constexpr std::size_t kKnownCodes = 256;
    static std::size_t KnownSlot(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> 56; }

    static constexpr std::size_t kListedFeeds = 4096;

    // The tag of the code line at `line` whose value runs from `value` to `valueEnd`, less
    // the carriage return of a CRLF file.
    [[gnu::always_inline]] static void Take(Tag& tag, std::int32_t code, std::uint32_t line, const char* value,
                                            const char* valueEnd)
    {
        if (valueEnd > value && valueEnd[-1] == '\r')
            --valueEnd;
        tag.code = code;
        tag.line = line;
        tag.value = std::string_view(value, static_cast<std::size_t>(valueEnd - value));
    }

    [[gnu::always_inline]] bool Step(Position& at, Tag& tag, KnownCode* known)
    {
        if (at.cur >= end_)
            return false;
        const char* p = at.cur;
        std::int32_t code = 0;
        const char* codeEnd = NextLineFeed(at);
        const std::size_t length = codeEnd != nullptr ? static_cast<std::size_t>(codeEnd - p) : SIZE_MAX;
        if (KnownCodeOf(p, length, known, code)) {
            p = codeEnd + 1;
        } else if (const char* expected = ReadCode(p, code)) {
            return fail(at, at.line, expected);
        }
        if (p >= end_)
            return fail(at, at.line + 1, "une valeur après le code de groupe (fichier tronqué)");
        const char* nl = NextLineFeed(at);
        const char* valueEnd = nl ? nl : end_;
        const char* next = nl ? nl + 1 : end_;
        Take(tag, code, at.line, p, valueEnd);
        at.line += 2;
        at.cur = next;
        return true;
    }

    // The code of a line of `length` bytes from p (SIZE_MAX when no line feed ends it)
    // when it is short, blanks then digits: read as one word (its bytes from the line's
    // start, the CR of a CRLF ending dropped), through the codes met before when
    // `known` is given. False for any other line, which ReadCode then reads or refuses.
    [[gnu::always_inline]] bool KnownCodeOf(const char* p, std::size_t length, KnownCode* known,
                                            std::int32_t& code) const
    {
        std::uint64_t word = 0;
        if (length - 1 < 8 && end_ - p >= 8) {
            std::memcpy(&word, p, 8);
            if (((word >> (8 * (length - 1))) & 0xFF) == '\r')
                --length;
            word &= length < 8 ? ~(~std::uint64_t{0} << (8 * length)) : 0;
        }
        if (length - 1 >= 7 || word == 0)
            return false;
        if (known == nullptr)
            return ShortCode(word, length, code);
        const std::uint64_t key = word | (std::uint64_t{length} << 56);
        KnownCode& slot = known[KnownSlot(key)];
        if (slot.key == key) {
            code = slot.code;
            return true;
        }
        if (!ShortCode(word, length, code))
            return false;
        slot = {key, code};
        return true;
    }

    // Reads a group code line byte by byte from p, leaving p after its line feed; what
    // was expected on the line when it is no code, null otherwise.
    const char* ReadCode(const char*& p, std::int32_t& code) const
    {
        code = 0;
        while (p < end_ && *p == ' ')
            ++p;
        bool negative = false;
        if (p < end_ && *p == '-') {
            negative = true;
            ++p;
        }
        const char* digits = p;
        while (p < end_ && static_cast<unsigned char>(*p - '0') < 10 && p - digits < 9) {
            code = code * 10 + (*p - '0');
            ++p;
        }
        if (p == digits)
            return "un code de groupe (nombre entier)";
        while (p < end_ && (*p == ' ' || *p == '\t'))
            ++p;
        if (p < end_ && *p == '\r')
            ++p;
        if (p >= end_)
            return "une valeur après le code de groupe (fichier tronqué)";
        if (*p != '\n')
            return "un code de groupe (nombre entier)";
        ++p; // the line feed at the line's end: the first one from the line's start
        code = negative ? -code : code;
        return nullptr;
    }

    // The next line feed, or null: a tag is two lines, so that each line feed of the
    // buffer from the start offset on ends the next line, whatever the lines hold.
    [[gnu::always_inline]] const char* NextLineFeed(Position& at)
    {
        while (at.feeds == 0) {
            const std::size_t from = at.blockAt + at.blockSize;
            const std::size_t size = static_cast<std::size_t>(end_ - begin_);
            if (from >= size)
                return nullptr;
            at.blockAt = from;
            const Block block = LoadBlock(from);
            at.blockSize = block.size;
            at.feeds = block.feeds;
        }
        const char* feed = begin_ + at.blockAt + static_cast<std::size_t>(std::countr_zero(at.feeds));
        at.feeds &= at.feeds - 1;
        return feed;
    }

    // The code of a line of `length` bytes (1 to 7, the first in the word's lowest byte,
    // zeros after them) made of blanks then digits; false for any other line, which the
    // byte-by-byte reading then reads or refuses.
    static bool ShortCode(std::uint64_t word, std::size_t length, std::int32_t& code)
    {
        constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
        const std::size_t blanks = static_cast<std::size_t>(std::countr_zero(word ^ 0x2020202020202020ULL)) / 8;
        if (blanks >= length)
            return false;
        const std::size_t digits = length - blanks;
        const std::uint64_t mask = ~(~std::uint64_t{0} << (8 * digits));
        // The digits, and '0' in the bytes after them.
        const std::uint64_t text = ((word >> (8 * blanks)) & mask) | (kZeros & ~mask);
        // Every byte from '0' to '9': none borrows below '0' nor carries past 0x7F.
        if (((text - kZeros) | (text + 0x4646464646464646ULL)) & 0x8080808080808080ULL)
            return false;
        std::uint64_t value = (text - kZeros) << (8 * (8 - digits));
        if (digits <= 4) {
            // Group codes have four digits at most: the upper half, two products.
            value >>= 32;
            value = value * 10 + (value >> 8);
            value = (value & 0xFF) * 100 + ((value >> 16) & 0xFF);
        } else {
            // Eight digits, the first in the lowest byte: leading zeros below the digits.
            value = value * 10 + (value >> 8);
            value = (((value & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
                     (((value >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
                    32;
        }
        code = static_cast<std::int32_t>(value);
        return true;
    }

    bool fail(Position& at, std::uint32_t line, const char* expected)
    {
        failed_ = true;
        expected_ = expected;
        errorLine_ = line;
        at.cur = end_;
        return false;
    }

    // The line feeds of the 64 bytes from offset `at` on (fewer at the end), their UTF-8
    // checked on the way: one byte at a time, where SSE2 does not serve.
    Block LoadBlock(std::size_t at);
    // Lists the offsets of the line feeds of the blocks from offset `at` on after the
    // `count` offsets of `feeds`, while kListedFeeds can hold another block; answers the
    // offset of the first block not listed.
    std::size_t ListFeeds(std::size_t at, std::uint32_t* feeds, std::size_t& count);
    // Checks the UTF-8 of a block of `n` bytes whose bytes from 0x80 are `high`.
    void CheckBlock(std::size_t at, std::size_t n, std::uint64_t high);
    // Checks the bytes before `limit` not checked yet (sequences may end past it).
    void CheckUpTo(std::size_t limit);

    const char* begin_;
    const char* end_;
    Position at_;
    bool failed_ = false;
    const char* expected_ = "";
    std::uint32_t errorLine_ = 0;
    bool checkUtf8_ = false;
    std::size_t checked_ = 0; // UTF-8 is sound before, and a character starts there
    std::size_t invalid_ = std::string_view::npos;
};

// A structural value (section and object names, keys of the header) without the
// trailing blanks some writers leave.
std::string_view TrimRight(std::string_view value);

// Hexadecimal handle of up to 64 bits; nullopt when the text is not one.
std::optional<std::uint64_t> ParseHandle(std::string_view value);
// Upper-case hexadecimal, as DXF writes handles.
std::string FormatHandle(std::uint64_t handle);

// Width-3 group code line and value line, with the given line ending.
void AppendTag(std::string& out, int code, std::string_view value, std::string_view eol);

// Line number of a byte offset (counts the line feeds before it); used for messages only.
std::uint32_t LineOfOffset(std::string_view buffer, std::size_t offset);

// First byte offset where the buffer is not valid UTF-8, or npos.
std::size_t FindInvalidUtf8(std::string_view buffer);
// The same from `from` (where a character starts) over the sequences that start before
// `limit`: the offset of the first invalid byte, or npos with `next` where the next
// character starts (`limit` or a little past it).
std::size_t FindInvalidUtf8(std::string_view buffer, std::size_t from, std::size_t limit, std::size_t& next);

} // namespace vel::dxf
