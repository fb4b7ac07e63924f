// quixctl registry: read and write the settings store.
#include <iostream>

#include <tarnlib/registry.h>

#include "commands.h"

namespace quixctl {

namespace {

using TarnLib301::Registry;
using TarnLib301::SWCharString;

constexpr const char* kUsage =
    "usage: quixctl registry SUBCOMMAND ...\n"
    "\n"
    "Reads and writes the settings store: the SQLite file named by KLD_REGISTRY,\n"
    "else $XDG_CONFIG_HOME/quix/registry.db, else ~/.config/quix/registry.db.\n"
    "Keys are paths such as Options or SocksServers/proxy1; key and value names\n"
    "ignore letter case.\n"
    "\n"
    "subcommands:\n"
    "  set KEY NAME VALUE   create or replace a value (creates the key)\n"
    "  get KEY NAME         print a value\n"
    "  delete KEY NAME      remove a value\n"
    "  list [KEY]           print a key's values as NAME=VALUE, then its\n"
    "                       sub-keys as NAME/, in registry order\n"
    "  path                 print where the store is\n"
    "\n"
    "'quixctl registry SUBCOMMAND --help' describes one subcommand.\n";

SWCharString W(const std::string& s) { return SWCharString::FromUtf8(s); }

int Set(const Args& a) {
    Registry(W(a[0])).WriteValue(W(a[1]), W(a[2]));
    return 0;
}

int Get(const Args& a) {
    auto v = Registry(W(a[0])).FindValue(W(a[1]));
    if (!v) return Fail("registry get: no value '" + a[1] + "' under key '" + a[0] + "'");
    std::cout << v->toUtf8() << "\n";
    return 0;
}

int Delete(const Args& a) {
    if (!Registry(W(a[0])).DeleteValue(W(a[1])))
        return Fail("registry delete: no value '" + a[1] + "' under key '" + a[0] + "'");
    return 0;
}

int List(const Args& a) {
    Registry key(a.empty() ? SWCharString() : W(a[0]));
    if (!key.KeyExists()) return Fail("registry list: no key '" + a[0] + "'");
    for (const auto& v : key.EnumValues()) std::cout << v.name.toUtf8() << "=" << v.value.toUtf8() << "\n";
    for (const auto& k : key.EnumSubKeys()) std::cout << k.toUtf8() << "/\n";
    return 0;
}

int Path(const Args&) {
    std::cout << Registry::DefaultStorePath().string() << "\n";
    return 0;
}

const Subcommand kSubs[] = {
    {"set", "KEY NAME VALUE", "Creates or replaces the value NAME of KEY (creating the key and the store).", 3, 3, Set},
    {"get", "KEY NAME", "Prints the value NAME of KEY; fails when it does not exist.", 2, 2, Get},
    {"delete", "KEY NAME", "Removes the value NAME of KEY; fails when it does not exist.", 2, 2, Delete},
    {"list", "[KEY]", "Prints the values of KEY (the root when omitted) as NAME=VALUE lines, then its\n"
                      "sub-keys as NAME/ lines, in registry order; fails when KEY does not exist.",
     0, 1, List},
    {"path", "", "Prints the path of the settings store file.", 0, 0, Path},
};

}  // namespace

int RunRegistry(const Args& args) { return RunSubcommands("registry", kUsage, kSubs, args); }

}  // namespace quixctl
