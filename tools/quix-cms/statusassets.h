// The files of the management server's status page (statuspage/), built
// into the binary by statuspage/embed.cmake: nothing is fetched at build or
// run time.
#pragma once

#include <string_view>

namespace quixcms::statusassets {

struct Asset {
    std::string_view path;         ///< "/index.html", "/status.css", "/status.js"
    std::string_view contentType;  ///< with its charset
    std::string_view body;
};

/// The file served at `path`, or null.
const Asset* Find(std::string_view path);

}  // namespace quixcms::statusassets
