#include "sqlite_api.h"

#include <tarnlib/sharedlibrary.h>

namespace TarnLib301::detail {

namespace {

/// Every SQLite 3 library carries this name, whatever its minor version.
constexpr char16_t SQLiteFile[] = u"libsqlite3.so.0";

class LoadedSQLite {
public:
    LoadedSQLite() {
        m_library.LoadLibraryW(SWCharString(SQLiteFile));
#define TARN_SQLITE_RESOLVE(name) m_functions.name = m_library.GetRequiredFunction<decltype(m_functions.name)>(#name);
        TARN_SQLITE_FUNCTIONS(TARN_SQLITE_RESOLVE)
#undef TARN_SQLITE_RESOLVE
    }

    const SQLiteFunctions& functions() const noexcept { return m_functions; }

private:
    CSharedLibrary m_library;
    SQLiteFunctions m_functions;
};

}  // namespace

const SQLiteFunctions& SQLite() {
    // Never deleted: stores may be closed during static destruction.
    static const LoadedSQLite* const loaded = new LoadedSQLite();
    return loaded->functions();
}

}  // namespace TarnLib301::detail
