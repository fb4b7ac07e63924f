// quixctl cms: the operator's changes to a management server's object
// store (the SQLite file the server runs on, given with --db): servers and
// groups added, disabled, enabled and removed. The store must exist unless
// --create is given; a store made by a command that then fails is removed
// again. The running server sees each change at its next query.
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include <quixlibhelper/parseior.h>
#include <quixorb/corba.h>
#include <tarnlib/strconv.h>

#include <quixcms/storefile.h>

#include "commands.h"

namespace quixctl {

namespace {

using TarnLib301::SWCharString;

// alive is an int so the option check can bound it to 0 or 1; writeServer gets alive == 1. members
// and subgroups are read only by add-group.
struct Words {
    std::string db, name, kind, ior;
    int alive = 1;
    bool group = false;
    bool create = false;
    std::vector<std::string> members, subgroups;
};

std::u16string U(const std::string& s) { return SWCharString::FromUtf8(s); }

// An empty string and a string of only spaces, tabs or newlines both count as blank.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

/// Removes a store file made by a command that failed, with SQLite's files beside it.
void Discard(const std::filesystem::path& file) {
    // The -wal and -shm files go first, then the store itself. Errors land in `ignored`, so a file
    // that is not there is skipped.
    std::error_code ignored;
    for (const char* suffix : {"-wal", "-shm", ""})
        std::filesystem::remove(file.string() + suffix, ignored);
}

/// Runs `body` on the store named by --db (which must exist unless
/// --create), turning store failures into one line.
int WithStore(const std::string& command, const Words& w, const std::function<int(quixcms::StoreFile&)>& body) {
    // The path is made absolute once, so the existence tests and Discard all look at the same
    // file.
    if (w.db.empty()) return UsageError("cms " + command + ": --db wants a file");
    const std::filesystem::path file = std::filesystem::absolute(w.db);
    // made is true only when --create was given and the file was absent beforehand, so a store
    // that already existed is never removed.
    const bool made = w.create && !std::filesystem::exists(file);
    int code = kExitFailed;
    try {
        // The unique_ptr ends with the try block, so the store is closed before Discard removes
        // its files.
        auto store = std::make_unique<quixcms::StoreFile>(
            file, w.create ? quixcms::StoreFile::Open::CreateIfMissing : quixcms::StoreFile::Open::ExistingOnly);
        code = body(*store);
    } catch (const quixcms::StoreError& e) {
        // The --create hint is added only when the store is missing and --create was not given.
        const std::string hint = !w.create && !std::filesystem::exists(file) ? " (--create makes a new store)" : "";
        code = Fail("cms " + command + ": " + e.what() + hint);
    }
    if (made && code != kExitOk) Discard(file);
    return code;
}

/// The id of the server (or group, with --group) the words name.
std::optional<std::uint32_t> Target(const quixcms::StoreFile& store, const Words& w) {
    // --kind is ignored for groups; for servers it is passed as given, empty included.
    return w.group ? store.findGroup(U(w.name)) : store.findServer(U(w.name), U(w.kind));
}

int NotFound(const std::string& command, const Words& w) {
    // "no server named 'a' of kind 'report'" when a kind was given; the kind part is left out for
    // groups and when --kind is empty.
    return Fail("cms " + command + ": no " + (w.group ? "group" : "server") + " named '" + w.name + "'" +
                (w.kind.empty() || w.group ? "" : " of kind '" + w.kind + "'"));
}

/// A usage error for the first word that names nothing; nothing when all are usable.
std::optional<int> BlankWord(const std::string& command, const std::vector<std::pair<const char*, std::string>>& words) {
    // Words are checked in the caller's order, and the first blank one wins. It returns
    // UsageError's status, or nullopt when every word has content.
    for (const auto& [what, value] : words)
        if (Blank(value)) return UsageError("cms " + command + ": " + what + " must not be empty");
    return std::nullopt;
}

void AddDbOptions(CLI::App& app, Words& w) {
    // --db is required at parse time, so WithStore's empty test catches only an explicitly empty
    // value.
    app.add_option("--db", w.db, "the management server's object store (a SQLite file that exists)")->required();
    app.add_flag("--create", w.create, "make a new store when --db names no file");
}

void AddTargetOptions(CLI::App& app, Words& w) {
    AddDbOptions(app, w);
    app.add_option("NAME", w.name, "the server's (or group's) name")->required();
    app.add_option("--kind", w.kind, "the server's kind (when several kinds share the name)");
    app.add_flag("--group", w.group, "NAME is a server group");
}

// An unknown name and a false from setDisabled both end in the same not-found message. On success
// the id is printed.
int SetEnabled(const std::string& command, const Words& w, bool disabled) {
    if (auto refused = BlankWord(command, {{"NAME", w.name}})) return *refused;
    return WithStore(command, w, [&](quixcms::StoreFile& store) {
        const auto id = Target(store, w);
        if (!id || !store.setDisabled(*id, disabled)) return NotFound(command, w);
        std::cout << *id << "\n";
        // The cast makes this return match NotFound's int, so the lambda's deduced return type is
        // int.
        return int(kExitOk);
    });
}

/// Why `ior` is not a stringified object reference; empty when it is one.
std::string UnreadableReference(const std::string& ior) {
    // DescribeIOR's result is discarded; the call only serves as a parse test. A CORBA system
    // exception's _name() becomes the reason.
    try {
        Roradirezozor301::DescribeIOR(ior);
        return {};
    } catch (const CORBA::SystemException& e) {
        return e._name();
    }
}

}  // namespace

void AddCms(CLI::App& root) {
    CLI::App& cms = AddCommand(
        root, "cms", "change a management server's object store: servers and groups",
        "Each command opens the store file of a management server (--db, a store that\n"
        "exists; --create makes a new one) and changes one object in one transaction.\n"
        "Servers are the objects under the servers folder (16), known by name and kind;\n"
        "groups those under the groups folder (17).\n"
        "\n"
        "The server may be running: SQLite's locks keep each change whole, and the server\n"
        "answers with it at its next query. What the running server keeps writing itself\n"
        "wins over a change, though: its own entries (object 4 and its server entry) and,\n"
        "for the kinds it watches, ZO_SERVER_IS_ALIVE and ZO_SERVER_IOR of every server at\n"
        "its next check. See docs/management-server.md.");
    // Exactly one subcommand must be given.
    cms.require_subcommand(1);

    // Each subcommand has its own Words, so values given to one never show up in another.
    auto add = std::make_shared<Words>();
    CLI::App& addServer = AddCommand(cms, "add-server", "add a server object, or update the one of that name and kind",
                                     "Prints the object's id. A new server is alive unless --alive 0 says otherwise.");
    AddDbOptions(addServer, *add);
    addServer.add_option("NAME", add->name, "the server's name")->required();
    addServer.add_option("--kind", add->kind, "the server's kind")->required();
    addServer.add_option("--ior", add->ior, "the reference of the server's factory (IOR:...)");
    addServer.add_option("--alive", add->alive, "1: up (the default), 0: down")->check(CLI::Range(0, 1));
    OnRun(addServer, [add] {
        if (auto refused = BlankWord("add-server", {{"NAME", add->name}, {"--kind", add->kind}})) return *refused;
        // The reference is checked before WithStore, so a bad --ior never creates a store file.
        if (!add->ior.empty())
            if (const std::string why = UnreadableReference(add->ior); !why.empty())
                return UsageError("cms add-server: --ior is not an object reference (IOR:...): " + why);
        return WithStore("add-server", *add, [&](quixcms::StoreFile& store) {
            std::cout << store.writeServer(U(add->name), U(add->kind), U(add->ior), add->alive == 1) << "\n";
            return int(kExitOk);
        });
    });

    auto group = std::make_shared<Words>();
    CLI::App& addGroup = AddCommand(cms, "add-group", "add a server group, or replace the one of that name",
                                    "Prints the group's id. Members are server names; subgroups are group\n"
                                    "ids or names of existing groups.");
    AddDbOptions(addGroup, *group);
    addGroup.add_option("NAME", group->name, "the group's name")->required();
    addGroup.add_option("--member", group->members, "a server's name (repeatable)");
    addGroup.add_option("--subgroup", group->subgroups, "a group's id or name (repeatable)");
    OnRun(addGroup, [group] {
        // The words are checked in this order: NAME, then each --member, then each --subgroup.
        std::vector<std::pair<const char*, std::string>> words = {{"NAME", group->name}};
        for (const auto& m : group->members) words.emplace_back("--member", m);
        for (const auto& s : group->subgroups) words.emplace_back("--subgroup", s);
        if (auto refused = BlankWord("add-group", words)) return *refused;
        return WithStore("add-group", *group, [&](quixcms::StoreFile& store) {
            std::vector<std::u16string> members;
            for (const auto& m : group->members) members.push_back(U(m));
            std::vector<std::int32_t> subgroups;
            for (const auto& s : group->subgroups) {
                std::int32_t id = 0;
                // A word that parses as an integer is used as the id directly; any other word is
                // looked up as a group name. "17" is taken as id 17, and "sales" is searched for.
                if (!TarnLib301::StringConvToInteger(std::string_view(s), id)) {
                    const auto found = store.findGroup(U(s));
                    // An unknown name makes the body fail, so WithStore removes a store this
                    // command just created.
                    if (!found) return Fail("cms add-group: no group named '" + s + "'");
                    id = static_cast<std::int32_t>(*found);
                }
                subgroups.push_back(id);
            }
            // The group is written with every member and resolved subgroup at once, and its id is
            // printed.
            std::cout << store.writeGroup(U(group->name), members, subgroups) << "\n";
            return int(kExitOk);
        });
    });

    auto disable = std::make_shared<Words>();
    CLI::App& disableCmd = AddCommand(cms, "disable", "disable a server or group (ZO_DISABLED true)",
                                      "Prints the object's id.");
    AddTargetOptions(disableCmd, *disable);
    OnRun(disableCmd, [disable] { return SetEnabled("disable", *disable, true); });

    auto enable = std::make_shared<Words>();
    CLI::App& enableCmd = AddCommand(cms, "enable", "enable a server or group (ZO_DISABLED false)",
                                     "Prints the object's id.");
    AddTargetOptions(enableCmd, *enable);
    OnRun(enableCmd, [enable] { return SetEnabled("enable", *enable, false); });

    auto remove = std::make_shared<Words>();
    CLI::App& removeCmd = AddCommand(cms, "remove", "remove a server or group object", "Prints the object's id.");
    AddTargetOptions(removeCmd, *remove);
    OnRun(removeCmd, [remove] {
        if (auto refused = BlankWord("remove", {{"NAME", remove->name}})) return *refused;
        // Like SetEnabled, an unknown name and a false from remove give the same message.
        return WithStore("remove", *remove, [&](quixcms::StoreFile& store) {
            const auto id = Target(store, *remove);
            if (!id || !store.remove(*id)) return NotFound("remove", *remove);
            std::cout << *id << "\n";
            return int(kExitOk);
        });
    });
}

}  // namespace quixctl
