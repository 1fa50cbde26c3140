// The metre module's contract, as the family calls it: its service name and file, and
// the six functions it exports under the service (strings by value, tables and lists by
// pointer, 0 for success). A caller finds a function by name and calls it through its
// type; the module declares its definitions through the same types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "velhost/module.h"
#include "zodevi/article.h"
#include "zodevi/assoc_line.h"

inline constexpr const char* kVelMetreServicesName = "VelantoMetreServices r17.2";
inline constexpr const char* kVelMetreServicesModule = "VelMetre15.arx";

// Fills the table with the schedule file's articles, in file order; the caller owns them.
using VtMetre_RemplitTableauFn = std::int32_t(std::string file, std::vector<CZodEVIArticle*>* table, std::int32_t flag);
// Writes the table's articles to the schedule file.
using VtMetre_ExporterXmlFn = std::int32_t(std::string file, std::vector<CZodEVIArticle*>* table, std::int32_t flag);
// Opens the editor on the file (on the article of that tree path, or everywhere) and
// answers the changed articles with their change kinds; the caller owns the articles.
using VtMetre_EditerBordereauFn = std::int32_t(std::string file, std::vector<CZodEVIArticle*>* records,
                                               std::vector<std::uint32_t>* actions, std::string treePath);
// The names of the estimates already made.
using VtMetre_ListeDesMetresFn = std::int32_t(std::vector<std::string>* names, std::int32_t* out);
// Builds the estimate of that name from the lines; the lines stay the caller's.
using VtMetre_AfficherAssocFn = std::int32_t(std::string name, std::vector<CZodEVIAssocLine*>* lines, std::int32_t show,
                                             std::int32_t mode);
// The currency symbol of the prices.
using VtMetre_SymbMonetaireFn = std::int32_t(std::string* symbol);
// What the caller knows that the estimate of that name must tell its reader (a network the
// schedule has no group for, whose quantities no line counts): French sentences, put on
// the estimate's list of points to check by the next VtMetre_AfficherAssoc of that name.
// Optional: a metre module without it answers as missing, and nothing is told.
using VtMetre_NotesDevisFn = std::int32_t(std::string name, std::vector<std::string>* notes);

// The files VtMetre_AfficherAssoc writes for an estimate of that name, beside the file of
// the drawing it is made for (in the current folder for a drawing never saved, or in
// "." when even that is gone): the client workbook (what is sent), the control workbook
// (what the estimator checks), then the CSV.
inline std::filesystem::path VelMetreEstimateFolder(const std::string& drawingFile)
{
    std::filesystem::path folder = std::filesystem::path(drawingFile).parent_path();
    if (!folder.empty())
        return folder;
    std::error_code error;
    folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : folder;
}
inline std::filesystem::path VelMetreEstimateWorkbook(const std::string& drawingFile, const std::string& name)
{
    return VelMetreEstimateFolder(drawingFile) / (name + ".xlsx");
}
inline std::filesystem::path VelMetreEstimateControl(const std::string& drawingFile, const std::string& name)
{
    return VelMetreEstimateFolder(drawingFile) / (name + " - contrôle.xlsx");
}
inline std::filesystem::path VelMetreEstimateCsv(const std::string& drawingFile, const std::string& name)
{
    return VelMetreEstimateFolder(drawingFile) / (name + ".csv");
}
// Every file of an estimate, for a caller that looks for a free name.
inline std::vector<std::filesystem::path> VelMetreEstimateFiles(const std::string& drawingFile, const std::string& name)
{
    return {VelMetreEstimateWorkbook(drawingFile, name), VelMetreEstimateControl(drawingFile, name),
            VelMetreEstimateCsv(drawingFile, name)};
}

// Change kinds VtMetre_EditerBordereau answers.
enum : std::uint32_t { kEditDeleted = 1, kEditModified = 2, kEditAdded = 3 };

// The exported functions, for the module that defines them.
extern "C" VEL_EXPORT VtMetre_RemplitTableauFn VtMetre_RemplitTableau;
extern "C" VEL_EXPORT VtMetre_ExporterXmlFn VtMetre_ExporterXml;
extern "C" VEL_EXPORT VtMetre_EditerBordereauFn VtMetre_EditerBordereau;
extern "C" VEL_EXPORT VtMetre_ListeDesMetresFn VtMetre_ListeDesMetres;
extern "C" VEL_EXPORT VtMetre_AfficherAssocFn VtMetre_AfficherAssoc;
extern "C" VEL_EXPORT VtMetre_SymbMonetaireFn VtMetre_SymbMonetaire;
extern "C" VEL_EXPORT VtMetre_NotesDevisFn VtMetre_NotesDevis;
