// SQLite, loaded on first use. tarnlib links no SQLite library: the
// settings store reaches SQLite's functions through SQLite(), which loads
// libsqlite3 the first time a store is opened, so a process that never
// opens one does not load it. Each pointer has the type of SQLite's own
// declaration.
#pragma once

#include <sqlite3.h>

namespace TarnLib301::detail {

// The functions of SQLite the settings store calls.
#define TARN_SQLITE_FUNCTIONS(X) \
    X(sqlite3_bind_text)         \
    X(sqlite3_busy_timeout)      \
    X(sqlite3_changes)           \
    X(sqlite3_close_v2)          \
    X(sqlite3_column_bytes)      \
    X(sqlite3_column_text)       \
    X(sqlite3_db_filename)       \
    X(sqlite3_errmsg)            \
    X(sqlite3_errstr)            \
    X(sqlite3_exec)              \
    X(sqlite3_finalize)          \
    X(sqlite3_get_autocommit)    \
    X(sqlite3_open_v2)           \
    X(sqlite3_prepare_v2)        \
    X(sqlite3_step)

struct SQLiteFunctions {
#define TARN_SQLITE_POINTER(name) decltype(&::name) name = nullptr;
    TARN_SQLITE_FUNCTIONS(TARN_SQLITE_POINTER)
#undef TARN_SQLITE_POINTER
};

/// SQLite's functions, libsqlite3 loaded on the first call and kept until
/// the process ends. Throws CSharedLibraryException when it cannot be
/// loaded or lacks a function; the next call tries again.
const SQLiteFunctions& SQLite();

}  // namespace TarnLib301::detail
