// Finding the sibling modules: a service already registered is used as it is; otherwise
// the module file is searched on the host's support path, loaded, and checked.
#include "module/siblings.hpp"

#include "text/text.hpp"
#include "velhost/editor.h"
#include "velsiblings/module_search.h"

namespace zodevi {

namespace {

// "x.arx" and "A.ARX" already carry the extension; ".arx" alone does not.
bool HasArxExtension(const std::string& name)
{
    // A name of four characters or fewer cannot carry a name before ".arx", so ".arx" alone still
    // gets the extension added.
    if (CharCount(name) <= 4)
        return false;
    return EqualsNoCase(name.substr(name.size() - 4), ".arx");
}

AcRxDictionary* ServiceDictionary()
{
    // The host's registry keeps registered services under its "ServiceDictionary" entry, where
    // GetServiceObject reads the object by name.
    return static_cast<AcRxDictionary*>(acrxSysRegistry()->at("ServiceDictionary"));
}

} // namespace

void* GetServiceSymbol(const char* moduleFile, const char* serviceName, const char* symbolName)
{
    // A missing service or symbol name answers null before any loading is tried.
    if (symbolName == nullptr || *symbolName == '\0' || serviceName == nullptr || *serviceName == '\0')
        return nullptr;
    // A service that is already registered is used as it stands. Only otherwise is the module file
    // loaded, with ".arx" appended when absent: "Tools" becomes "Tools.arx".
    if (!acrxServiceIsRegistered(serviceName)) {
        if (moduleFile == nullptr || *moduleFile == '\0')
            return nullptr;
        const std::string file = moduleFile + std::string(HasArxExtension(moduleFile) ? "" : ".arx");
        // A module that does not come leaves the symbol unknown, once the user knows why.
        const VelServiceModule module = velLoadServiceModule(serviceName, VelModuleCandidates(file));
        // Only a module that was found but not loaded prints its reason; other outcomes stay
        // silent, and the symbol lookup below still runs.
        if (module.status == VelServiceModule::kNotLoaded)
            acutPrintf("%s\n", module.reason.c_str());
    }
    return acrxGetServiceSymbolAddr(serviceName, symbolName);
}

AcRxObject* GetServiceObject(const char* moduleFile, const char* serviceName)
{
    // Null names are taken as empty strings, so the loader always gets a string to work with.
    const std::string file = moduleFile ? moduleFile : "";
    const std::string service = serviceName ? serviceName : "";
    const VelServiceModule module = velLoadServiceModule(service.c_str(), VelModuleCandidates(file));
    // acrx_abort ends the host, so each failing status stops here and no case falls through. Only
    // a loaded service reaches the dictionary lookup.
    switch (module.status) {
    case VelServiceModule::kNotFound:
        acrx_abort("Impossible de trouver le module <%s>!!!", file.c_str());
    case VelServiceModule::kNotLoaded:
        acrx_abort("Impossible de charger le module <%s>!!!\n%s", module.path.c_str(), module.reason.c_str());
    case VelServiceModule::kNoService:
        acrx_abort("Pas de service <%s>\nenregistré par le module <%s>!!!", service.c_str(), module.path.c_str());
    default:
        break;
    }
    return ServiceDictionary()->at(service.c_str());
}

CVelMainServices* MainServices()
{
    // Each call goes through the loader again, and GetServiceObject ends the host if the main
    // services module cannot be had.
    return static_cast<CVelMainServices*>(GetServiceObject(kVelMainServicesModule, kVelMainServicesName));
}

namespace sibling {

std::int32_t Rsx_WriteXDataMetres()
{
    // Each network forwarder answers 1 without calling anything when the network module or its
    // exported function cannot be found.
    return CallNetwork(VEL_SYMBOL(Rsx_WriteXDataMetres));
}

std::int32_t Rsx_GetRsxFromType(std::string* networkName, std::vector<std::string>* projects)
{
    return CallNetwork(VEL_SYMBOL(Rsx_GetRsxFromType), networkName, projects);
}

std::int32_t Rsx_GetRsxNames(std::vector<std::string>* networks)
{
    return CallNetwork(VEL_SYMBOL(Rsx_GetRsxNames), networks);
}

std::int32_t VtMetre_ListeDesMetres(std::vector<std::string>* names, std::int32_t* out)
{
    // Each metre forwarder likewise answers 1 when the metre module or its function is missing.
    return CallMetre(VEL_SYMBOL(VtMetre_ListeDesMetres), names, out);
}

std::int32_t VtMetre_SymbMonetaire(std::string* symbol)
{
    return CallMetre(VEL_SYMBOL(VtMetre_SymbMonetaire), symbol);
}

std::int32_t VtMetre_NotesDevis(const std::string& name, std::vector<std::string>* notes)
{
    return CallMetre(VEL_SYMBOL(VtMetre_NotesDevis), name, notes);
}

std::int32_t VtMetre_AfficherAssoc(const std::string& name, std::vector<CZodEVIAssocLine*>* lines, std::int32_t show,
                                   std::int32_t mode)
{
    return CallMetre(VEL_SYMBOL(VtMetre_AfficherAssoc), name, lines, show, mode);
}

} // namespace sibling

std::int32_t CZodEVIMetreServices::FillTable(const std::string& file, std::vector<CZodEVIArticle*>& table)
{
    // The caller's vector is handed to the metre function by address, together with a fixed final
    // argument of 1.
    return CallMetre(VEL_SYMBOL(VtMetre_RemplitTableau), file, &table, 1);
}

std::int32_t CZodEVIMetreServices::ExportTable(const std::string& file, std::vector<CZodEVIArticle*>& table)
{
    return CallMetre(VEL_SYMBOL(VtMetre_ExporterXml), file, &table, 1);
}

std::int32_t CZodEVIMetreServices::EditSchedule(const std::string& file, const std::string& treePath,
                                                std::vector<CZodEVIArticle*>& records,
                                                std::vector<std::uint32_t>& actions)
{
    // The argument order differs from this method's: records and actions come first, by address,
    // and the tree path comes last.
    return CallMetre(VEL_SYMBOL(VtMetre_EditerBordereau), file, &records, &actions, treePath);
}

std::int32_t CZodEVIMetreServices::CurrencySymbol(std::string& symbol)
{
    // This goes through the sibling forwarder, so a missing metre module answers 1 and leaves
    // symbol as it was.
    return sibling::VtMetre_SymbMonetaire(&symbol);
}

} // namespace zodevi
