// Take-off rules: which entities of a drawing made by any CAD program are network
// elements, road or platform quantities, found by their layer and block names. A small
// French text file kept beside the drawing holds them, one block per rule:
//
//   ; comment
//   calques_geles = laisser            settings of the whole file, before the first rule
//   [Canalisations EU]                 a rule and its name
//   calque = EU_CANA_PVC*              layer pattern: * any run, ? one character, case ignored
//   nature = canalisation
//   reseau = EU
//   modele = PVC {1}                   {1}: what the first wildcard covered
//
// Texts may hold placeholders: {calque}, {bloc}, {1}..{9} (the wildcards of the layer
// pattern, then those of the block pattern), {att:TAG} (an attribute of the block
// reference) and {texte} (the nearest text). Depths are sums of numbers, z and attributes
// ("102.5 - z", "{att:TAMPON} - {att:RADIER}").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network::takeoff {

// What a rule takes: network elements (as the network XData kinds), then road and
// platform quantities.
enum class Nature {
    Pipe,          // canalisation: TUY
    Duct,          // fourreau: FRX
    PipeSupply,    // fourniture linéaire: TUY_FRNT
    Fitting,       // regard, accessoire: SBL
    FittingSupply, // fourniture ponctuelle: SBL_FRNT
    Surface,       // surface of a material (m²)
    Border,        // kerbs, gutters: length of a material (ml)
    Course,        // structure course: volume (m³) and mass (t) of a material from a thickness
    Stripping,     // topsoil stripping: surface and volume by thickness
    Vegetation,    // vegetation of slopes: surface and volume by thickness
    Cut,           // cut volume from a thickness
    Fill,          // fill volume from a thickness
    Sawing,        // sawing of existing pavement (ml)
};

bool IsNetworkNature(Nature nature);
bool IsLinearNature(Nature nature);  // network natures measured along their length
bool IsAreaNature(Nature nature);    // road natures measured by surface
const char* NatureName(Nature nature); // as the rules file writes it

// A name pattern with the wildcards * and ?, compared without regard to case.
class Pattern {
public:
    Pattern() = default;
    explicit Pattern(std::string_view text);
    const std::string& text() const { return text_; }
    int wildcards() const { return wildcards_; }
    // Whether the whole subject matches; the text each wildcard covered goes to
    // `captures` (appended, in pattern order), each * covering as little as it can.
    bool Match(std::string_view subject, std::vector<std::string>* captures = nullptr) const;

private:
    std::string text_;
    std::u32string folded_;
    int wildcards_ = 0;
};

// What a text of a rule is made of.
struct TemplatePart {
    enum class Kind { Literal, Layer, Block, Capture, Attribute, NearText };
    Kind kind = Kind::Literal;
    std::string text; // literal text, or the attribute's tag
    int capture = 0;  // 1-based
};

struct Template {
    std::vector<TemplatePart> parts;
    bool empty() const { return parts.empty(); }
    bool Uses(TemplatePart::Kind kind) const;
};

// A depth: a signed sum of numbers, z (the entity's elevation, in metres) and attributes.
struct Expression {
    struct Term {
        enum class Kind { Number, Z, Attribute };
        Kind kind = Kind::Number;
        double sign = 1;
        double number = 0;
        std::string attribute;
    };
    std::vector<Term> terms;
    bool UsesZ() const;
};

struct Rule {
    std::string name;
    int line = 0; // line of its heading in the file
    std::optional<Pattern> layer;
    std::optional<Pattern> block;
    Nature nature = Nature::Pipe;
    // Networks.
    int networkIndex = -1;
    Template networkName; // empty: the type's own name ("EU")
    Template model;
    std::optional<Expression> depth;
    std::optional<double> usefulLength;
    std::optional<double> trenchWidth;
    // Roads and platforms.
    int projectKind = 0; // velproj::kKindRoad or kKindPlatform
    Template material;
    std::optional<double> thickness; // metres
    std::optional<double> density;   // tonnes per m³
    // Both.
    Template project; // networks: empty means the network's name
    std::optional<Pattern> textLayer;
    double textDistance = 5.0; // metres
};

struct Rules {
    std::vector<Rule> rules;
    bool takeFrozen = false;         // entities of frozen layers are taken too
    std::vector<std::string> words;  // more words that make a layer look like a network's or a road's
};

// A word as the rules compare keys and keywords: case, accents, blanks, underscores and
// hyphens ignored ("Épaisseur" and "epaisseur" are one).
std::string NormalSpelling(std::string_view text);

// Default name of a network of a type (0-12).
const char* DefaultNetworkName(int index);

// A decimal number written with a point or a comma, whatever the locale (rules' values
// and block attributes); none when the text is no finite number.
std::optional<double> ReadDecimal(std::string_view text);

// Reads rules from their text; `name` stands for the file in messages. False with a
// French message naming the line and what to write there; `out` is then left alone.
bool ParseRules(std::string_view text, const std::string& name, Rules& out, std::string& error);
// Same, from a file.
bool ReadRulesFile(const std::string& path, Rules& out, std::string& error);

} // namespace network::takeoff
