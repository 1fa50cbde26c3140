// Binary DXF conversion. The value type of each group code follows the DXF reference:
// text, 8-byte real, 16/32/64-bit integer, 1-byte flag or length-prefixed binary chunk.
#include "host/dxf/binary.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "host/dxf/tags.hpp"
#include "text/text.hpp"

namespace vel::dxf {
namespace {

// The explicit length keeps the trailing NUL byte, which a literal without a length would drop.
// All 22 bytes open every binary file: BinaryToText skips them and TextToBinary writes them first.
constexpr std::string_view kSentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);

// Kinds by how the value is stored in binary. Text ends with a NUL byte, Chunk is a length byte
// and then raw bytes, Byte is one byte, and the rest have fixed sizes.
enum class Kind { Text, Real, Int16, Int32, Int64, Byte, Chunk };

// Ranges are tested in this order, and any code none of them covers falls to Text. So codes such
// as 0-9, 100, 102 or 999 are read as NUL-terminated strings, and 1004 is a chunk while the other
// codes from 1000 to 1009 stay text.
Kind KindOf(int c)
{
    if ((c >= 310 && c <= 319) || c == 1004)
        return Kind::Chunk;
    if (c >= 290 && c <= 299)
        return Kind::Byte;
    if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
        (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070))
        return Kind::Int16;
    if ((c >= 90 && c <= 99) || (c >= 420 && c <= 459) || c == 1071)
        return Kind::Int32;
    if (c >= 160 && c <= 169)
        return Kind::Int64;
    if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
        (c >= 1010 && c <= 1059))
        return Kind::Real;
    return Kind::Text;
}

// memcpy reads from any byte offset, so values inside the buffer need no alignment and no pointer
// cast.
template <class T>
T Load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v); // files are little-endian, as this host
    return v;
}

template <class T>
void Store(std::string& out, T v)
{
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
}

// 32 characters hold any long long, which takes at most 20 with its sign, so to_chars never runs
// out of room and r.ptr marks the end of the digits.
void AppendNumber(std::string& out, long long v)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

} // namespace

BinarySignature BinarySignatureOf(std::string_view bytes)
{
    // This is checked first, so bytes holding the whole sentinel are kWhole even though they also
    // start with its 18-byte text.
    if (bytes.substr(0, kSentinel.size()) == kSentinel)
        return BinarySignature::kWhole;
    // The text of the sentinel, up to its line end.
    if (bytes.substr(0, 18) == kSentinel.substr(0, 18))
        return BinarySignature::kCut;
    return BinarySignature::kNone;
}

// Expects bytes that start with the whole sentinel, as a kWhole signature guarantees. Each group
// becomes two text lines, code then value.
bool BinaryToText(std::string_view binary, std::string& text, bool& wideCodes, std::uint64_t& group,
                  std::string& expected)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char* p = binary.data() + kSentinel.size();
    const char* end = binary.data() + binary.size();
    // The first group is 0 SECTION: its code takes one byte in R12, two later.
    wideCodes = end - p >= 2 && p[0] == 0 && p[1] == 0;
    text.clear();
    text.reserve(binary.size() * 3 / 2);
    group = 0;
    auto need = [&](std::ptrdiff_t n) { return end - p >= n; };
    while (p < end) {
        // The count goes up before anything is read, so an error leaves `group` at the faulty
        // group's number. A failure in the first group gives 1.
        ++group;
        int code;
        if (wideCodes) {
            if (!need(2)) {
                expected = "un code de groupe complet (fichier tronqué)";
                return false;
            }
            code = Load<std::int16_t>(p);
            p += 2;
        } else {
            code = static_cast<unsigned char>(*p++);
            // Byte 255 escapes a two-byte code, the way TextToBinary writes codes of 255 and
            // above. For example, code 1001 is FF then E9 03.
            if (code == 255) {
                if (!need(2)) {
                    expected = "un code de groupe complet (fichier tronqué)";
                    return false;
                }
                code = Load<std::int16_t>(p);
                p += 2;
                // Written back the same way only when the short form could not hold it.
                if (code < 255) {
                    expected = "un code de groupe de 255 ou plus après l'octet 255";
                    return false;
                }
            }
        }
        // A two-byte code from 0x8000 up reads as negative through int16_t and is refused.
        if (code < 0) {
            expected = "un code de groupe de 0 à 32767";
            return false;
        }
        std::string value;
        switch (KindOf(code)) {
        case Kind::Chunk: {
            // The length byte must be there, followed by that many bytes; a length byte of 3 needs
            // 4 bytes in all. Each data byte becomes two upper-case hex digits, high nibble first.
            if (!need(1) || !need(1 + static_cast<unsigned char>(*p))) {
                expected = "des octets complets (fichier tronqué)";
                return false;
            }
            const auto n = static_cast<unsigned char>(*p++);
            for (unsigned k = 0; k < n; ++k) {
                value.push_back(kHex[static_cast<unsigned char>(p[k]) >> 4]);
                value.push_back(kHex[static_cast<unsigned char>(p[k]) & 0xF]);
            }
            p += n;
            break;
        }
        case Kind::Byte:
            if (!need(1)) {
                expected = "une valeur complète (fichier tronqué)";
                return false;
            }
            AppendNumber(value, static_cast<unsigned char>(*p++));
            break;
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Int64:
        case Kind::Real: {
            // KindOf is asked again because these four case labels share one body; Int16 takes 2
            // bytes, Int32 4, Int64 and Real 8.
            const Kind kind = KindOf(code);
            const std::ptrdiff_t size = kind == Kind::Int16 ? 2 : kind == Kind::Int32 ? 4 : 8;
            if (!need(size)) {
                expected = "une valeur complète (fichier tronqué)";
                return false;
            }
            if (kind == Kind::Int16)
                AppendNumber(value, Load<std::int16_t>(p));
            else if (kind == Kind::Int32)
                AppendNumber(value, Load<std::int32_t>(p));
            else if (kind == Kind::Int64)
                AppendNumber(value, Load<std::int64_t>(p));
            else {
                // The shortest digits that read back to the same bits.
                const double real = Load<double>(p);
                // A NaN or infinite value stops the conversion with an error.
                if (!std::isfinite(real)) {
                    expected = "un nombre réel fini";
                    return false;
                }
                char buffer[64];
                const auto r = std::to_chars(buffer, buffer + sizeof buffer, real);
                value.assign(buffer, r.ptr);
            }
            p += size;
            break;
        }
        case Kind::Text: {
            // The value runs to the next NUL in the rest of the buffer, and its bytes are copied
            // as they are, with no code-page conversion here.
            const void* nul = std::memchr(p, 0, static_cast<std::size_t>(end - p));
            if (nul == nullptr) {
                expected = "un texte terminé par un octet nul (fichier tronqué)";
                return false;
            }
            value.assign(p, static_cast<const char*>(nul));
            // Each value takes one text line, so a CR or LF inside it would split the tag when it
            // is read back.
            if (value.find_first_of("\r\n") != std::string::npos) {
                expected = "un texte sans saut de ligne";
                return false;
            }
            p = static_cast<const char*>(nul) + 1;
            break;
        }
        }
        AppendTag(text, code, value, "\n");
    }
    return true;
}

// Tags are read in order from the text and written after the sentinel. `wideCodes` picks the code
// width, so passing the value BinaryToText reported writes codes the way they were read.
bool TextToBinary(std::string_view text, bool wideCodes, std::string& binary, ParseError& error)
{
    binary.assign(kSentinel);
    binary.reserve(text.size());
    TagReader reader(text);
    Tag t;
    // Errors point at the tag being converted and report t.line + 1. The reader's own errors come
    // from errorLine() after the loop.
    auto fail = [&](const char* expected) {
        error = {t.line + 1, expected};
        return false;
    };
    while (reader.next(t)) {
        if (t.code < 0 || t.code > 32767)
            return fail("un code de groupe de 0 à 32767");
        // Wide codes always take two bytes. Narrow codes take one byte below 255, and otherwise
        // the 255 escape and two bytes, so 1071 becomes FF 2F 04.
        if (wideCodes) {
            Store(binary, static_cast<std::int16_t>(t.code));
        } else if (t.code < 255) {
            binary.push_back(static_cast<char>(t.code));
        } else {
            binary.push_back(static_cast<char>(255));
            Store(binary, static_cast<std::int16_t>(t.code));
        }
        const Kind kind = KindOf(t.code);
        if (kind == Kind::Text) {
            // A NUL would end the value early in binary, because text values are NUL-terminated
            // there.
            if (t.value.find('\0') != std::string_view::npos)
                return fail("un texte sans octet nul");
            binary.append(t.value);
            binary.push_back('\0');
            continue;
        }
        if (kind == Kind::Chunk) {
            // Trailing blanks are dropped first. Each byte takes two hex digits, and the limit is
            // 255 bytes because the length is one byte; "0AFF" gives length 2 and then bytes 0A
            // and FF.
            const std::string_view hex = TrimRight(t.value);
            if (hex.size() % 2 != 0 || hex.size() > 2 * 255)
                return fail("au plus 255 octets en hexadécimal");
            binary.push_back(static_cast<char>(hex.size() / 2));
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                // Each digit is parsed alone, and the pair is combined as high * 16 + low.
                const auto high = ParseHandle(hex.substr(i, 1));
                const auto low = ParseHandle(hex.substr(i + 1, 1));
                if (!high || !low)
                    return fail("des octets en hexadécimal");
                binary.push_back(static_cast<char>(*high * 16 + *low));
            }
            continue;
        }
        if (kind == Kind::Real) {
            const auto v = ParseReal(t.value);
            if (!v)
                return fail("un nombre réel");
            Store(binary, *v);
            continue;
        }
        // Byte, Int16, Int32 and Int64 all take an integer, parsed once here.
        const auto v = ParseInt(t.value);
        if (kind == Kind::Byte) {
            if (!v || *v < 0 || *v > 255)
                return fail("un octet");
            binary.push_back(static_cast<char>(*v));
        } else if (kind == Kind::Int16) {
            // Both signed and unsigned spellings are accepted and wrapped through uint16_t. So
            // 65535 is stored as FF FF and reads back as -1.
            if (!v || *v < -32768 || *v > 65535)
                return fail("un entier de 16 bits");
            Store(binary, static_cast<std::int16_t>(static_cast<std::uint16_t>(*v)));
        } else if (kind == Kind::Int32) {
            // The same holds for 32 bits: 4294967295 is stored as FF FF FF FF and reads back as
            // -1.
            if (!v || *v < -2147483648LL || *v > 4294967295LL)
                return fail("un entier de 32 bits");
            Store(binary, static_cast<std::int32_t>(static_cast<std::uint32_t>(*v)));
        } else {
            if (!v)
                return fail("un entier de 64 bits");
            Store(binary, static_cast<std::int64_t>(*v));
        }
    }
    // The loop ends either at the end of the text or on a reader error, and only failed() tells
    // the two apart.
    if (reader.failed()) {
        error = {reader.errorLine(), reader.expected()};
        return false;
    }
    return true;
}

} // namespace vel::dxf
