// Presents a case-insensitive, hierarchical settings registry kept in an SQLite file. A Registry
// object names one key by a normalised slash-separated path and works on that key's values and
// subkeys through a store shared per file. Keys and value names are indexed by an upper-cased
// form, while the spelling given at creation is kept for display. Reads go through the store's
// Read, changes through Write, and Transact lets several operations commit together. Changes
// require the object to be opened writable, and writing a value creates any missing ancestor keys.
#define QUIX_MODULE "registry"

#include <tarnlib/registry.h>

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <tarnlib/diag.h>
#include <tarnlib/senv.h>

#include "registry_store.h"

namespace TarnLib301 {

namespace {

using detail::RegistryStatement;

/// The form under which names are compared and indexed.
std::string Fold(const SWCharString& s) {
    // Upper-casing and then encoding as UTF-8 gives the form used for comparison, so "Foo" and
    // "FOO" name the same value or key.
    SWCharString u(s);
    u.MakeUpperCase();
    return u.toUtf8();
}

/// The folded path of the parent of a normalised key path ("" for a top-level key).
std::string ParentFold(const std::string& fold) {
    // For example "A/B/C" gives "A/B", and "A" gives the empty string, which is the root key's
    // fold.
    auto slash = fold.rfind('/');
    return slash == std::string::npos ? std::string() : fold.substr(0, slash);
}

/// Creates a key and its ancestors, each keeping the spelling of `path`.
void EnsureKey(sqlite3* db, const SWCharString& path) {
    // Expects a normalised path. For "Apps/Tool" it inserts "Apps" with parent "" and then
    // "Apps/Tool" with parent "APPS". INSERT OR IGNORE keeps an existing row and its first
    // spelling.
    if (path.empty()) return;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = path.find(u'/', pos);
        SWCharString prefix = path.left(slash);
        std::string fold = Fold(prefix);
        RegistryStatement st(db, "INSERT OR IGNORE INTO reg_keys(fold, path, parent) VALUES(?1, ?2, ?3)");
        st.Bind(1, fold).Bind(2, prefix.toUtf8()).Bind(3, ParentFold(fold)).Run();
        if (slash == SWCharString::npos) break;
        pos = slash + 1;
    }
}

std::filesystem::path HomeFolder() {
    // HOME wins when it is set and non-empty. Otherwise the password entry of the real user is
    // used, and an empty result means neither source is known.
    if (auto home = SEnv::GetEnvBytes("HOME"); home && !home->empty()) return *home;
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

// ---- paths -----------------------------------------------------------------

std::filesystem::path Registry::DefaultStorePath() {
    // KLD_REGISTRY overrides everything; XDG_CONFIG_HOME is used only when it is an absolute path.
    if (auto p = SEnv::GetEnvBytes("KLD_REGISTRY"); p && !p->empty()) return *p;
    if (auto x = SEnv::GetEnvBytes("XDG_CONFIG_HOME"); x && !x->empty() && (*x)[0] == '/')
        return std::filesystem::path(*x) / "quix" / "registry.db";
    std::filesystem::path home = HomeFolder();
    // With no home folder there is no default location, so this throws instead of falling back to
    // a relative file.
    if (home.empty())
        throw RegistryException("no settings store: set KLD_REGISTRY (no home folder is known)");
    return home / ".config" / "quix" / "registry.db";
}

SWCharString Registry::NormalizeKeyPath(const SWCharString& path) {
    SWCharString out;
    out.reserve(path.size());
    std::size_t i = 0;
    // Both slashes and backslashes are separators, and empty segments vanish. For example "\A//B/"
    // becomes "A/B", and a path made only of separators becomes the root "".
    while (i < path.size()) {
        while (i < path.size() && (path[i] == u'/' || path[i] == u'\\')) ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != u'/' && path[i] != u'\\') ++i;
        if (i > start) {
            if (!out.empty()) out += u'/';
            out.append(path, start, i - start);
        }
    }
    return out;
}

SWCharString Registry::JoinKeyPath(const SWCharString& parent, const SWCharString& child) {
    return NormalizeKeyPath(parent + u"/" + child);
}

// ---- construction ------------------------------------------------------------

Registry::Registry(const SWCharString& keyPath, bool writable)
    : Registry(DefaultStorePath(), keyPath, writable) {}

// Objects naming the same store file share one store object, and copies share it as well.
Registry::Registry(const std::filesystem::path& storePath, const SWCharString& keyPath, bool writable)
    : m_store(detail::RegistryStore::Get(storePath)), m_keyPath(NormalizeKeyPath(keyPath)), m_writable(writable) {}

Registry::~Registry() = default;
Registry::Registry(const Registry&) = default;
Registry& Registry::operator=(const Registry&) = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

const std::filesystem::path& Registry::GetStorePath() const { return m_store->Path(); }

void Registry::RequireWritable() const {
    if (!m_writable)
        throw RegistryException("settings key '" + m_keyPath.toUtf8() + "' is open for reading only");
}

// ---- values ------------------------------------------------------------------

std::optional<SWCharString> Registry::FindValue(const SWCharString& name) const {
    std::optional<SWCharString> result;
    // A missing store file makes Read skip the lambda, so the result stays empty.
    m_store->Read([&](sqlite3* db) {
        RegistryStatement st(db, "SELECT value FROM reg_values WHERE key = ?1 AND fold = ?2");
        st.Bind(1, Fold(m_keyPath)).Bind(2, Fold(name));
        if (st.Step()) result = SWCharString::FromUtf8(st.ColumnText(0));
    });
    return result;
}

SWCharString Registry::ReadValue(const SWCharString& name) const {
    try {
        // An absent value and a store failure both read as an empty string; a failure is also
        // reported through the assertion channel.
        return FindValue(name).value_or(SWCharString());
    } catch (const RegistryException& e) {
        QUIX_ASSERT_FAIL(std::string("Registry::ReadValue: ") + e.what());
        return SWCharString();
    }
}

void Registry::WriteValue(const SWCharString& name, const SWCharString& value) {
    RequireWritable();
    m_store->Write([&](sqlite3* db) {
        // The key row and its ancestors are created in the same transaction as the value.
        EnsureKey(db, m_keyPath);
        RegistryStatement st(db,
                             "INSERT INTO reg_values(key, fold, name, value) VALUES(?1, ?2, ?3, ?4) "
                             "ON CONFLICT(key, fold) DO UPDATE SET value = excluded.value");
        st.Bind(1, Fold(m_keyPath)).Bind(2, Fold(name)).Bind(3, name.toUtf8()).Bind(4, value.toUtf8()).Run();
    });
}

bool Registry::DeleteValue(const SWCharString& name) {
    RequireWritable();
    bool removed = false;
    m_store->Write([&](sqlite3* db) {
        RegistryStatement st(db, "DELETE FROM reg_values WHERE key = ?1 AND fold = ?2");
        st.Bind(1, Fold(m_keyPath)).Bind(2, Fold(name)).Run();
        removed = st.Changes() > 0;
    });
    return removed;
}

std::vector<RegistryValue> Registry::EnumValues() const {
    std::vector<RegistryValue> values;
    m_store->Read([&](sqlite3* db) {
        values.clear();
        // Row ids follow insertion, so values are listed in the order they were first written.
        RegistryStatement st(db, "SELECT name, value FROM reg_values WHERE key = ?1 ORDER BY id");
        st.Bind(1, Fold(m_keyPath));
        while (st.Step())
            values.push_back({SWCharString::FromUtf8(st.ColumnText(0)), SWCharString::FromUtf8(st.ColumnText(1))});
    });
    return values;
}

// ---- keys --------------------------------------------------------------------

bool Registry::KeyExists() const {
    // The root key always counts as existing.
    if (m_keyPath.empty()) return true;
    bool exists = false;
    m_store->Read([&](sqlite3* db) {
        RegistryStatement st(db, "SELECT 1 FROM reg_keys WHERE fold = ?1");
        st.Bind(1, Fold(m_keyPath));
        exists = st.Step();
    });
    return exists;
}

void Registry::CreateKey() {
    RequireWritable();
    m_store->Write([&](sqlite3* db) { EnsureKey(db, m_keyPath); });
}

std::vector<SWCharString> Registry::EnumSubKeys() const {
    std::vector<SWCharString> names;
    m_store->Read([&](sqlite3* db) {
        names.clear();
        // Children are found through their parent's fold, and only the last segment of each stored
        // path is returned, in its stored spelling.
        RegistryStatement st(db, "SELECT path FROM reg_keys WHERE parent = ?1 ORDER BY id");
        st.Bind(1, Fold(m_keyPath));
        while (st.Step()) {
            SWCharString path = SWCharString::FromUtf8(st.ColumnText(0));
            auto slash = path.rfind(u'/');
            names.push_back(slash == SWCharString::npos ? path : path.mid(slash + 1));
        }
    });
    return names;
}

Registry Registry::OpenSubKey(const SWCharString& subKey) const {
    // The copy keeps the writable flag and the shared store; no key is created until something is
    // written.
    Registry sub(*this);
    sub.m_keyPath = JoinKeyPath(m_keyPath, subKey);
    return sub;
}

bool Registry::DeleteKey(const SWCharString& subKey) {
    RequireWritable();
    const SWCharString path = JoinKeyPath(m_keyPath, subKey);
    const std::string fold = Fold(path);
    // Everything below `fold` sorts between "fold/" and "fold0" ('0' follows '/').
    const std::string lo = fold.empty() ? std::string() : fold + "/";
    const std::string hi = fold.empty() ? std::string("\xF4\x90") : fold + "0";
    bool removed = false;
    m_store->Write([&](sqlite3* db) {
        int changes = 0;
        {
            RegistryStatement st(db, "DELETE FROM reg_values WHERE key = ?1 OR (key >= ?2 AND key < ?3)");
            st.Bind(1, fold).Bind(2, lo).Bind(3, hi).Run();
            changes += st.Changes();
        }
        {
            RegistryStatement st(db,
                                 "DELETE FROM reg_keys WHERE (fold = ?1 AND fold <> '') OR "
                                 "(fold >= ?2 AND fold < ?3 AND fold <> '')");
            st.Bind(1, fold).Bind(2, lo).Bind(3, hi).Run();
            changes += st.Changes();
        }
        // Reports whether anything was removed, counting values and keys together.
        removed = changes > 0;
    });
    return removed;
}

// ---- transactions --------------------------------------------------------------

void Registry::Transact(const std::function<void()>& body) { m_store->Transact(body); }

std::optional<SWCharString> Registry::ModifyValue(
    const SWCharString& name,
    const std::function<std::optional<SWCharString>(const std::optional<SWCharString>&)>& change) {
    RequireWritable();
    std::optional<SWCharString> written;
    // The read and the change happen inside one transaction. The store retries only the
    // transaction's start, so change is called once. If change returns nothing, an existing value
    // is deleted.
    Transact([&] {
        std::optional<SWCharString> current = FindValue(name);
        written = change(current);
        if (written)
            WriteValue(name, *written);
        else if (current)
            DeleteValue(name);
    });
    return written;
}

// ---- the platform's keys ---------------------------------------------------------

CompanyRegistry::CompanyRegistry(const SWCharString& product, bool writable, const SWCharString& subKey)
    : Registry(JoinKeyPath(product, subKey), writable) {}

BastionRegistry::BastionRegistry(bool writable, const SWCharString& subKey)
    : CompanyRegistry(ProductWord, writable, subKey) {}

// Names ProductWord/OptionsKey/subKey, joined and normalised, so an empty subKey names the
// OptionsKey key itself.
OptionsRegistry::OptionsRegistry(const SWCharString& subKey, bool writable)
    : BastionRegistry(writable, JoinKeyPath(OptionsKey, subKey)) {}

}  // namespace TarnLib301
