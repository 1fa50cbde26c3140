// The check of an object's XData as its tags come: known codes, numbers that read, points
// of three tags, balanced braces.
#include "host/dxf/xdata_check.hpp"

#include <utility>

#include "text/text.hpp"

namespace vel::dxf {
namespace {

// Whether a value is a short plain decimal number, [-]digits[.digits] or [-].digits,
// which every reading of numbers reads whole: most values of XData are.
bool IsPlainDecimal(std::string_view value)
{
    // An empty value, or one longer than 24 characters, is left to the full parse in IsReal.
    // Traces: "-.5" has 1 digit and passes, "-" has 0 digits and fails, "1.2.3" fails at its
    // second point.
    if (value.empty() || value.size() > 24)
        return false;
    std::size_t i = value.front() == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

bool IsReal(std::string_view value)
{
    // The fast path runs first, and ParseReal only sees values it rejects.
    return IsPlainDecimal(value) || ParseReal(value).has_value();
}

bool IntInRange(std::string_view value, long long low, long long high)
{
    // Short plain integers, the usual case, without a conversion call.
    if (!value.empty() && value.size() <= 10) {
        std::size_t i = value.front() == '-' ? 1 : 0;
        long long v = 0;
        // A lone "-" is not plain and falls through to ParseInt. Trace: "-32768" gives v = 32768,
        // negated to -32768, which lies inside the 16-bit range.
        bool plain = i < value.size();
        for (; plain && i < value.size(); ++i) {
            plain = value[i] >= '0' && value[i] <= '9';
            v = v * 10 + (value[i] - '0');
        }
        if (plain)
            return (value.front() == '-' ? -v : v) >= low && (value.front() == '-' ? -v : v) <= high;
    }
    const auto v = ParseInt(value);
    return v && *v >= low && *v <= high;
}

bool IsHex(std::string_view value, bool evenLength)
{
    // Trailing blanks are trimmed before the length and digit checks. An empty value passes here,
    // which is why 1005 tests emptiness separately.
    value = TrimRight(value);
    if (evenLength && value.size() % 2 != 0)
        return false;
    for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

// Stores what was expected and returns false, so each case can return Fail(...) directly.
bool XDataChecker::Fail(std::string expected)
{
    expected_ = std::move(expected);
    return false;
}

bool XDataChecker::Feed(const Tag& t)
{
    // After a point's X tag, the next tag must carry the Y code, X + 10. For example, 1010
    // requires 1020.
    if (pendingAxis_ != 0) {
        if (t.code != pendingAxis_)
            return Fail(FormatString("le code %d (coordonnée Y du point)", pendingAxis_));
        if (!IsReal(t.value))
            return Fail("un nombre réel");
        // The Z code, Y + 10 (1020 → 1030), is allowed but not required as the next tag.
        optionalAxis_ = pendingAxis_ + 10;
        pendingAxis_ = 0;
        return true;
    }
    if (optionalAxis_ != 0 && t.code == optionalAxis_) {
        optionalAxis_ = 0;
        return IsReal(t.value) ? true : Fail("un nombre réel");
    }
    // Any tag other than the expected Z ends the chance of one.
    optionalAxis_ = 0;
    switch (t.code) {
    case 1001:
        // A new application name may only start once every brace of the previous one is closed.
        if (depth_ != 0)
            return Fail("« } » avant l'application suivante (code 1002)");
        return true;
    case 1000:
    case 1003:
        return true;
    case 1005:
        return IsHex(t.value, false) && !TrimRight(t.value).empty() ? true : Fail("un identifiant hexadécimal");
    case 1004:
        return IsHex(t.value, true) ? true : Fail("des octets en hexadécimal");
    case 1002: {
        const auto v = TrimRight(t.value);
        if (v == "{") {
            ++depth_;
            return true;
        }
        if (v == "}") {
            if (depth_ == 0)
                return Fail("« { » avant « } » (code 1002)");
            --depth_;
            return true;
        }
        return Fail("« { » ou « } » (code 1002)");
    }
    case 1010:
    case 1011:
    case 1012:
    case 1013:
        // The code of the Y tag to expect next, for example 1011 → 1021.
        pendingAxis_ = t.code + 10;
        return IsReal(t.value) ? true : Fail("un nombre réel");
    case 1040:
    case 1041:
    case 1042:
        return IsReal(t.value) ? true : Fail("un nombre réel");
    case 1070:
        return IntInRange(t.value, -32768, 32767) ? true : Fail("un entier de 16 bits");
    case 1071:
        // Accepts both the signed and the unsigned 32-bit range.
        return IntInRange(t.value, -2147483648LL, 4294967295LL) ? true : Fail("un entier de 32 bits");
    default:
        return Fail("un code de données étendues (1000 à 1071)");
    }
}

bool XDataChecker::Finish()
{
    // An object whose XData ends after a point's X tag, or with a brace still open, fails.
    if (pendingAxis_ != 0)
        return Fail(FormatString("le code %d (coordonnée Y du point)", pendingAxis_));
    if (depth_ != 0)
        return Fail("« } » fermant le groupe (code 1002)");
    // Leaves all three counters at zero, so the checker can take the next object.
    optionalAxis_ = 0;
    return true;
}

} // namespace vel::dxf
