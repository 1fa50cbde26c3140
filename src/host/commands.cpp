// Command stack: registration by group, look-up by local or global name without regard
// to case, and running a command on behalf of the module that registered it.
#include "velhost/commands.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/documents.h"

// The iterator keeps its own copy of the commands, passed in by value and moved into place, so
// adding or removing commands on the stack later leaves a walk already under way unchanged.
AcEdCommandIterator::AcEdCommandIterator(std::vector<AcEdCommand> snapshot) : commands_(std::move(snapshot)) {}

bool AcEdCommandIterator::done() const
{
    return pos_ >= commands_.size();
}

// Advances by at most one and never goes past the end, then reports whether a current command
// remains. With two commands, the first call moves to the second and returns true, the next call
// moves to the end and returns false, and any further call stays at the end and returns false
// again.
bool AcEdCommandIterator::next()
{
    if (pos_ < commands_.size())
        ++pos_;
    return !done();
}

// The pointer refers into the iterator's own vector, so it stays valid only as long as the
// iterator does.
const AcEdCommand* AcEdCommandIterator::command() const
{
    return done() ? nullptr : &commands_[pos_];
}

const char* AcEdCommandIterator::commandGroup() const
{
    // Past the end this returns an empty string rather than null, so callers may print the result
    // without checking it.
    return done() ? "" : commands_[pos_].groupName.c_str();
}

const char* AcEdCommandStack::className() const
{
    return "AcEdCommandStack";
}

namespace {

// The failure a command's dialog reported, while commands run (they may nest).
struct CommandFailure {
    // Counts the velRunCommand calls now under way, nested ones included; velFailCommand records a
    // message only while this is above zero.
    int depth = 0;
    // Holds the first failure reported by the command that is running at the innermost level, or
    // nothing if no failure has been reported.
    std::optional<std::string> message;
};

// A function-local static, so there is one failure record shared by every command run, created on
// first use.
CommandFailure& Failure()
{
    static CommandFailure failure;
    return failure;
}

// Rejects null, empty names and names that contain a space, tab, newline or carriage return; every
// other character is accepted.
bool ValidName(const char* name)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const char* p = name; *p; ++p)
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            return false;
    return true;
}

} // namespace

Acad::ErrorStatus AcEdCommandStack::addCommand(const char* groupName, const char* globalName, const char* localName,
                                               int flags, AcRxFunctionPtr function, void* uiContext, int functionCode,
                                               void* resourceHandle)
{
    (void)uiContext;
    if (!ValidName(groupName) || !ValidName(globalName) || !ValidName(localName) || function == nullptr)
        return Acad::eInvalidInput;
    // Duplicates are looked for only inside the same group, and case is ignored. With group "A"
    // holding global FOO and local FOO, adding group "a" with global BAR and local "foo" gives
    // eDuplicateKey, while adding the same names under group "B" succeeds.
    for (const AcEdCommand& c : commands_) {
        if (!EqualsNoCase(c.groupName, groupName))
            continue;
        if (EqualsNoCase(c.globalName, globalName) || EqualsNoCase(c.localName, localName))
            return Acad::eDuplicateKey;
    }
    AcEdCommand cmd;
    cmd.groupName = groupName;
    cmd.globalName = globalName;
    cmd.localName = localName;
    cmd.flags = flags;
    cmd.function = function;
    cmd.functionCode = functionCode;
    cmd.resourceHandle = resourceHandle;
    // The command records the application that is current at registration; velRunCommand makes
    // that application current again to run it, and groupsOf selects commands by this value.
    cmd.owner = velCurrentApp();
    // Keep the commands of a group together so that the iterator walks group by group.
    auto last = std::find_if(commands_.rbegin(), commands_.rend(),
                             [&](const AcEdCommand& c) { return EqualsNoCase(c.groupName, groupName); });
    // A new group goes at the end; otherwise the command goes right after the group's last member,
    // because last.base() points one past that member. For [A1, A2, B1], adding A3 finds A2 at
    // index 1 and inserts at index 2, giving [A1, A2, A3, B1].
    if (last == commands_.rend())
        commands_.push_back(std::move(cmd));
    else
        commands_.insert(last.base(), std::move(cmd));
    return Acad::eOk;
}

// Only the first match is erased; addCommand rejects a repeated global name within a group, so at
// most one command can match.
Acad::ErrorStatus AcEdCommandStack::removeCmd(const char* groupName, const char* globalName)
{
    if (groupName == nullptr || globalName == nullptr)
        return Acad::eInvalidInput;
    auto it = std::find_if(commands_.begin(), commands_.end(), [&](const AcEdCommand& c) {
        return EqualsNoCase(c.groupName, groupName) && EqualsNoCase(c.globalName, globalName);
    });
    if (it == commands_.end())
        return Acad::eKeyNotFound;
    commands_.erase(it);
    return Acad::eOk;
}

Acad::ErrorStatus AcEdCommandStack::removeGroup(const char* groupName)
{
    if (groupName == nullptr)
        return Acad::eInvalidInput;
    // Comparing the size before and after is the only way to tell whether any command was erased;
    // eKeyNotFound means the group had no commands.
    const auto before = commands_.size();
    std::erase_if(commands_, [&](const AcEdCommand& c) { return EqualsNoCase(c.groupName, groupName); });
    return commands_.size() == before ? Acad::eKeyNotFound : Acad::eOk;
}

AcEdCommandIterator* AcEdCommandStack::iterator() const
{
    // The iterator is allocated with new and nothing else keeps it, so the caller owns it and must
    // delete it.
    return new AcEdCommandIterator(commands_);
}

const AcEdCommand* AcEdCommandStack::lookupCmd(const char* name) const
{
    if (name == nullptr || *name == '\0')
        return nullptr;
    std::string_view n(name);
    // A leading underscore restricts the search to global names. "_line" compares "line" with each
    // globalName, so a local name "line" is not matched. A lone "_" leaves an empty name, which
    // matches nothing because addCommand never stores empty names.
    if (n.front() == '_') {
        n.remove_prefix(1);
        for (const AcEdCommand& c : commands_)
            if (EqualsNoCase(c.globalName, n))
                return &c;
        return nullptr;
    }
    // Without an underscore, local names are tried in every group before any global name is tried.
    // Within each pass the first command in stack order wins, so when two groups share a name, the
    // command of the group stored earlier is the one found.
    for (const AcEdCommand& c : commands_)
        if (EqualsNoCase(c.localName, n))
            return &c;
    for (const AcEdCommand& c : commands_)
        if (EqualsNoCase(c.globalName, n))
            return &c;
    return nullptr;
}

std::vector<std::string> AcEdCommandStack::groupsOf(void* owner) const
{
    std::vector<std::string> groups;
    for (const AcEdCommand& c : commands_) {
        if (c.owner != owner)
            continue;
        // Each group appears once, spelled as its first command spells it, in the order in which
        // the groups first appear on the stack.
        if (std::none_of(groups.begin(), groups.end(),
                         [&](const std::string& g) { return EqualsNoCase(g, c.groupName); }))
            groups.push_back(c.groupName);
    }
    return groups;
}

AcEdCommandStack* acedRegCmds()
{
    // The stack is fetched from the system registry under its key, and the static_cast takes for
    // granted that the entry there is a command stack.
    return static_cast<AcEdCommandStack*>(acrxSysRegistry()->at("ACAD_REGISTERED_COMMANDS"));
}

VelResult velRunCommand(const std::string& name)
{
    const AcEdCommand* found = acedRegCmds()->lookupCmd(name.c_str());
    if (found == nullptr)
        return VelResult::Failed(VelStatus::kNotFound, name, 0,
                                 FormatString("Commande inconnue \"%s\".", name.c_str()));
    // The command may remove itself (an unload from inside): work on a copy.
    const AcEdCommand cmd = *found;
    // The scope object is created before the document is locked and destroyed at return, after the
    // unlock.
    VelAppScope scope(cmd.owner);
    acDocManagerPtr()->lockForCommand(cmd.globalName.c_str());
    VelResult result;
    // Moving out of an optional leaves it holding a moved-from string, so the reset that follows
    // is needed; without it, the nested command would start with a stale message. The outer
    // command's message is put back at the end of the run.
    std::optional<std::string> outer = std::move(Failure().message);
    Failure().message.reset();
    ++Failure().depth;
    try {
        cmd.function();
    } catch (const std::exception& e) {
        result = VelResult::Failed(FormatString("La commande %s a échoué : %s", cmd.globalName.c_str(), e.what()));
    }
    --Failure().depth;
    // A thrown exception decides the result. A reported failure only turns a run that would
    // otherwise succeed into a failed one.
    if (Failure().message && result)
        result = VelResult::Failed(*Failure().message);
    Failure().message = std::move(outer);
    acDocManagerPtr()->unlockAfterCommand(cmd.globalName.c_str());
    return result;
}

void velFailCommand(const std::string& message)
{
    // Only the first report made during a command is kept; a report made while no command runs
    // (depth 0) is dropped.
    if (Failure().depth > 0 && !Failure().message)
        Failure().message = message;
}
