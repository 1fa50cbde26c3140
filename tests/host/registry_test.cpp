// The registry kept in the profile's file.
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "velhost/profile.h"

namespace {

// Keeps the registry file in a temporary profile folder and restores the settings afterwards.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = velHostSettings();
        velHostSettings().profileDir = dir.File("profil");
    }
    void TearDown() override { velHostSettings() = saved; }
    TempDir dir;
    VelHostSettings saved;
};

TEST_F(Registry, ValuesRoundTripWithoutRegardToCase)
{
    // A newline, quotes, a tab and a backslash must survive being written to the file and read
    // back.
    const std::string awkward = "ligne 1\nligne \"2\"\t\\fin";
    ASSERT_TRUE(velRegSetValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "Bordereau", "/b.xml"));
    // Root, key and value names that differ only in case, and a key with a trailing backslash, all
    // reach the same key.
    ASSERT_TRUE(velRegSetValue("hkey_current_user", "software\\velanto\\vuzazore\\", "Texte", awkward));
    ASSERT_TRUE(velRegSetValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "", "défaut"));
    // BORDEREAU replaces the "/b.xml" written under Bordereau, which is read back as "/c.xml".
    ASSERT_TRUE(velRegSetValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "BORDEREAU", "/c.xml"));
    std::string out;
    EXPECT_TRUE(velRegQueryValue("Hkey_Current_User", "SOFTWARE\\VELANTO\\VUZAZORE", "bordereau", out, 8192));
    EXPECT_EQ(out, "/c.xml");
    EXPECT_TRUE(velRegQueryValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "Texte", out, 8192));
    EXPECT_EQ(out, awkward);
    EXPECT_TRUE(velRegQueryValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "", out, 8192));
    EXPECT_EQ(out, "défaut");
    // Roots are separate trees.
    EXPECT_FALSE(velRegQueryValue("HKEY_LOCAL_MACHINE", "Software\\Velanto\\VuzazORE", "Texte", out, 8192));
    // Only the exact key holds the value, not its parent key.
    EXPECT_FALSE(velRegQueryValue("HKEY_CURRENT_USER", "Software\\Velanto", "Texte", out, 8192));
    // A buffer size of 5 is too small for the 22-character text, so the query fails.
    EXPECT_FALSE(velRegQueryValue("HKEY_CURRENT_USER", "Software\\Velanto\\VuzazORE", "Texte", out, 5));
    // An empty key path and an unknown root are both refused.
    EXPECT_FALSE(velRegSetValue("HKEY_CURRENT_USER", "", "x", "y"));
    EXPECT_FALSE(velRegSetValue("HKEY_NOTHING", "a", "x", "y"));
}

TEST_F(Registry, MalformedFileIsNamedAndLeftAlone)
{
    struct Case {
        const char* content;
        int line;
        const char* expected;
    };
    // Each content is bad at the given line, counted from 1. The message names the file, that line
    // and what was expected.
    const Case cases[] = {
        {"[HKEY_USERS\\a]\n\"x\"=\"1\"\n\"y\"=2\n", 3, "=\"texte\" attendu après le nom de valeur"},
        {"\"x\"=\"1\"\n", 1, "une clé \"[...]\" est attendue avant la première valeur"},
        {"[HKEY_USERS\\a\n", 1, "\"]\" attendu à la fin de la clé"},
        {"[HKEY_USERS\\a]\nx=\"1\"\n", 2, "nom de valeur entre guillemets attendu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        dir.Write("profil/registre.reg", c.content);
        const VelResult read = velCheckRegistry();
        EXPECT_EQ(read.status, VelStatus::kMalformed);
        EXPECT_EQ(read.line, c.line);
        EXPECT_EQ(read.description(),
                  velRegistryFile() + ", ligne " + std::to_string(c.line) + " : " + c.expected + ".");
        // While the file is malformed, writes are refused and its content stays exactly as it was.
        EXPECT_FALSE(velRegSetValue("HKEY_USERS", "a", "z", "3"));
        EXPECT_EQ(dir.Read("profil/registre.reg"), c.content);
    }
}

} // namespace
