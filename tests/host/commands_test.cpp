// The command stack: registration rules, look-up by name, groups and running.
#include "velhost/commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "support/result.hpp"
#include "support/session.hpp"

namespace {

// Counts runs of Count. The run test resets it before calling, so earlier registrations cannot
// change what it reads.
int g_runs = 0;
void Count()
{
    ++g_runs;
}
// The message it throws must come out at the end of the failure description.
void Throw()
{
    throw std::runtime_error("disque plein");
}

class CommandStack : public ::testing::Test {
protected:
    // The command stack outlives each test, so both test groups are removed after every test. A
    // group already gone answers eKeyNotFound, which is ignored here.
    void TearDown() override
    {
        acedRegCmds()->removeGroup("VEL_T1");
        acedRegCmds()->removeGroup("VEL_T2");
    }
};

TEST_F(CommandStack, LookupByLocalGlobalAndUnderscore)
{
    AcEdCommandStack* stack = acedRegCmds();
    ASSERT_EQ(stack->addCommand("VEL_T1", "VelaZodEVICreate", "ZodEVICreate", 0, Count), Acad::eOk);
    ASSERT_EQ(stack->addCommand("VEL_T1", "Alpha", "Beta", 0, Count), Acad::eOk);
    ASSERT_EQ(stack->addCommand("VEL_T2", "Beta", "Gamma", 0, Count), Acad::eOk);
    struct Case {
        const char* typed;
        const char* globalFound; // null: not found
    };
    // Names match regardless of case. A leading underscore searches global names only, so
    // "_ZodEVICreate" finds nothing. Without it, local names are searched first: "beta" gives
    // Alpha, whose local name is Beta.
    const Case cases[] = {
        {"zodevicreate", "VelaZodEVICreate"},
        {"VELAZODEVICREATE", "VelaZodEVICreate"},
        {"_velazodevicreate", "VelaZodEVICreate"},
        {"_ZodEVICreate", nullptr},
        // A local name wins over another command's global name.
        {"beta", "Alpha"},
        {"_beta", "Beta"},
        {"gamma", "Beta"},
        {"", nullptr},
        {"_", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const AcEdCommand* cmd = stack->lookupCmd(c.typed);
        if (c.globalFound == nullptr) {
            EXPECT_EQ(cmd, nullptr);
            continue;
        }
        ASSERT_NE(cmd, nullptr);
        EXPECT_EQ(cmd->globalName, c.globalFound);
    }
}

TEST_F(CommandStack, RefusesDuplicatesAndBadNames)
{
    AcEdCommandStack* stack = acedRegCmds();
    ASSERT_EQ(stack->addCommand("VEL_T1", "Un", "One", 0, Count), Acad::eOk);
    // Group names and global names compare without case, so "UN" in "vel_t1" clashes with "Un".
    EXPECT_EQ(stack->addCommand("vel_t1", "UN", "Autre", 0, Count), Acad::eDuplicateKey);
    // Local names also clash within a group regardless of case.
    EXPECT_EQ(stack->addCommand("VEL_T1", "Deux", "one", 0, Count), Acad::eDuplicateKey);
    // The same names are accepted in a different group.
    EXPECT_EQ(stack->addCommand("VEL_T2", "Un", "One", 0, Count), Acad::eOk);
    // A space in a name, a null function and an empty group name are each refused.
    EXPECT_EQ(stack->addCommand("VEL_T1", "A B", "AB", 0, Count), Acad::eInvalidInput);
    EXPECT_EQ(stack->addCommand("VEL_T1", "C", "C", 0, nullptr), Acad::eInvalidInput);
    EXPECT_EQ(stack->addCommand("", "C", "C", 0, Count), Acad::eInvalidInput);
    EXPECT_EQ(stack->removeCmd("VEL_T1", "Un"), Acad::eOk);
    EXPECT_EQ(stack->removeCmd("VEL_T1", "Un"), Acad::eKeyNotFound);
    EXPECT_EQ(stack->removeGroup("VEL_T2"), Acad::eOk);
    EXPECT_EQ(stack->removeGroup("VEL_T2"), Acad::eKeyNotFound);
}

TEST_F(CommandStack, IteratorWalksGroupByGroup)
{
    AcEdCommandStack* stack = acedRegCmds();
    stack->addCommand("VEL_T1", "A1", "a1", 0, Count);
    stack->addCommand("VEL_T2", "B1", "b1", 0, Count);
    stack->addCommand("VEL_T1", "-A2", "-a2", 0, Count);
    std::vector<std::string> seen;
    std::unique_ptr<AcEdCommandIterator> it(stack->iterator());
    for (; !it->done(); it->next()) {
        const std::string group = it->commandGroup();
        // Other groups may be registered too, so only the test groups are recorded.
        if (group == "VEL_T1" || group == "VEL_T2")
            seen.push_back(group + ":" + it->command()->globalName + "/" + it->command()->localName);
    }
    // Commands come out group by group, in registration order within a group. A leading dash is
    // accepted in names.
    EXPECT_EQ(seen, (std::vector<std::string>{"VEL_T1:A1/a1", "VEL_T1:-A2/-a2", "VEL_T2:B1/b1"}));
}

TEST_F(CommandStack, RunReportsUnknownAndFailingCommands)
{
    ScriptedSession session;
    acedRegCmds()->addCommand("VEL_T1", "Compte", "Compte", 0, Count);
    acedRegCmds()->addCommand("VEL_T1", "Casse", "Casse", 0, Throw);
    g_runs = 0;
    EXPECT_TRUE(Succeeded(velRunCommand("compte")));
    EXPECT_EQ(g_runs, 1);
    const VelResult unknown = velRunCommand("Inconnue");
    EXPECT_EQ(unknown.status, VelStatus::kNotFound);
    // The description quotes the name as it was typed.
    EXPECT_EQ(unknown.description(), "Commande inconnue \"Inconnue\".");
    const VelResult failed = velRunCommand("Casse");
    EXPECT_EQ(failed.status, VelStatus::kFailed);
    // The exception's message follows the command's global name.
    EXPECT_EQ(failed.description(), "La commande Casse a échoué : disque plein");
}

} // namespace
