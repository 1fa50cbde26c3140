// The codes inside drawing texts: the %% specials of a TEXT (diameter, degree, plus or
// minus...) and the formatting of an MTEXT (paragraphs, heights, colours, fonts, stacked
// fractions), turned into plain runs of characters with their look.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::plan {

// A TEXT's characters with its %% codes resolved (%%c ⌀, %%d °, %%p ±, %%% %, %%nnn the
// character nnn); underline and overline toggles are dropped.
std::string TextSpecials(std::string_view text);

// A run of characters of one look within an MTEXT paragraph.
struct TextRun {
    std::string text;
    double height = 1; // times the text's height
    std::optional<std::uint32_t> rgb;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool overline = false;
    bool strike = false;
};

using TextParagraph = std::vector<TextRun>;

// The paragraphs of an MTEXT; `height` is the text's own, for heights given absolutely.
std::vector<TextParagraph> ParseMText(std::string_view content, double height);

} // namespace vel::plan
