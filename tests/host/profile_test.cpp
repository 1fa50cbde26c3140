// Host settings and the file search along the support path.
#include "velhost/profile.h"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "velhost/editor.h"

namespace {

// Points the modules and profile folders into a temporary folder and makes its "travail" subfolder
// the working folder. TearDown restores the working folder and the settings, so later tests see
// neither.
class FindFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = velHostSettings();
        velHostSettings().modulesDir = dir.File("modules");
        velHostSettings().profileDir = dir.File("profil");
        cwd = std::filesystem::current_path();
        std::filesystem::create_directories(dir.path / "travail");
        std::filesystem::current_path(dir.path / "travail");
    }
    void TearDown() override
    {
        std::filesystem::current_path(cwd);
        velHostSettings() = saved;
    }
    TempDir dir;
    VelHostSettings saved;
    std::filesystem::path cwd;
};

TEST_F(FindFile, SearchesModulesThenProfileThenWorkingFolder)
{
    dir.Write("modules/Vel2000Srv.arx", "m");
    dir.Write("profil/Vel2000Srv.arx", "p");
    dir.Write("profil/params.ini", "p");
    dir.Write("travail/params.ini", "w");
    dir.Write("travail/seul.txt", "w");
    dir.Write("Programmes/VelMetre15.arx", "m");
    struct Case {
        const char* name;
        std::string expected; // empty: not found
    };
    // Vel2000Srv.arx is in both modules and profile, and params.ini is in both profile and the
    // working folder, so the folder searched first wins. seul.txt is found only in the working
    // folder.
    const Case cases[] = {
        {"Vel2000Srv.arx", dir.File("modules/Vel2000Srv.arx")},
        {"params.ini", dir.File("profil/params.ini")},
        {"seul.txt", dir.File("travail/seul.txt")},
        // Names written for Windows find the file too.
        {"..\\Programmes\\VelMetre15.arx", dir.File("Programmes/VelMetre15.arx")},
        {"absent.arx", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value that must survive a failed search, showing that the output is left
        // untouched.
        std::string found = "inchangé";
        const int status = acedFindFile(c.name, found);
        if (c.expected.empty()) {
            EXPECT_EQ(status, RTERROR);
            EXPECT_EQ(found, "inchangé");
        } else {
            EXPECT_EQ(status, RTNORM);
            EXPECT_EQ(found, c.expected);
        }
    }
}

// A profile reached through a link: ".." leaves the real folder, as the system reads it,
// whatever lies beside the link.
TEST_F(FindFile, DotDotAfterALinkedFolderLeavesTheRealOne)
{
    // The link "lien" points to reel/profil while dir/commun sits beside the link, so "../commun"
    // must resolve through the real folder to reel/commun.
    std::filesystem::create_directories(dir.path / "reel" / "profil");
    std::filesystem::create_directory_symlink(dir.path / "reel" / "profil", dir.path / "lien");
    velHostSettings().profileDir = dir.File("lien");
    // The other folders of the search reach no "commun".
    velHostSettings().modulesDir = dir.File("x/modules");
    std::filesystem::create_directories(dir.path / "x" / "travail");
    std::filesystem::current_path(dir.path / "x" / "travail");
    dir.Write("reel/commun/Prix.xml", "le bon");
    dir.Write("commun/Prix.xml", "un autre");
    dir.Write("reel/commun/casse.xml", "le bon");
    // Both separators work, and the upper-case name still finds casse.xml, so the match ignores
    // case.
    for (const char* name : {"../commun/Prix.xml", "..\\commun\\Prix.xml", "../COMMUN/CASSE.XML"}) {
        SCOPED_TRACE(name);
        std::string found;
        ASSERT_EQ(acedFindFile(name, found), RTNORM);
        EXPECT_EQ(ReadFile(found), "le bon") << found;
    }
}

TEST_F(FindFile, AbsoluteNamesAreTakenAsTheyAre)
{
    const std::string file = dir.Write("ailleurs/a.ini", "x");
    std::string found;
    EXPECT_EQ(acedFindFile(file.c_str(), found), RTNORM);
    EXPECT_EQ(found, file);
    // A folder's name is not a file and is not found.
    EXPECT_EQ(acedFindFile(dir.File("ailleurs").c_str(), found), RTERROR);
}

} // namespace
