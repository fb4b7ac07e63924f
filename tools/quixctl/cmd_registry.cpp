// quixctl registry: read and write the settings store.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <tarnlib/registry.h>

#include "commands.h"

namespace quixctl {

namespace {

using TarnLib301::Registry;
using TarnLib301::SWCharString;

// Converts a UTF-8 argument to the wide string the registry takes.
SWCharString W(const std::string& s) { return SWCharString::FromUtf8(s); }

// One Words serves every registry subcommand; only one of them runs per process, so sharing the
// fields is harmless. json is read only by list.
struct Words {
    std::string key, name, value;
    bool json = false;
};

// Fails when the key does not exist. Without --json it prints values as NAME=VALUE lines, then
// subkeys as NAME/ lines, e.g. "Port=6400" then "Proxy/". With --json it prints one object.
// ordered_json keeps key, values, subkeys in that order and the values in registry order.
int List(const std::string& keyPath, bool json) {
    Registry key(W(keyPath));
    if (!key.KeyExists()) return Fail("registry list: no key '" + keyPath + "'");
    if (!json) {
        for (const auto& v : key.EnumValues()) std::cout << v.name.toUtf8() << "=" << v.value.toUtf8() << "\n";
        for (const auto& k : key.EnumSubKeys()) std::cout << k.toUtf8() << "/\n";
        return kExitOk;
    }
    // values and subkeys are created up front so an empty key still prints {} and [] rather than
    // null.
    nlohmann::ordered_json out = {{"key", keyPath}, {"values", nlohmann::ordered_json::object()}};
    for (const auto& v : key.EnumValues()) out["values"][v.name.toUtf8()] = v.value.toUtf8();
    out["subkeys"] = nlohmann::ordered_json::array();
    for (const auto& k : key.EnumSubKeys()) out["subkeys"].push_back(k.toUtf8());
    // With the replace handler, text that is not valid UTF-8 is replaced instead of making dump
    // throw.
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return kExitOk;
}

}  // namespace

void AddRegistry(CLI::App& root) {
    CLI::App& registry = AddCommand(
        root, "registry", "read and write the settings store",
        "The settings store is the SQLite file named by KLD_REGISTRY, else\n"
        "$XDG_CONFIG_HOME/quix/registry.db, else ~/.config/quix/registry.db. Keys are\n"
        "paths such as Options or SocksServers/proxy1; key and value names ignore\n"
        "letter case.");
    auto w = std::make_shared<Words>();

    CLI::App& set = AddCommand(registry, "set", "create or replace a value (creates the key)",
                               "Creates or replaces the value NAME of KEY (creating the key and the store).");
    set.add_option("KEY", w->key, "the key's path")->required();
    set.add_option("NAME", w->name, "the value's name")->required();
    set.add_option("VALUE", w->value, "the text to store")->required();
    OnRun(set, [w] {
        // The key path, value name and value are each converted from UTF-8 before writing.
        Registry(W(w->key)).WriteValue(W(w->name), W(w->value));
        return int(kExitOk);
    });

    CLI::App& get = AddCommand(registry, "get", "print a value",
                               "Prints the value NAME of KEY; fails (status 1) when it does not exist.");
    get.add_option("KEY", w->key, "the key's path")->required();
    get.add_option("NAME", w->name, "the value's name")->required();
    OnRun(get, [w] {
        // An empty result means the value does not exist under that key.
        auto v = Registry(W(w->key)).FindValue(W(w->name));
        if (!v) return Fail("registry get: no value '" + w->name + "' under key '" + w->key + "'");
        std::cout << v->toUtf8() << "\n";
        return int(kExitOk);
    });

    CLI::App& del = AddCommand(registry, "delete", "remove a value",
                               "Removes the value NAME of KEY; fails (status 1) when it does not exist.");
    del.add_option("KEY", w->key, "the key's path")->required();
    del.add_option("NAME", w->name, "the value's name")->required();
    OnRun(del, [w] {
        // A false result means there was no such value to remove.
        if (!Registry(W(w->key)).DeleteValue(W(w->name)))
            return Fail("registry delete: no value '" + w->name + "' under key '" + w->key + "'");
        return int(kExitOk);
    });

    CLI::App& list = AddCommand(registry, "list", "print a key's values and sub-keys",
                                "Prints the values of KEY (the root when omitted) as NAME=VALUE lines, then its\n"
                                "sub-keys as NAME/ lines, in registry order; with --json, one JSON object:\n"
                                "{\"key\": KEY, \"values\": {NAME: VALUE, ...}, \"subkeys\": [NAME, ...]}.\n"
                                "Fails (status 1) when KEY does not exist.");
    // Optional: left empty it names the root key.
    list.add_option("KEY", w->key, "the key's path (the root when omitted)");
    list.add_flag("--json", w->json, "print JSON");
    OnRun(list, [w] { return List(w->key, w->json); });

    CLI::App& path = AddCommand(registry, "path", "print where the store is",
                                "Prints the path of the settings store file.");
    OnRun(path, [] {
        // Prints the path the store resolves to (KLD_REGISTRY, then the XDG path, then the home
        // path, as the help says), whether or not the file exists.
        std::cout << Registry::DefaultStorePath().string() << "\n";
        return int(kExitOk);
    });
}

}  // namespace quixctl
