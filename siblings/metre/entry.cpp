// Entry point of the metre module and its six exported functions.
#include "velsiblings/metre_services.h"
#include "metre_services.hpp"
#include "operation_command.hpp"
#include "schedule_editor.hpp"

#include "velhost/rx.h"

namespace {

// The service object the host files under the module's service name.
class CVelMetreService : public AcRxService {
public:
    const char* className() const override { return "CVelMetreService"; }
};

// Registers the module's commands when the host starts the module; it always reports success.
bool Start()
{
    metre::AddMetreCommands();
    return true;
}

// The host creates the service object through make and calls start and stop around the module's
// life; stop removes the commands that Start added.
VelServiceModuleKit g_module(kVelMetreServicesName, {.make = []() -> AcRxService* { return new CVelMetreService(); },
                                                     .start = &Start,
                                                     .stop = &metre::RemoveMetreCommands});

} // namespace

// Every host message, whether load or unload, is passed on to g_module.
extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId)
{
    return g_module.OnMessage(message, appId);
}

// The trailing integer is ignored, and the result is FillArticles' own.
std::int32_t VtMetre_RemplitTableau(std::string file, std::vector<CZodEVIArticle*>* table, std::int32_t)
{
    return metre::FillArticles(file, table);
}

std::int32_t VtMetre_ExporterXml(std::string file, std::vector<CZodEVIArticle*>* table, std::int32_t)
{
    return metre::ExportArticles(file, table);
}

std::int32_t VtMetre_EditerBordereau(std::string file, std::vector<CZodEVIArticle*>* records,
                                     std::vector<std::uint32_t>* actions, std::string label)
{
    // The path is remembered before the editor runs, so it is kept even when the edit fails.
    metre::RememberSchedulePath(file);
    return metre::EditScheduleFile(file, label, records, actions);
}

std::int32_t VtMetre_ListeDesMetres(std::vector<std::string>* names, std::int32_t*)
{
    return metre::ListEstimates(names);
}

std::int32_t VtMetre_AfficherAssoc(std::string name, std::vector<CZodEVIAssocLine*>* lines, std::int32_t, std::int32_t)
{
    return metre::ShowEstimate(name, lines);
}

std::int32_t VtMetre_NotesDevis(std::string name, std::vector<std::string>* notes)
{
    return metre::KeepNotes(name, notes);
}

// Returns 2 when no string is given, and 0 after writing the symbol.
std::int32_t VtMetre_SymbMonetaire(std::string* symbol)
{
    if (symbol == nullptr)
        return 2;
    *symbol = metre::CurrencySymbol();
    return 0;
}
