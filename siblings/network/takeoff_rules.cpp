// Reading take-off rules: a hand-written French text, so every refusal names its line,
// says what was found and what may stand there, and nothing of a faulty file is used.
#include "takeoff_rules.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "text/text.hpp"
#include "velsiblings/project_records.h"

namespace network::takeoff {

namespace {

struct NatureSpelling {
    const char* key; // normalised spelling accepted in the file
    Nature nature;
};

// The first spelling of each nature is the one messages use.
constexpr NatureSpelling kNatures[] = {
    {"canalisation", Nature::Pipe},
    {"cable", Nature::Pipe},
    {"fourreau", Nature::Duct},
    {"fourniturelineaire", Nature::PipeSupply},
    {"regard", Nature::Fitting},
    {"accessoire", Nature::Fitting},
    {"fournitureponctuelle", Nature::FittingSupply},
    {"surface", Nature::Surface},
    {"bordure", Nature::Border},
    {"couche", Nature::Course},
    {"decapage", Nature::Stripping},
    {"vegetalisation", Nature::Vegetation},
    {"deblai", Nature::Cut},
    {"remblai", Nature::Fill},
    {"sciage", Nature::Sawing},
};

// NatureName indexes this table by the Nature value, so its order must follow the enum's order. It
// also lists the natures in the refusal message.
constexpr const char* kNatureLabels[] = {
    "canalisation",  "fourreau", "fourniture linéaire", "regard",  "fourniture ponctuelle",
    "surface",       "bordure",  "couche",              "décapage", "végétalisation",
    "déblai",        "remblai",  "sciage",
};

struct NetworkType {
    const char* key;
    int index;
};

// Several spellings share one index; each index 0..12 is also accepted directly as a number.
constexpr NetworkType kNetworkTypes[] = {
    {"ep", 0},         {"eu", 1},          {"aep", 2},         {"gaz", 3},        {"bta", 4},
    {"btb", 5},        {"hta", 6},         {"htb", 7},         {"tel", 8},        {"telephone", 8},
    {"tv", 9},         {"television", 9},  {"video", 9},       {"ecl", 10},       {"eclairage", 10},
    {"chauf", 11},     {"chauffage", 11},  {"autre", 12},
};

// Default names by network index 0..12, the same index as kNetworkTypes.
constexpr const char* kDefaultNames[] = {"EP",  "EU", "AEP", "GAZ", "BTA", "BTB",      "HTA",
                                         "HTB", "TEL", "TV", "ECL", "CHAUFFAGE", "AUTRE"};

// Every key a rule may hold. A rule records each key it has met in PendingRule::seen.
enum class Key {
    Layer,
    Block,
    Nature,
    Network,
    NetworkName,
    Project,
    ProjectKind,
    Model,
    Material,
    Depth,
    UsefulLength,
    TrenchWidth,
    Thickness,
    Density,
    TextLayer,
    TextDistance,
};

// `normal` is compared with the Normal() form of what was typed, and `written` is the spelling
// messages show.
struct KeyName {
    const char* normal;
    const char* written;
    Key key;
};

constexpr KeyName kKeys[] = {
    {"calque", "calque", Key::Layer},
    {"bloc", "bloc", Key::Block},
    {"nature", "nature", Key::Nature},
    {"reseau", "reseau", Key::Network},
    {"nomreseau", "nom_reseau", Key::NetworkName},
    {"projet", "projet", Key::Project},
    {"typeprojet", "type_projet", Key::ProjectKind},
    {"modele", "modele", Key::Model},
    {"materiau", "materiau", Key::Material},
    {"profondeur", "profondeur", Key::Depth},
    {"longueurutile", "longueur_utile", Key::UsefulLength},
    {"largeurtranchee", "largeur_tranchee", Key::TrenchWidth},
    {"epaisseur", "epaisseur", Key::Thickness},
    {"densite", "densite", Key::Density},
    {"textecalque", "texte_calque", Key::TextLayer},
    {"textedistance", "texte_distance", Key::TextDistance},
};

// Maps a key to the spelling messages use; a key absent from kKeys gives an empty string.
const char* Written(Key key)
{
    for (const KeyName& k : kKeys)
        if (k.key == key)
            return k.written;
    return "";
}

// Letters without their accents, so that keys and keywords read however they are typed.
char32_t Plain(char32_t c)
{
    // Called after case folding, so only lower-case accented letters are listed. Anything else
    // passes through unchanged.
    switch (c) {
    case U'à': case U'â': case U'ä': return U'a';
    case U'é': case U'è': case U'ê': case U'ë': return U'e';
    case U'î': case U'ï': return U'i';
    case U'ô': case U'ö': return U'o';
    case U'ù': case U'û': case U'ü': return U'u';
    case U'ç': return U'c';
    case U'ÿ': return U'y';
    default: return c;
    }
}

// Key and keyword spelling: case, accents, blanks, underscores and hyphens ignored.
std::string Normal(std::string_view text)
{
    // Example: "Nom_Réseau" folds to "nom_réseau" and then becomes "nomreseau".
    std::u32string out;
    for (char32_t c : DecodeUtf8(FoldCase(text))) {
        if (c == U' ' || c == U'\t' || c == U'_' || c == U'-')
            continue;
        out += Plain(c);
    }
    return EncodeUtf8(out);
}

bool ValidUtf8(std::string_view text)
{
    // A line counts as UTF-8 only when decoding it and encoding it again gives back the same
    // bytes.
    return EncodeUtf8(DecodeUtf8(text)) == text;
}

// Case folding of one character, as the shared comparison folds it.
char32_t FoldChar(char32_t c)
{
    // ASCII is folded directly. Any other character goes through the shared FoldCase, and it is
    // kept unchanged when folding would give other than one character, so pattern and subject keep
    // one character per position.
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    const std::u32string folded = DecodeUtf8(FoldCase(EncodeUtf8(std::u32string(1, c))));
    return folded.size() == 1 ? folded[0] : c;
}

// Holds references to the rules name and to the caller's error string, so it must not outlive
// either. Fail always returns false, which lets callers write return Fail(...).
class Reader {
public:
    Reader(const std::string& name, std::string& error) : name_(name), error_(error) {}

    bool Fail(int line, const std::string& what)
    {
        error_ = FormatString("Règles de métré « %s », ligne %d : %s", name_.c_str(), line, what.c_str());
        return false;
    }

    bool ParseTemplate(int line, std::string_view text, Template& out)
    {
        out.parts.clear();
        std::string literal;
        // The accumulated literal becomes a part only when it is not empty.
        const auto flush = [&] {
            if (!literal.empty())
                out.parts.push_back({TemplatePart::Kind::Literal, literal, 0});
            literal.clear();
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '}')
                return Fail(line, "« } » sans « { » avant lui ; les textes à remplacer s'écrivent entre accolades, "
                                  "par exemple {calque}.");
            if (text[i] != '{') {
                literal += text[i];
                continue;
            }
            const std::size_t close = text.find('}', i + 1);
            const std::size_t reopen = text.find('{', i + 1);
            // Braces do not nest: a '{' needs its '}' before any other '{'.
            if (close == std::string_view::npos || (reopen != std::string_view::npos && reopen < close))
                return Fail(line, "« { » sans « } » après lui ; fermez l'accolade, par exemple {att:DIAMETRE}.");
            const std::string_view inside = text.substr(i + 1, close - i - 1);
            TemplatePart part;
            if (!Placeholder(line, inside, part))
                return false;
            flush();
            out.parts.push_back(std::move(part));
            // Jumping to the '}' lets the loop's ++i step past it. "PVC {1} mm" gives the literal
            // "PVC ", capture 1, then the literal " mm".
            i = close;
        }
        flush();
        return true;
    }

    bool Placeholder(int line, std::string_view inside, TemplatePart& part)
    {
        const std::string normal = Normal(inside);
        // The colon form needs an att or attribut head, with its spelling normalised. The tag
        // after the colon is trimmed but keeps its case. Any other head falls through to the
        // refusal.
        const std::size_t colon = inside.find(':');
        if (colon != std::string_view::npos) {
            const std::string head = Normal(inside.substr(0, colon));
            const std::string tag = TrimBlanks(inside.substr(colon + 1));
            if ((head == "att" || head == "attribut") && !tag.empty()) {
                part = {TemplatePart::Kind::Attribute, tag, 0};
                return true;
            }
        } else if (normal == "calque") {
            part = {TemplatePart::Kind::Layer, "", 0};
            return true;
        } else if (normal == "bloc") {
            part = {TemplatePart::Kind::Block, "", 0};
            return true;
        } else if (normal == "texte") {
            part = {TemplatePart::Kind::NearText, "", 0};
            return true;
        } else if (normal.size() == 1 && normal[0] >= '1' && normal[0] <= '9') {
            part = {TemplatePart::Kind::Capture, "", normal[0] - '0'};
            return true;
        }
        return Fail(line, FormatString("« {%s} » inconnu ; il faut {calque}, {bloc}, {1} à {9} (ce que couvre un "
                                       "joker), {att:ÉTIQUETTE} (un attribut du bloc) ou {texte} (le texte le plus "
                                       "proche).",
                                       std::string(inside).c_str()));
    }

    bool ParseExpression(int line, std::string_view text, Expression& out)
    {
        // The result is a signed sum of terms. An optional leading sign applies to the first term.
        out.terms.clear();
        std::size_t i = 0;
        double sign = 1;
        const auto skip = [&] {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
        };
        const auto bad = [&](const std::string& found) {
            return Fail(line, FormatString("profondeur « %s » illisible (%s) ; écrivez une somme de nombres en "
                                           "mètres, de z et d'attributs, par exemple « 1.20 », « 102.50 - z » ou "
                                           "« {att:TAMPON} - {att:RADIER} ».",
                                           std::string(text).c_str(), found.c_str()));
        };
        skip();
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
            sign = text[i] == '-' ? -1 : 1;
            ++i;
        }
        for (;;) {
            skip();
            if (i >= text.size())
                return bad("terme manquant");
            Expression::Term term;
            term.sign = sign;
            if (text[i] == '{') {
                const std::size_t close = text.find('}', i);
                if (close == std::string_view::npos)
                    return bad("« { » sans « } »");
                TemplatePart part;
                if (!Placeholder(line, text.substr(i + 1, close - i - 1), part))
                    return false;
                // Only attributes make sense inside an expression: {calque}, {texte} and captures
                // are refused.
                if (part.kind != TemplatePart::Kind::Attribute)
                    return bad("seuls les attributs {att:…} y ont un sens");
                term.kind = Expression::Term::Kind::Attribute;
                term.attribute = part.text;
                i = close + 1;
            } else {
                std::size_t end = i;
                // A word runs up to the next sign or brace, so "102.50 - z" splits into the terms
                // +102.5 and -z.
                while (end < text.size() && text[end] != '+' && text[end] != '-' && text[end] != '{')
                    ++end;
                const std::string word = TrimBlanks(text.substr(i, end - i));
                if (word == "z" || word == "Z") {
                    term.kind = Expression::Term::Kind::Z;
                } else if (const auto value = ReadDecimal(word)) {
                    term.number = *value;
                } else {
                    return bad("« " + word + " » n'est ni un nombre, ni z, ni un attribut");
                }
                i = end;
            }
            out.terms.push_back(std::move(term));
            skip();
            if (i >= text.size())
                return true;
            // Something other than a sign after a term, for example "{att:A} 3", is refused.
            if (text[i] != '+' && text[i] != '-')
                return bad("« + » ou « - » attendu entre deux termes");
            sign = text[i] == '-' ? -1 : 1;
            ++i;
        }
    }

    const std::string& name_;
    std::string& error_;
};

// The rule being read between its [name] header and the next header or the end of the text. `seen`
// records each key once, with its line, so a repeated key can be refused and messages can point at
// the key's own line.
struct PendingRule {
    Rule rule;
    std::vector<std::pair<Key, int>> seen; // key and its line
    bool Has(Key key) const
    {
        for (const auto& s : seen)
            if (s.first == key)
                return true;
        return false;
    }
    // A key that was never given points at the rule's header line.
    int LineOf(Key key) const
    {
        for (const auto& s : seen)
            if (s.first == key)
                return s.second;
        return rule.line;
    }
};

// The highest {n} the template uses, or 0 when it uses none.
int MaxCapture(const Template& t)
{
    int max = 0;
    for (const TemplatePart& part : t.parts)
        if (part.kind == TemplatePart::Kind::Capture)
            max = std::max(max, part.capture);
    return max;
}

} // namespace

std::string NormalSpelling(std::string_view text)
{
    return Normal(text);
}

bool IsNetworkNature(Nature nature)
{
    // Relies on the enum declaring the network natures first, up to FittingSupply.
    return nature <= Nature::FittingSupply;
}

bool IsLinearNature(Nature nature)
{
    return nature == Nature::Pipe || nature == Nature::Duct || nature == Nature::PipeSupply;
}

bool IsAreaNature(Nature nature)
{
    // Every nature outside the network ones except Border and Sawing measures a surface.
    return !IsNetworkNature(nature) && nature != Nature::Border && nature != Nature::Sawing;
}

const char* NatureName(Nature nature)
{
    return kNatureLabels[static_cast<int>(nature)];
}

const char* DefaultNetworkName(int index)
{
    // An index outside 0..12 gives an empty name.
    return index >= 0 && index <= 12 ? kDefaultNames[index] : "";
}

Pattern::Pattern(std::string_view text) : text_(text)
{
    // The pattern is folded one character at a time like subjects. Each * or ? counts as a
    // wildcard, which is the number of captures a match returns.
    for (char32_t c : DecodeUtf8(text)) {
        folded_ += FoldChar(c);
        if (c == U'*' || c == U'?')
            ++wildcards_;
    }
}

bool Pattern::Match(std::string_view subject, std::vector<std::string>* captures) const
{
    // The subject is folded the same way, so matching ignores case. The captures are cut from the
    // unfolded original.
    const std::u32string original = DecodeUtf8(subject);
    std::u32string folded;
    folded.reserve(original.size());
    for (char32_t c : original)
        folded += FoldChar(c);
    const std::size_t np = folded_.size(), ns = folded.size();
    // failed[p * (ns + 1) + s]: the pattern from p cannot match the subject from s.
    std::vector<char> failed((np + 1) * (ns + 1), 0);
    // One span per wildcard met, pushed on trying and popped on backtracking. On success it holds
    // exactly one span per wildcard, in pattern order.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const auto match = [&](auto&& self, std::size_t p, std::size_t s) -> bool {
        if (failed[p * (ns + 1) + s])
            return false;
        // The end of the pattern matches only the end of the subject.
        if (p == np) {
            if (s == ns)
                return true;
        } else if (folded_[p] == U'*') {
            // A '*' tries the shortest span first. "EU_*_*" on "EU_PVC_200_A" captures "PVC" then
            // "200_A".
            for (std::size_t k = s; k <= ns; ++k) {
                spans.emplace_back(s, k);
                if (self(self, p + 1, k))
                    return true;
                spans.pop_back();
            }
        } else if (s < ns && (folded_[p] == U'?' || folded_[p] == folded[s])) {
            if (folded_[p] == U'?')
                spans.emplace_back(s, s + 1);
            if (self(self, p + 1, s + 1))
                return true;
            if (folded_[p] == U'?')
                spans.pop_back();
        }
        failed[p * (ns + 1) + s] = 1;
        return false;
    };
    if (!match(match, 0, 0))
        return false;
    if (captures != nullptr)
        for (const auto& [from, to] : spans)
            captures->push_back(EncodeUtf8(original.substr(from, to - from)));
    return true;
}

bool Template::Uses(TemplatePart::Kind kind) const
{
    for (const TemplatePart& part : parts)
        if (part.kind == kind)
            return true;
    return false;
}

bool Expression::UsesZ() const
{
    for (const Term& term : terms)
        if (term.kind == Term::Kind::Z)
            return true;
    return false;
}

bool ParseRules(std::string_view text, const std::string& name, Rules& out, std::string& error)
{
    // Rules are built locally and moved into `out` only when the whole text reads, so `out` keeps
    // its content after any failure.
    Reader reader(name, error);
    Rules rules;
    std::optional<PendingRule> pending;

    // Checks the pending rule once its next header, or the end of the text, is reached, then
    // stores it. Nothing is stored when a check fails.
    const auto finish = [&]() -> bool {
        if (!pending)
            return true;
        PendingRule& p = *pending;
        Rule& r = p.rule;
        // A missing key is reported at the rule's header line. A needless key is reported at the
        // line where it was given.
        const auto missing = [&](Key key, const char* what) {
            return reader.Fail(r.line, FormatString("la règle « %s » n'a pas de « %s » : %s.", r.name.c_str(),
                                                    Written(key), what));
        };
        const auto needless = [&](Key key) {
            return reader.Fail(p.LineOf(key), FormatString("« %s » est sans objet pour une règle de nature « %s » ; "
                                                           "retirez la ligne.",
                                                           Written(key), NatureName(r.nature)));
        };
        // The nature is checked first, since every later check depends on it.
        if (!p.Has(Key::Nature))
            return missing(Key::Nature, "écrivez ce qu'elle prend (canalisation, fourreau, regard, surface, bordure, "
                                        "couche, décapage…)");
        if (!r.layer && !r.block)
            return reader.Fail(r.line, FormatString("la règle « %s » n'a ni « calque » ni « bloc » : donnez au moins "
                                                    "l'un des deux noms (jokers * et ? admis).",
                                                    r.name.c_str()));
        // Network natures refuse the road keys, and only linear natures may carry a useful length
        // or a trench width.
        if (IsNetworkNature(r.nature)) {
            for (Key key : {Key::ProjectKind, Key::Material, Key::Thickness, Key::Density})
                if (p.Has(key))
                    return needless(key);
            if (!IsLinearNature(r.nature))
                for (Key key : {Key::UsefulLength, Key::TrenchWidth})
                    if (p.Has(key))
                        return needless(key);
            // A negative index means no recognised network was given; the Network case sets the
            // index only on a match.
            if (r.networkIndex < 0)
                return missing(Key::Network, "le type du réseau (EP, EU, AEP, GAZ, BTA, BTB, HTA, HTB, TEL, TV, ECL, "
                                             "CHAUFFAGE, AUTRE ou un indice de 0 à 12)");
            if (r.model.empty())
                return missing(Key::Model, "le modèle, fixe ou pris du calque ou d'un attribut (modele = PVC {1})");
        } else {
            for (Key key : {Key::Network, Key::NetworkName, Key::Model, Key::Depth, Key::UsefulLength,
                            Key::TrenchWidth})
                if (p.Has(key))
                    return needless(key);
            // Material is needed for surfaces, borders and courses; thickness for courses,
            // stripping, vegetation, cut and fill; density is allowed only for courses.
            const bool withMaterial =
                r.nature == Nature::Surface || r.nature == Nature::Border || r.nature == Nature::Course;
            const bool withThickness = r.nature == Nature::Course || r.nature == Nature::Stripping ||
                                       r.nature == Nature::Vegetation || r.nature == Nature::Cut ||
                                       r.nature == Nature::Fill;
            if (!withMaterial && p.Has(Key::Material))
                return needless(Key::Material);
            if (!withThickness && p.Has(Key::Thickness))
                return needless(Key::Thickness);
            if (r.nature != Nature::Course && p.Has(Key::Density))
                return needless(Key::Density);
            if (r.project.empty())
                return missing(Key::Project, "le nom du projet de voirie ou de plate-forme qui compte ces quantités");
            if (withMaterial && r.material.empty())
                return missing(Key::Material, "le matériau (materiau = BBSG 0/10, ou pris du calque)");
            if (withThickness && !r.thickness)
                return missing(Key::Thickness, "l'épaisseur en mètres (epaisseur = 0.30)");
            // A road-side rule without type_projet counts as a road project.
            if (r.projectKind == 0)
                r.projectKind = velproj::kKindRoad;
        }
        const int wildcards = (r.layer ? r.layer->wildcards() : 0) + (r.block ? r.block->wildcards() : 0);
        // Only these four templates are checked against the number of wildcards.
        for (const Template* t : {&r.networkName, &r.project, &r.model, &r.material}) {
            const int max = MaxCapture(*t);
            if (max > wildcards)
                return reader.Fail(r.line, FormatString("la règle « %s » se sert de {%d} mais ses noms n'ont que %d "
                                                        "joker(s) (* ou ?).",
                                                        r.name.c_str(), max, wildcards));
        }
        // Only point natures (fittings and fitting supplies) may be selected by block.
        if (r.block && r.nature != Nature::Fitting && r.nature != Nature::FittingSupply)
            return reader.Fail(p.LineOf(Key::Block), FormatString("« bloc » ne va qu'aux regards et fournitures "
                                                                  "ponctuelles : une règle de nature « %s » se "
                                                                  "donne par son calque.",
                                                                  NatureName(r.nature)));
        rules.rules.push_back(std::move(r));
        pending.reset();
        return true;
    };

    std::vector<std::string_view> lines;
    // A leading UTF-8 byte order mark is removed before the text is split into lines.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        // The text is split on '\n' only. The piece after the last newline is kept even when
        // empty, so line numbers match an editor's.
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    int lineNumber = 0;
    for (std::string_view raw : lines) {
        ++lineNumber;
        // A trailing '\r' from CRLF line ends is removed here.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // The whole raw line is checked before trimming, so a bad byte anywhere on the line is
        // reported.
        if (!ValidUtf8(raw))
            return reader.Fail(lineNumber, "texte qui n'est pas de l'UTF-8 ; enregistrez le fichier en UTF-8.");
        const std::string line = TrimBlanks(raw);
        // Blank lines and lines whose first non-blank character is ';' or '#' are comments.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return reader.Fail(lineNumber, "« [ » sans « ] » à la fin de la ligne ; une règle commence par son "
                                               "nom entre crochets, [Canalisations EU].");
            const std::string ruleName = TrimBlanks(std::string_view(line).substr(1, line.size() - 2));
            if (ruleName.empty())
                return reader.Fail(lineNumber, "nom de règle vide ; écrivez-le entre les crochets.");
            // The previous rule is finished first. Its errors therefore come first, and its name
            // is already in rules.rules for the duplicate check.
            if (!finish())
                return false;
            // Rule names must differ even when case is ignored.
            for (const Rule& other : rules.rules)
                if (EqualsNoCase(other.name, ruleName))
                    return reader.Fail(lineNumber, FormatString("une règle s'appelle déjà « %s » (ligne %d) ; "
                                                                "donnez-lui un autre nom.",
                                                                other.name.c_str(), other.line));
            pending.emplace();
            pending->rule.name = ruleName;
            pending->rule.line = lineNumber;
            continue;
        }
        // The first '=' separates key from value, so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return reader.Fail(lineNumber, FormatString("« %s » n'est ni « clé = valeur », ni [nom de règle], ni un "
                                                        "commentaire (« ; » en tête de ligne).",
                                                        line.c_str()));
        const std::string keyText = TrimBlanks(std::string_view(line).substr(0, equals));
        const std::string value = TrimBlanks(std::string_view(line).substr(equals + 1));
        const std::string key = Normal(keyText);

        // Before the first rule only the global keys are allowed. A later calques_geles overrides
        // an earlier one, and mots lines add to one another.
        if (!pending) {
            if (key == "calquesgeles") {
                const std::string v = Normal(value);
                if (v == "prendre" || v == "oui")
                    rules.takeFrozen = true;
                else if (v == "laisser" || v == "non")
                    rules.takeFrozen = false;
                else
                    return reader.Fail(lineNumber, FormatString("calques_geles = « %s » : écrivez « prendre » ou "
                                                                "« laisser ».",
                                                                value.c_str()));
            } else if (key == "mots") {
                std::string word;
                // The appended space flushes the last word. "regard, Tampon;BOUCHE" gives
                // "regard", "tampon" and "bouche".
                for (char c : value + " ") {
                    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
                        if (!word.empty())
                            rules.words.push_back(Normal(word));
                        word.clear();
                    } else {
                        word += c;
                    }
                }
            } else {
                return reader.Fail(lineNumber, FormatString("« %s » avant la première règle : seuls « calques_geles » "
                                                            "et « mots » s'écrivent là ; une règle commence par son "
                                                            "nom entre crochets.",
                                                            keyText.c_str()));
            }
            continue;
        }

        // Keys match in their Normal() form, so "Nom Réseau" and "nom_reseau" both reach
        // NetworkName.
        const KeyName* known = nullptr;
        for (const KeyName& k : kKeys)
            if (key == k.normal)
                known = &k;
        if (known == nullptr) {
            std::vector<std::string> names;
            for (const KeyName& k : kKeys)
                names.push_back(k.written);
            return reader.Fail(lineNumber, FormatString("clé « %s » inconnue ; les clés d'une règle sont : %s.",
                                                        keyText.c_str(), JoinStrings(names, ", ").c_str()));
        }
        if (pending->Has(known->key))
            return reader.Fail(lineNumber, FormatString("« %s » est déjà donnée ligne %d pour cette règle.",
                                                        known->written, pending->LineOf(known->key)));
        if (value.empty())
            return reader.Fail(lineNumber, FormatString("« %s » sans valeur ; écrivez-la après « = ».", known->written));
        // The key is recorded before its value is parsed; a value that fails stops the whole
        // reading anyway.
        pending->seen.emplace_back(known->key, lineNumber);
        Rule& r = pending->rule;
        // Reads a positive decimal no greater than max into the field, or refuses the line,
        // stating the unit and the maximum.
        const auto number = [&](std::optional<double>& field, double max, const char* unit) {
            const auto v = ReadDecimal(value);
            if (!v || *v <= 0 || *v > max)
                return reader.Fail(lineNumber, FormatString("%s = « %s » : un nombre positif de %s est attendu "
                                                            "(au plus %s).",
                                                            known->written, value.c_str(), unit,
                                                            FormatRealShortest(max).c_str()));
            field = *v;
            return true;
        };
        bool ok = true;
        switch (known->key) {
        case Key::Layer:
            r.layer = Pattern(value);
            break;
        case Key::Block:
            r.block = Pattern(value);
            break;
        case Key::TextLayer:
            r.textLayer = Pattern(value);
            break;
        case Key::Nature: {
            const std::string v = Normal(value);
            bool found = false;
            // Every spelling is compared: "cable" selects Pipe just as "canalisation" does.
            for (const NatureSpelling& n : kNatures)
                if (v == n.key) {
                    r.nature = n.nature;
                    found = true;
                }
            if (!found) {
                std::vector<std::string> names(std::begin(kNatureLabels), std::end(kNatureLabels));
                ok = reader.Fail(lineNumber, FormatString("nature « %s » inconnue ; il faut : %s.", value.c_str(),
                                                          JoinStrings(names, ", ").c_str()));
            }
            break;
        }
        case Key::Network: {
            const std::string v = Normal(value);
            for (const NetworkType& t : kNetworkTypes)
                if (v == t.key)
                    r.networkIndex = t.index;
            // A plain index 0..12 is tried after the keywords: "10" selects the network with index
            // 10.
            if (const auto index = ParseInt(v); index && *index >= 0 && *index <= 12)
                r.networkIndex = static_cast<int>(*index);
            if (r.networkIndex < 0)
                ok = reader.Fail(lineNumber, FormatString("réseau « %s » inconnu ; il faut EP, EU, AEP, GAZ, BTA, "
                                                          "BTB, HTA, HTB, TEL, TV, ECL, CHAUFFAGE, AUTRE ou un indice "
                                                          "de 0 à 12.",
                                                          value.c_str()));
            break;
        }
        case Key::ProjectKind: {
            const std::string v = Normal(value);
            // The file accepts "plate-forme", which normalises to "plateforme", as well as
            // "platesformes".
            if (v == "voirie" || v == "route")
                r.projectKind = velproj::kKindRoad;
            else if (v == "plateforme" || v == "platesformes")
                r.projectKind = velproj::kKindPlatform;
            else
                ok = reader.Fail(lineNumber, FormatString("type_projet = « %s » : écrivez « voirie » ou "
                                                          "« plate-forme ».",
                                                          value.c_str()));
            break;
        }
        case Key::NetworkName:
            ok = reader.ParseTemplate(lineNumber, value, r.networkName);
            break;
        case Key::Project:
            ok = reader.ParseTemplate(lineNumber, value, r.project);
            break;
        case Key::Model:
            ok = reader.ParseTemplate(lineNumber, value, r.model);
            break;
        case Key::Material:
            ok = reader.ParseTemplate(lineNumber, value, r.material);
            break;
        case Key::Depth:
            // The depth is created before parsing, so the expression is parsed in place.
            r.depth.emplace();
            ok = reader.ParseExpression(lineNumber, value, *r.depth);
            break;
        case Key::UsefulLength:
            ok = number(r.usefulLength, 999, "mètres");
            break;
        case Key::TrenchWidth:
            ok = number(r.trenchWidth, 999, "mètres");
            break;
        case Key::Thickness:
            ok = number(r.thickness, 100, "mètres");
            break;
        case Key::Density:
            ok = number(r.density, 100, "tonnes par m³");
            break;
        // textDistance is not optional, so the number is read into a temporary and copied only on
        // success.
        case Key::TextDistance: {
            std::optional<double> distance;
            ok = number(distance, 10000, "mètres");
            if (ok)
                r.textDistance = *distance;
            break;
        }
        }
        if (!ok)
            return false;
    }
    // The last rule has no header after it and is finished here.
    if (!finish())
        return false;
    // With no rule at all, the message points at the last line of the text.
    if (rules.rules.empty())
        return reader.Fail(lineNumber, "aucune règle ; une règle commence par son nom entre crochets, suivi de ses "
                                       "lignes « clé = valeur » (voir l'exemple du README).");
    out = std::move(rules);
    return true;
}

bool ReadRulesFile(const std::string& path, Rules& out, std::string& error)
{
    // Binary mode leaves CR and the byte order mark for ParseRules to strip, so any file gives the
    // same lines.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = FormatString("Règles de métré « %s » illisibles : fichier absent ou non autorisé en lecture.",
                             path.c_str());
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // bad() separates a read error from the end of the file.
    if (file.bad()) {
        error = FormatString("Règles de métré « %s » illisibles : erreur de lecture du disque.", path.c_str());
        return false;
    }
    // The file path stands as the rules name in every message.
    return ParseRules(text.str(), path, out, error);
}

std::optional<double> ReadDecimal(std::string_view text)
{
    // A comma becomes a decimal point only when the text has no point, so "1,20" reads as 1.2.
    // Only the first comma is replaced.
    std::string copy = TrimBlanks(text);
    const auto comma = copy.find(',');
    if (comma != std::string::npos && copy.find('.') == std::string::npos)
        copy[comma] = '.';
    const auto value = ParseReal(copy);
    // Infinite or NaN readings count as unreadable.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace network::takeoff
