// Euros in words: the numbers spelled by ICU's French rules, the currency words and their
// agreement composed around them.
#include "amount_words.hpp"

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace metre {

namespace {

// The formatter is costly to build and is used for every price of a schedule.
const icu::RuleBasedNumberFormat* Formatter()
{
    static const std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("fr"), status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RuleBasedNumberFormat>();
        // Euros and centimes are masculine: "un euro", "vingt-et-un centimes".
        made->setDefaultRuleSet(icu::UnicodeString(u"%spellout-cardinal-masculine"), status);
        return U_FAILURE(status) ? std::unique_ptr<icu::RuleBasedNumberFormat>() : std::move(made);
    }();
    return formatter.get();
}

template <class Number>
std::string Words(const icu::RuleBasedNumberFormat& formatter, Number number)
{
    icu::UnicodeString words;
    formatter.format(number, words);
    std::string out;
    words.toUTF8String(out);
    return out;
}

// "euros", or "d'euros" after a whole number of millions or milliards ("un million
// d'euros", but "un million cinq cents euros").
std::string EuroWord(std::int64_t euros)
{
    if (euros == 0 || euros == 1)
        return " euro";
    return euros % 1000000 == 0 ? " d'euros" : " euros";
}

std::string Capitalized(const std::string& text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    if (unicode.isEmpty())
        return text;
    const UChar32 first = unicode.char32At(0);
    unicode.replace(0, U16_LENGTH(first), icu::UnicodeString(static_cast<UChar32>(u_toupper(first))));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

std::optional<std::string> EurosInWords(double amount)
{
    // Beyond a thousand milliards the cents of a double are no longer exact.
    if (!std::isfinite(amount) || std::abs(amount) >= 1e12)
        return std::nullopt;
    const icu::RuleBasedNumberFormat* formatter = Formatter();
    if (formatter == nullptr)
        return std::nullopt;
    const double scaled = std::abs(amount) * 100;
    const auto cents = static_cast<std::int64_t>(std::llround(scaled));
    std::string text;
    if (std::abs(scaled - static_cast<double>(cents)) > 1e-6 * std::max(1.0, scaled)) {
        // A price finer than the cent is stated as it stands: "douze virgule trois quatre
        // cinq euros".
        text = Words(*formatter, std::abs(amount)) + " euros";
    } else {
        const std::int64_t euros = cents / 100, rest = cents % 100;
        text = Words(*formatter, euros) + EuroWord(euros);
        if (rest != 0)
            text += " et " + Words(*formatter, rest) + (rest == 1 ? " centime" : " centimes");
    }
    if (amount < 0)
        text = "moins " + text;
    return Capitalized(text);
}

} // namespace metre
