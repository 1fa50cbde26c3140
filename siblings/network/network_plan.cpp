// The networks on the host's plans, read as the quantity records read them, so that the
// legend's lengths and counts are those that RsxMetres records and prints.
#include "network_plan.hpp"

#include <map>

#include "network_model.hpp"
#include "text/text.hpp"

namespace network {

namespace {

// Lineweights on the sheet: mains, then supplies, ducts and fittings.
constexpr double kMainWeight = 0.5;
constexpr double kOtherWeight = 0.35;

// Attribute tags that name a fitting.
constexpr const char* kNameTags[] = {"NOM", "NUMERO", "NUM", "REPERE", "NAME"};

// Metres with a decimal comma, as printed documents write them.
std::string Metres(double value)
{
    std::string text = FormatReal(value, 2);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text + " m";
}

// The name an attribute of the fitting's block reference gives it, if any.
std::string AttributeName(const VelEntity& entity)
{
    for (const auto& attribute : entity.children) {
        std::string tag, value;
        for (const VelDxfValue& v : attribute) {
            if (v.code == 2 && tag.empty())
                tag = TrimBlanks(v.text);
            if (v.code == 1 && value.empty())
                value = TrimBlanks(v.text);
        }
        for (const char* name : kNameTags)
            if (!value.empty() && EqualsNoCase(tag, name))
                return value;
    }
    return {};
}

// "EP-R1": the network, the first letter of the model, the rank of that letter's fittings.
std::string AutomaticName(const std::string& network, const std::string& model, std::map<std::string, int>& ranks)
{
    const std::u32string letters = DecodeUtf8(model);
    std::string letter = letters.empty() ? "X" : FoldCase(EncodeUtf8(letters.substr(0, 1)));
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z')
        letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
    const int rank = ++ranks[FoldCase(network) + "\n" + letter];
    return FormatString("%s-%s%d", network.c_str(), letter.c_str(), rank);
}

std::string Plural(std::size_t n, const char* one, const char* many)
{
    return FormatString("%zu %s", n, n > 1 ? many : one);
}

} // namespace

const NetworkLook& LookOfNetwork(int index)
{
    static const NetworkLook kLooks[] = {
        {"eaux pluviales", {0xA5, 0x68, 0x2A}, {4, 1.2}},
        {"eaux usées", {0x6B, 0x3A, 0x12}, {}},
        {"eau potable", {0x1F, 0x4F, 0xD8}, {}},
        {"gaz", {0xE0, 0xB0, 0x00}, {}},
        {"électricité", {0xD7, 0x19, 0x1C}, {}},
        {"électricité", {0xD7, 0x19, 0x1C}, {4, 1.2}},
        {"électricité", {0xD7, 0x19, 0x1C}, {6, 1.2, 1, 1.2}},
        {"électricité", {0xD7, 0x19, 0x1C}, {1.5, 1}},
        {"téléphone", {0x1A, 0x96, 0x41}, {}},
        {"télévision", {0x1A, 0x96, 0x41}, {4, 1.2}},
        {"éclairage public", {0xD7, 0x19, 0x1C}, {6, 1.2, 1, 1.2, 1, 1.2}},
        {"chauffage", {0x7B, 0x32, 0x94}, {}},
        {"autre réseau", {0x60, 0x60, 0x60}, {}},
    };
    return kLooks[index >= 0 && index <= 12 ? index : 12];
}

void DecoratePlan(AcDbDatabase& database, VelPlanOverlay& overlay)
{
    std::vector<VelEntity> entities;
    const NetworkDrawing drawing = NetworkDrawing::Read(database, &entities);
    std::map<AcDbHandle, const VelEntity*> byHandle;
    for (const VelEntity& entity : entities)
        byHandle[entity.handle] = &entity;
    std::map<std::string, int> ranks;
    for (const Network& network : drawing.networks) {
        const NetworkLook& look = LookOfNetwork(network.index);
        double pipes = 0;
        std::size_t fittings = 0;
        for (const Project& project : network.projects) {
            double projectPipes = 0;
            std::size_t projectFittings = 0;
            for (const Element& element : project.elements) {
                VelPlanEntityStyle style;
                style.handle = element.handle;
                style.color = look.color;
                style.dashes = look.dashes;
                style.lineweight = element.kind == ElementKind::Pipe ? kMainWeight : kOtherWeight;
                if (IsLinear(element.kind)) {
                    style.label = element.model + " - " + Metres(element.length3d);
                } else {
                    // A fitting is drawn whole: its symbol needs no dashes.
                    style.dashes.clear();
                    const auto found = byHandle.find(element.handle);
                    std::string name = found != byHandle.end() ? AttributeName(*found->second) : std::string();
                    style.label = name.empty() ? AutomaticName(network.name, element.model, ranks) : name;
                }
                overlay.entities.push_back(std::move(style));
                if (element.kind == ElementKind::Pipe)
                    projectPipes += element.length3d;
                if (element.kind == ElementKind::Fitting)
                    ++projectFittings;
            }
            // The same sentence as the records command, for the same figures.
            overlay.notes.push_back(FormatString("Réseau %s, projet « %s » : %s m de canalisations, %zu regard(s) ou "
                                                 "accessoire(s).",
                                                 network.name.c_str(), project.name.c_str(),
                                                 FormatReal(projectPipes, 2).c_str(), projectFittings));
            pipes += projectPipes;
            fittings += projectFittings;
        }
        VelPlanLegendRow row;
        row.color = look.color;
        row.dashes = look.dashes;
        row.text = network.name + " : " + look.what;
        row.detail =
            Metres(pipes) + " de canalisations, " + Plural(fittings, "regard ou accessoire", "regards ou accessoires");
        overlay.legend.push_back(std::move(row));
    }
    for (const std::string& warning : drawing.warnings)
        overlay.notes.push_back("Réseaux : " + warning);
}

} // namespace network
