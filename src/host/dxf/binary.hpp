// Binary DXF: converted to the text form when read, and back when written, so that the
// layers above see one form only. Values keep their exact bits both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/dxf/tags.hpp"

namespace vel::dxf {

// How the bytes start: with the whole binary DXF sentinel, with its text but not the
// rest of it (a cut or damaged binary file, which no text reading can take), or otherwise.
enum class BinarySignature { kNone, kWhole, kCut };
BinarySignature BinarySignatureOf(std::string_view bytes);

// Binary DXF to text DXF ("\n" line ends). `wideCodes` tells 2-byte group codes (R13 and
// later) from 1-byte ones (R12). False with the number of the faulty group (1-based) and
// what was expected.
bool BinaryToText(std::string_view binary, std::string& text, bool& wideCodes, std::uint64_t& group,
                  std::string& expected);

// Text DXF back to binary. False with the line of the text that has no binary form.
bool TextToBinary(std::string_view text, bool wideCodes, std::string& binary, ParseError& error);

} // namespace vel::dxf
