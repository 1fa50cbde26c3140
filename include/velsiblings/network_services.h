// The network sizing module's contract, as the family calls it: its service name and
// file, the functions it exports under the service for the metre module, and what the
// metre module and its estimates make of their answers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velhost/module.h"

inline constexpr const char* kVelNetworkServicesName = "VelantoReseDimServices r17.2";
inline constexpr const char* kVelNetworkServicesModule = "VelReseDimVRD15.arx";

// Writes the networks' quantities into the drawing's project records: 0 written, 1 no
// drawing is open, 2 the drawing refused a change.
using Rsx_WriteXDataMetresFn = std::int32_t();
// The names of the projects of a network: 0 the list holds them, 1 none (or no drawing),
// 2 a null argument.
using Rsx_GetRsxFromTypeFn = std::int32_t(std::string* networkName, std::vector<std::string>* projects);

// The names of the drawing's networks, sorted: 0 the list holds them, 1 none (or no
// drawing), 2 a null argument. A module without it answers as missing: callers then name
// projects instead of networks.
using Rsx_GetRsxNamesFn = std::int32_t(std::vector<std::string>* networks);

// The exported functions, for the module that defines them.
extern "C" VEL_EXPORT Rsx_WriteXDataMetresFn Rsx_WriteXDataMetres;
extern "C" VEL_EXPORT Rsx_GetRsxFromTypeFn Rsx_GetRsxFromType;
extern "C" VEL_EXPORT Rsx_GetRsxNamesFn Rsx_GetRsxNames;

// A network whose projects have quantity records in the drawing but which no network group
// of the price schedule lists: an estimate cannot count its quantities.
struct VelUnlistedNetwork {
    std::string name;                  // "" for projects whose network nobody could name
    std::vector<std::string> projects; // in the order of `recorded`
};

// The unlisted networks, for whoever offers or totals quantities to say so: `recorded` are
// the network projects of the drawing's records, `scheduleNetworks` the network names of
// the schedule's groups; `projectsOf` answers the projects of a network as
// Rsx_GetRsxFromType does (0 when it could), `networkNames` the drawing's networks as
// Rsx_GetRsxNames does. Empty when every recorded project is reached from the schedule.
inline std::vector<VelUnlistedNetwork>
VelUnlistedNetworks(const std::vector<std::string>& recorded, const std::vector<std::string>& scheduleNetworks,
                    const std::function<std::int32_t(std::string&, std::vector<std::string>&)>& projectsOf,
                    const std::function<std::int32_t(std::vector<std::string>&)>& networkNames)
{
    const auto projects = [&](std::string network) {
        std::vector<std::string> found;
        if (!projectsOf || projectsOf(network, found) != 0)
            found.clear();
        return found;
    };
    // Thousands of projects: each one is looked up, not searched for in the lists.
    std::vector<std::vector<std::string>> reachedLists;
    std::size_t reachedCount = 0;
    for (const std::string& network : scheduleNetworks) {
        reachedLists.push_back(projects(network));
        reachedCount += reachedLists.back().size();
    }
    std::unordered_set<std::string_view> reached(reachedCount);
    for (const std::vector<std::string>& list : reachedLists)
        reached.insert(list.begin(), list.end());
    std::vector<std::string> left;
    std::unordered_set<std::string_view> leftNames;
    for (const std::string& project : recorded)
        if (reached.count(project) == 0 && leftNames.insert(project).second)
            left.push_back(project);
    std::vector<VelUnlistedNetwork> unlisted;
    std::vector<std::string> names;
    if (!left.empty() && networkNames && networkNames(names) == 0) {
        for (const std::string& name : names) {
            const std::vector<std::string> own = projects(name);
            const std::unordered_set<std::string_view> ownNames(own.begin(), own.end());
            VelUnlistedNetwork network{name, {}};
            std::erase_if(left, [&](const std::string& project) {
                const bool mine = ownNames.count(project) != 0;
                if (mine)
                    network.projects.push_back(project);
                return mine;
            });
            if (!network.projects.empty())
                unlisted.push_back(std::move(network));
            if (left.empty())
                break;
        }
    }
    if (!left.empty())
        unlisted.push_back({std::string(), std::move(left)});
    return unlisted;
}
