// Estimates of a small drawing and of the example project, shared by the tests of the
// estimate, its CSV and its workbooks; and the shell helpers that read a workbook or a
// PDF as another program sees it.
#pragma once

#include "estimate.hpp"

#include "support/drawing.hpp"
#include "velhost/dbase.h"
#include "velhost/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A project record as the sibling modules write it: marker, name, then key/quantity pairs.
inline void AddProject(AcDbDatabase& db, const char* first, const char* second, const std::string& entry,
                       const std::string& name, std::vector<resbuf*> pairs)
{
    pairs.insert(pairs.begin(), {velRbString(kXdAsciiString, "PRJ_NOM"), velRbString(kXdAsciiString, name)});
    FileProjectRecord(db, first, second, entry, pairs);
}

inline resbuf* Key(const std::string& key)
{
    return velRbString(kXdAsciiString, key);
}

inline const std::string kPipePath = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau PVC 200";
inline const std::string kPavingPath = "Voirie\\\\Chaussée\\\\Surfacique\\\\TP-004 - Enrobé";
inline const std::string kTestsPath = "Divers\\\\Non Graphique\\\\DV-001 - Essais";

// A line of the quantities dialog, its projects given by name only.
inline CZodEVIAssocLine Line(const std::string& label, int lineKind, const std::string& quantityKey,
                             const std::string& projects, int projectKind, const std::string& treePath,
                             const std::string& unit, double unitPrice)
{
    return {.label = label,
            .lineKind = lineKind,
            .quantityKey = quantityKey,
            .projects = projects,
            .projectKind = projectKind,
            .treePath = treePath,
            .unit = unit,
            .unitPrice = unitPrice};
}

// A network, a road project and a platform; four lines over three articles, one of them
// for a project the drawing lacks.
class EstimateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<AcDbDatabase>();
        AddProject(*db, "VELANTO_RSX_VRD", "PROJECTS", "P1", "EU1",
                   {Key("\"RSX_TUY_LIN_3D_PVC 200\""), velRbReal(kXdReal, 123.456), Key("\"RSX_TUY_NB_Regard\""),
                    velRbShort(kXdInteger16, 12)});
        AddProject(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R1", "Route A",
                   {Key("\"PRJ_SFC_MAT_Enrobé\""), velRbString(kXdAsciiString, "250.5 m2")});
        AddProject(*db, "VELANTO_PFM_VRD", "PROJECTS", "F1", "Plateforme",
                   {Key("\"prj_sfc_mat_enrobé\""), velRbLong(kXdInteger32, 100)});
        lines = {Line("Tuyau PVC 200", 3, "\"RSX_TUY_LIN_3D_PVC 200\"", "EU1", 3, kPipePath, "ml", 45.5),
                 Line("Enrobé", 3, "\"PRJ_SFC_MAT_Enrobé\"", "Route A,Plateforme", 2, kPavingPath, "m²", 12.345),
                 Line("Essais", 5, "", "**Forfait", 0, kTestsPath, "", 1.005),
                 Line("Tuyau PVC 200 (EU2)", 3, "\"RSX_TUY_LIN_3D_PVC 200\"", "EU2", 3, kPipePath, "ml", 45.5)};
        for (const auto& [code, path, rate] :
             {std::tuple{"EU-001", kPipePath, 19.6}, std::tuple{"TP-004", kPavingPath, 19.6},
              std::tuple{"DV-001", kTestsPath, 5.5}}) {
            auto a = std::make_unique<CZodEVIArticle>();
            a->code = code;
            a->treePath = path;
            a->taxRate = rate;
            a->nature = path == kTestsPath ? 6 : 2;
            if (path == kPipePath)
                a->groupKey = "PRJ_RES(EU1)";
            schedule.push_back(std::move(a));
        }
    }
    std::vector<CZodEVIAssocLine*> Pointers()
    {
        std::vector<CZodEVIAssocLine*> out;
        for (CZodEVIAssocLine& line : lines)
            out.push_back(&line);
        return out;
    }
    metre::Estimate Build()
    {
        metre::Estimate estimate = metre::BuildEstimate("Devis", Pointers(), metre::ProjectTables::Read(*db), schedule);
        estimate.drawing = "plan.dxf";
        estimate.date = "06/12/2026";
        estimate.operation.operation = "Plan";
        return estimate;
    }
    std::unique_ptr<AcDbDatabase> db;
    std::vector<CZodEVIAssocLine> lines;
    metre::ArticleVector schedule;
};

using metre::ForEachLine;

// The example project's estimate as the create-estimate command makes it with every
// project and article checked, one line per project: the example drawing's road and
// platform records, network records for its two networks, the example schedule.
struct ExampleEstimate {
    std::unique_ptr<AcDbDatabase> db;
    metre::ArticleVector schedule;
    std::vector<CZodEVIAssocLine> lines;
    metre::Estimate Build(const std::string& name = "Devis");
};

inline ExampleEstimate MakeExampleEstimate()
{
    ExampleEstimate example;
    EXPECT_EQ(velOpenDrawing(VEL_EXAMPLES_DIR "/projet_vrd.dxf", example.db).description(), "");
    EXPECT_TRUE(metre::ReadScheduleFile(VEL_EXAMPLES_DIR "/VelaBordereau.xml", example.schedule));
    if (!example.db)
        return example;
    for (const char* network : {"EP", "EU"}) {
        std::vector<resbuf*> pairs;
        for (const auto& a : example.schedule)
            if (a->groupKey == std::string("PRJ_RES(") + network + ")" && a->nature != 6) {
                pairs.push_back(Key(a->quantityKey));
                pairs.push_back(velRbReal(kXdReal, 10 + a->number * 1.25));
            }
        AddProject(*example.db, "VELANTO_RSX_VRD", "PROJECTS", network, std::string(network) + " Les Tilleuls", pairs);
    }
    const metre::ProjectTables tables = metre::ProjectTables::Read(*example.db);
    const auto add = [&](const CZodEVIArticle& a, const std::string& project, int kind) {
        example.lines.push_back({.label = a.designation + " (" + project + ")",
                                 .lineKind = a.nature == 6 ? 5 : 3,
                                 .quantityKey = a.quantityKey,
                                 .assocText1 = EncodeLineProjects({{project, kind}}),
                                 .projects = project,
                                 .projectKind = kind,
                                 .articleNature = a.nature,
                                 .treePath = a.treePath,
                                 .unit = a.unit,
                                 .unitPrice = a.unitPrice});
        // As the dialog gives them: the article's tax rate and group.
        example.lines.back().assocReal1 = a.taxRate;
        example.lines.back().assocText2 = a.groupKey;
    };
    for (const auto& a : example.schedule) {
        if (a->groupKey.rfind("PRJ_RES(", 0) == 0) {
            const std::string network = a->groupKey.substr(8, a->groupKey.size() - 9);
            add(*a, a->nature == 6 ? network : network + " Les Tilleuls", 3);
        } else if (a->nature == 6) {
            add(*a, "**Voirie", 1);
        } else {
            for (const auto& [project, kind] : {std::pair{"Voie principale", 2}, std::pair{"Parking visiteurs", 1}})
                if (tables.Quantity(kind, project, a->quantityKey))
                    add(*a, project, kind);
        }
    }
    return example;
}

inline metre::Estimate ExampleEstimate::Build(const std::string& name)
{
    std::vector<CZodEVIAssocLine*> pointers;
    for (CZodEVIAssocLine& line : lines)
        pointers.push_back(&line);
    // The lines give what the metre module needs: no schedule file is read.
    metre::Estimate estimate = metre::BuildEstimate(name, pointers, metre::ProjectTables::Read(*db), {});
    estimate.drawing = "/chantiers/Les Tilleuls/projet_vrd.dxf";
    estimate.date = "06/12/2026";
    estimate.operation.operation = "Lotissement Les Tilleuls";
    estimate.operation.client = "Commune & syndicat";
    return estimate;
}

// Output of a shell command (standard error included).
inline std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}
