// Reading a workbook back: every part of the archive through libzip (sizes and
// checksums), the structure of its XML through a scan of its tags.
#include "workbook_check.hpp"

#include "text/text.hpp"

#include <emmintrin.h>
#include <zip.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace metre {

namespace {

// Parts up to this size are parsed whole; larger ones (the sheets of a big estimate) are
// read through and their end checked, which finds a part cut short without building it.
constexpr zip_uint64_t kParsedWhole = 4 << 20;
constexpr std::size_t kTail = 256;

VelResult Broken(const std::string& shown, const std::string& why)
{
    return VelResult::Failed(
        VelStatus::kCannotWrite, shown, 0,
        FormatString("Classeur « %s » non enregistré : relu après écriture, %s ; rien n'est remplacé ; vérifiez la "
                     "place libre sur le disque, puis recommencez.",
                     shown.c_str(), why.c_str()));
}

// The name of the root element of an XML text: the first element after the declaration
// and the comments.
std::string_view RootName(std::string_view xml)
{
    std::size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        if (at + 1 < xml.size() && xml[at + 1] != '?' && xml[at + 1] != '!') {
            const std::size_t end = xml.find_first_of(" \t\r\n/>", at + 1);
            return end == std::string_view::npos ? std::string_view() : xml.substr(at + 1, end - at - 1);
        }
        ++at;
    }
    return {};
}

// The first quote, apostrophe or '>' from `p`, or `end`: 16 bytes at a time, since the
// tags of a sheet are most of its bytes.
const char* NextMark(const char* p, const char* end)
{
    const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''), greater = _mm_set1_epi8('>');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, apostrophe)),
                         _mm_cmpeq_epi8(bytes, greater)));
        if (found != 0)
            return p + __builtin_ctz(static_cast<unsigned>(found));
    }
    while (p < end && *p != '"' && *p != '\'' && *p != '>')
        ++p;
    return p;
}

} // namespace

// The checksums already prove the bytes are those the library wrote: what is left to find
// is a part it wrote cut short or garbled, which shows in its tags, without building a
// tree of it.
const char* XmlTagProblem(std::string_view xml)
{
    std::vector<std::string_view> open;
    bool rootSeen = false;
    const char* const end = xml.data() + xml.size();
    const char* at = xml.data();
    const auto skipPast = [&](std::string_view closing) {
        const std::string_view rest(at, static_cast<std::size_t>(end - at));
        const std::size_t found = rest.find(closing);
        if (found == std::string_view::npos)
            return false;
        at += found + closing.size();
        return true;
    };
    // Tags mostly follow one another or a short value: look at the next byte before
    // searching.
    const auto nextTag = [&] {
        return at < end && *at == '<'
                   ? at
                   : static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
    };
    while ((at = nextTag()) != nullptr) {
        const std::string_view rest(at, static_cast<std::size_t>(end - at));
        if (rest.size() > 1 && (rest[1] == '?' || rest[1] == '!')) {
            // Instructions, comments, character data and declarations: rare, skipped whole.
            if (rest.starts_with("<?")) {
                if (!skipPast("?>"))
                    return "instruction non terminée";
            } else if (rest.starts_with("<!--")) {
                if (!skipPast("-->"))
                    return "commentaire non terminé";
            } else if (rest.starts_with("<![CDATA[")) {
                if (open.empty() || !skipPast("]]>"))
                    return "section CDATA mal placée ou non terminée";
            } else if (rootSeen || !skipPast(">")) {
                return "déclaration mal placée ou non terminée";
            }
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        const char* name = at + (closing ? 2 : 1);
        const char* p = name;
        while (p < end && *p != '>' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        const std::string_view tag(name, static_cast<std::size_t>(p - name));
        if (tag.empty())
            return "balise sans nom";
        // The rest of the tag: attributes, whose quoted values may hold '>'.
        for (p = NextMark(p, end); p < end && *p != '>'; p = NextMark(p, end)) {
            const char quote = *p;
            for (++p; p < end && *p != quote; ++p) {
            }
            if (p < end)
                ++p; // past the closing quote
        }
        if (p == end)
            return "balise non terminée";
        const bool empty = !closing && p[-1] == '/';
        at = p + 1;
        if (closing) {
            if (open.empty() || open.back() != tag)
                return "balise fermante sans sa balise ouvrante";
            open.pop_back();
        } else {
            if (open.empty()) {
                if (rootSeen)
                    return "plusieurs éléments racines";
                rootSeen = true;
            }
            if (!empty)
                open.push_back(tag);
        }
    }
    if (!open.empty())
        return "élément non fermé";
    if (!rootSeen)
        return "aucun élément";
    return nullptr;
}

VelResult CheckWorkbook(const std::string& file, const std::string& shown)
{
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error),
                                                           &zip_discard);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const std::string why = FormatString("ce n'est pas une archive lisible (%s)", zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return Broken(shown, why);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0)
        return Broken(shown, "l'archive est vide");
    std::vector<char> buffer(64 << 10);
    std::string kept; // a whole part, its memory kept from part to part
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            return Broken(shown, FormatString("la partie n° %lld est illisible", static_cast<long long>(i + 1)));
        const std::string name = stat.name != nullptr ? stat.name : "";
        zip_file_t* part = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (part == nullptr)
            return Broken(shown, FormatString("la partie « %s » ne s'ouvre pas", name.c_str()));
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        const bool whole = xml && stat.size <= kParsedWhole;
        std::string head, tail; // of a part too large to be kept whole
        zip_uint64_t total = 0;
        zip_int64_t got = 0;
        if (whole) {
            // Read straight into the part's place; one byte more shows a part longer than
            // its size says.
            kept.resize(static_cast<std::size_t>(stat.size) + 1);
            while (total < kept.size() &&
                   (got = zip_fread(part, kept.data() + total, kept.size() - static_cast<std::size_t>(total))) > 0)
                total += static_cast<zip_uint64_t>(got);
            kept.resize(static_cast<std::size_t>(total));
        }
        while (!whole && (got = zip_fread(part, buffer.data(), buffer.size())) > 0) {
            total += static_cast<zip_uint64_t>(got);
            const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
            if (xml) {
                if (head.size() < 4096)
                    head.append(piece.substr(0, 4096 - head.size()));
                // The last bytes read, for the closing tag.
                if (piece.size() >= kTail) {
                    tail.assign(piece.substr(piece.size() - kTail));
                } else {
                    tail.append(piece);
                    if (tail.size() > kTail)
                        tail.erase(0, tail.size() - kTail);
                }
            }
        }
        // Closing checks the part's checksum once it has been read to its end.
        const bool closed = zip_fclose(part) == 0;
        if (got < 0 || !closed || total != stat.size)
            return Broken(shown, FormatString("la partie « %s » est incomplète ou altérée", name.c_str()));
        if (whole) {
            if (const char* problem = XmlTagProblem(kept))
                return Broken(shown,
                              FormatString("la partie « %s » n'est pas du XML valide (%s)", name.c_str(), problem));
        } else if (xml) {
            const std::string closing = "</" + std::string(RootName(head)) + ">";
            const std::size_t last = tail.find_last_not_of(" \t\r\n");
            if (closing.size() <= 3 || last == std::string::npos ||
                tail.compare(last + 1 - std::min(last + 1, closing.size()), closing.size(), closing) != 0)
                return Broken(shown, FormatString("la partie « %s » s'arrête avant sa fin", name.c_str()));
        }
    }
    return {};
}

} // namespace metre
