// The exported service functions: each applies one operation to the current schedule
// and turns its outcome into a status code. Null pointers and unusable numbers are
// refused with the failure code before anything changes.
#include "module/service_api.hpp"

#include <cmath>

#include "generation/earthwork_update.hpp"
#include "generation/network_update.hpp"
#include "generation/road_update.hpp"
#include "module/module_context.hpp"
#include "schedule/schedule_exchange.hpp"
#include "zodevi/api.h"

namespace zodevi {

namespace {

// The schedule the exported functions apply to: the loaded module's, or none before its
// start and after its unload (the functions then answer failure).
CZodEVIBdr* LoadedSchedule()
{
    CZodEVIContext* context = LoadedModule();
    return context != nullptr ? &context->bdr : nullptr;
}

bool KnownSelector(const std::int32_t* selector)
{
    return selector != nullptr && IsQuantitySelector(*selector);
}

std::int32_t Status(bool done)
{
    return done ? kZodEVIOk : kZodEVIFailed;
}

std::int32_t PriceStatus(bool found)
{
    return found ? kZodEVIOk : kZodEVINotFound;
}

// Applies a change to the current schedule and, when it changed something, keeps it to
// be made again if the file must be read anew before it is written.
template <class Change>
std::int32_t Apply(CZodEVIBdr& schedule, Change change)
{
    if (!change(schedule))
        return kZodEVIFailed;
    RecordPendingChange(schedule, [change](CZodEVIBdr& bdr) { change(bdr); });
    return kZodEVIOk;
}

// Values that cannot name a depth, thickness or price ("nan", "inf") are dropped rather
// than written into codes and texts.
CZodEVIRealArray FiniteValues(const CZodEVIRealArray& values)
{
    CZodEVIRealArray finite;
    for (double v : values)
        if (std::isfinite(v))
            finite.Add(v);
    return finite;
}

} // namespace

} // namespace zodevi

// The exported functions keep their C names outside the namespace.
using namespace zodevi;

extern "C" VEL_EXPORT std::int32_t ZodEVI_ReadBdr()
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    return schedule != nullptr ? Status(ReadScheduleFile(*schedule)) : kZodEVIFailed;
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_WriteBdr()
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    return schedule != nullptr ? Status(WriteScheduleFile(*schedule)) : kZodEVIFailed;
}

extern "C" VEL_EXPORT std::int32_t
ZodEVI_UpdateBdrRsx(const std::int32_t* networkIndex, const std::string* networkName, const CZodEVIStringList* models,
                    const CZodEVIStringList* pipeSupplies, const CZodEVIStringList* fittings,
                    const CZodEVIStringList* fittingSupplies, const CZodEVIStringList* ducts,
                    const CZodEVIStringList* materials, const CZodEVIRealArray* depthBounds)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || networkIndex == nullptr || networkName == nullptr || models == nullptr ||
        pipeSupplies == nullptr || fittings == nullptr || fittingSupplies == nullptr || ducts == nullptr ||
        materials == nullptr || depthBounds == nullptr)
        return kZodEVIFailed;
    // Only the low 16 bits choose the texts of the templates.
    const int index = static_cast<int>(static_cast<std::uint16_t>(*networkIndex));
    return Apply(*schedule, [index, name = *networkName, models = *models, pipeSupplies = *pipeSupplies,
                             fittings = *fittings, fittingSupplies = *fittingSupplies, ducts = *ducts,
                             materials = *materials, bounds = FiniteValues(*depthBounds)](CZodEVIBdr& bdr) {
        return UpdateNetwork(bdr, index, name, models, pipeSupplies, fittings, fittingSupplies, ducts, materials,
                             bounds);
    });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrTnePf(const CZodEVIRealArray* depthBounds)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || depthBounds == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule,
                 [bounds = FiniteValues(*depthBounds)](CZodEVIBdr& bdr) { return UpdateDepthClasses(bdr, bounds); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrPgn(const CZodEVIStringList* models)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || models == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule, [models = *models](CZodEVIBdr& bdr) { return UpdateCombDucts(bdr, models); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrMat(const CZodEVIStringList* volumeMaterials,
                                                       const CZodEVIStringList* surfaceMaterials,
                                                       const CZodEVIStringList* lengthMaterials)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || volumeMaterials == nullptr || surfaceMaterials == nullptr || lengthMaterials == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule, [volumes = *volumeMaterials, surfaces = *surfaceMaterials, lengths = *lengthMaterials](
                                CZodEVIBdr& bdr) { return UpdateMaterials(bdr, volumes, surfaces, lengths); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrEpDcp(const CZodEVIRealArray* thicknesses)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || thicknesses == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule,
                 [values = FiniteValues(*thicknesses)](CZodEVIBdr& bdr) { return UpdateStripping(bdr, values); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrEpVeg(const CZodEVIRealArray* thicknesses)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || thicknesses == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule,
                 [values = FiniteValues(*thicknesses)](CZodEVIBdr& bdr) { return UpdateVegetation(bdr, values); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_UpdateBdrEpRbt(const CZodEVIRealArray* classLimits)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || classLimits == nullptr)
        return kZodEVIFailed;
    return Apply(*schedule,
                 [limits = FiniteValues(*classLimits)](CZodEVIBdr& bdr) { return UpdatePlaning(bdr, limits); });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_GetBdrPrice(const std::int32_t* selector, const std::string* itemName,
                                                      double* price, std::string networkName)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (price != nullptr)
        *price = 0;
    if (schedule == nullptr || !KnownSelector(selector) || itemName == nullptr || price == nullptr)
        return kZodEVINotFound;
    return PriceStatus(GetPrice(*schedule, *selector, *itemName, *price, networkName));
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_GetBdrPriceRsx(const std::int32_t* selector, const std::string* itemName,
                                                         CZodEVIStringMap* prices)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    // Every answer leaves the map with this query's prices only.
    if (prices != nullptr)
        prices->clear();
    if (schedule == nullptr || !KnownSelector(selector) || itemName == nullptr || prices == nullptr)
        return kZodEVINotFound;
    return PriceStatus(GetPricesPerNetwork(*schedule, *selector, *itemName, *prices));
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_SetBdrPrice(const std::int32_t* selector, const std::string* itemName,
                                                      const double* price, std::string networkName)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    // A price that is not a number would be written into the file as "nan".
    if (schedule == nullptr || !KnownSelector(selector) || itemName == nullptr || price == nullptr ||
        !std::isfinite(*price))
        return kZodEVIFailed;
    return Apply(*schedule, [selector = *selector, item = *itemName, value = *price, networkName](CZodEVIBdr& bdr) {
        return SetPrice(bdr, selector, item, value, networkName);
    });
}

extern "C" VEL_EXPORT std::int32_t ZodEVI_ShowBdrPrice(const std::int32_t* selector, const std::string* itemName,
                                                       std::string networkName)
{
    CZodEVIBdr* const schedule = LoadedSchedule();
    if (schedule == nullptr || !KnownSelector(selector) || itemName == nullptr)
        return kZodEVIFailed;
    return Status(ShowPrice(*schedule, *selector, *itemName, networkName));
}
