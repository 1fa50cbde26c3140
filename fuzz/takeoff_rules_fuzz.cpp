// Fuzz target of the take-off rules reader: any text is read or refused with a message
// naming a line of it; what is read holds rules that can be applied (each with a name and
// a layer or block pattern, its texts' wildcard numbers within its patterns), and the
// patterns match any subject without fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "takeoff_rules.hpp"

namespace {

[[noreturn]] void Fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace network::takeoff;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Rules rules;
    std::string error;
    if (!ParseRules(text, "fuzz.regles", rules, error)) {
        if (error.find(", ligne ") == std::string::npos || !rules.rules.empty())
            Fault("refus sans ligne, ou règles rendues malgré le refus");
        return 0;
    }
    if (rules.rules.empty())
        Fault("fichier lu sans règle");
    const std::string subject = text.substr(0, text.find('\n'));
    for (const Rule& rule : rules.rules) {
        if (rule.name.empty() || (!rule.layer && !rule.block))
            Fault("règle sans nom ou sans motif");
        const int wildcards = (rule.layer ? rule.layer->wildcards() : 0) + (rule.block ? rule.block->wildcards() : 0);
        for (const Template* t : {&rule.networkName, &rule.project, &rule.model, &rule.material})
            for (const TemplatePart& part : t->parts)
                if (part.kind == TemplatePart::Kind::Capture && (part.capture < 1 || part.capture > wildcards))
                    Fault("joker hors des motifs");
        for (const auto* pattern : {&rule.layer, &rule.block, &rule.textLayer}) {
            if (!*pattern)
                continue;
            std::vector<std::string> captures;
            if ((*pattern)->Match(subject, &captures) && static_cast<int>(captures.size()) != (*pattern)->wildcards())
                Fault("autant de textes couverts que de jokers attendus");
        }
    }
    return 0;
}
