// Amounts in French words, as a price schedule or an estimate states them beside the
// figures ("Quarante-huit euros et cinquante centimes").
#pragma once

#include <optional>
#include <string>

namespace metre {

// The amount in euros and centimes, rounded to the cent, with a capital first letter:
// "Zéro euro", "Un euro et cinquante centimes", "Deux cents euros", "Un million d'euros",
// "Moins douze euros". nullopt when the words cannot be made (an amount beyond what the
// estimate holds, or the number formatter unavailable).
std::optional<std::string> EurosInWords(double amount);

} // namespace metre
