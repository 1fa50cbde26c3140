// The modules' parts of a plan: decorators filed by name with the module that added
// them, run in that order on behalf of their module, and removed with it.
#include <exception>
#include <string>
#include <vector>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/plan.h"

namespace {

struct Decorator {
    std::string name;
    VelPlanDecorator function = nullptr;
    void* owner = nullptr;
};

std::vector<Decorator>& Decorators()
{
    static std::vector<Decorator> decorators;
    return decorators;
}

} // namespace

bool velAddPlanDecorator(const char* name, VelPlanDecorator decorator)
{
    if (name == nullptr || *name == '\0' || decorator == nullptr)
        return false;
    for (const Decorator& d : Decorators())
        if (d.name == name)
            return false;
    Decorators().push_back({name, decorator, velCurrentApp()});
    return true;
}

bool velRemovePlanDecorator(const char* name)
{
    std::vector<Decorator>& all = Decorators();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (name != nullptr && it->name == name) {
            all.erase(it);
            return true;
        }
    return false;
}

std::size_t velRemovePlanDecoratorsOf(void* appId)
{
    std::vector<Decorator>& all = Decorators();
    const std::size_t before = all.size();
    std::erase_if(all, [appId](const Decorator& d) { return d.owner == appId; });
    return before - all.size();
}

void velRunPlanDecorators(AcDbDatabase& database, VelPlanOverlay& overlay)
{
    // A copy: a decorator may add or remove one while it runs.
    const std::vector<Decorator> all = Decorators();
    for (const Decorator& d : all) {
        if (d.owner != nullptr && !velIsLoadedApp(d.owner))
            continue;
        VelAppScope scope(d.owner);
        try {
            d.function(database, overlay);
        } catch (const std::exception& e) {
            overlay.notes.push_back(FormatString("La partie « %s » du plan a échoué (%s) ; le plan est fait sans elle.",
                                                 d.name.c_str(), e.what()));
        } catch (...) {
            overlay.notes.push_back(
                FormatString("La partie « %s » du plan a échoué ; le plan est fait sans elle.", d.name.c_str()));
        }
    }
}
