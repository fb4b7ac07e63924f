#include "quixtest/omniorbenv.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace quixtest {

void IsolateOmniORBConfig() {
    static std::once_flag once;
    std::call_once(once, [] {
        // One empty file shared by every test process of the user (children
        // read it after the parent may have ended, so it is never removed).
        const auto path = std::filesystem::temp_directory_path() /
                          ("quixtest-omniorb-empty-" + std::to_string(::getuid()) + ".cfg");
        if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != 0)
            std::ofstream(path, std::ios::trunc).close();
        ::setenv("OMNIORB_CONFIG", path.c_str(), 1);

        std::vector<std::string> orbVars;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("ORB", 0) == 0) orbVars.push_back(entry.substr(0, entry.find('=')));
        }
        for (const auto& name : orbVars) ::unsetenv(name.c_str());
    });
}

}  // namespace quixtest
