// The machine's settings store ("registry"): string values filed under key
// paths, kept in one SQLite database file that several processes share.
//
// Registry is one key of that store; CompanyRegistry, BastionRegistry and
// OptionsRegistry are the platform's well-known keys.
//
// Store location: the file named by the environment variable KLD_REGISTRY;
// else $XDG_CONFIG_HOME/quix/registry.db (when XDG_CONFIG_HOME is an absolute
// path); else ~/.config/quix/registry.db. Nothing is created by reading: the
// folder (mode 0700 for every folder created) and the file (mode 0600) appear
// on the first write. The location is resolved when a Registry is constructed.
//
// Keys are paths of names separated by "/" ("\" is accepted too); empty
// segments are dropped, so "Options", "/Options/" and "Options\" name the
// same key and "" is the root. Key and value names compare case-insensitively
// (simple Unicode case folding); a key or value keeps the spelling it was
// created with. Writing a value creates its key and the key's ancestors.
// Values and sub-keys enumerate in registry order: the order in which they
// were first created (rewriting a value keeps its place).
//
// Every write is one transaction. Readers never see a half-written change,
// and concurrent writers (threads or processes) never lose an update: the
// store runs SQLite with its rollback journal and a busy timeout and retries
// a busy store for up to 30 seconds. For a read-modify-write use Transact or
// ModifyValue.
//
// Reading needs read access to the file only, so a machine-wide store that an
// administrator writes (say a 0644 file in a root-owned folder) is read by
// every user. Changing it needs write access to the file and its folder; a
// process without it gets a RegistryException naming the file.
//
// Texts are stored as UTF-8; an unpaired surrogate is stored as U+FFFD.
// Failures of the store (unreadable or foreign file, disk full, a lock held
// for longer than the retry period) throw RegistryException, except in the
// plain ReadValue, which reports them through the assertion service and gives
// an empty text, as callers of that form expect.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tarnlib/sstring.h>

namespace TarnLib301 {

/// A failure of the settings store (the message names the store and the cause).
class RegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One named value of a key.
struct RegistryValue {
    SWCharString name;
    SWCharString value;
};

namespace detail {
class RegistryStore;
}

/// One key of the settings store. Cheap to copy; copies address the same key.
/// Safe to use from several threads at once.
class Registry {
public:
    /// The key at `keyPath` of the default store. A key opened with
    /// `writable` false refuses every change with RegistryException.
    explicit Registry(const SWCharString& keyPath = SWCharString(), bool writable = true);
    /// The key at `keyPath` of the store file `storePath`.
    Registry(const std::filesystem::path& storePath, const SWCharString& keyPath, bool writable = true);
    virtual ~Registry();
    Registry(const Registry&);
    Registry& operator=(const Registry&);
    Registry(Registry&&) noexcept;
    Registry& operator=(Registry&&) noexcept;

    /// Where the default store lives now (KLD_REGISTRY, XDG_CONFIG_HOME, HOME
    /// as described above). Throws RegistryException when none can be found.
    static std::filesystem::path DefaultStorePath();

    /// The normalised key path ("" for the root).
    const SWCharString& GetKeyPath() const { return m_keyPath; }
    const std::filesystem::path& GetStorePath() const;
    bool IsWritable() const { return m_writable; }

    /// The value's text; an empty text when it is absent (or when the store
    /// cannot be read, which is reported as an assertion).
    SWCharString ReadValue(const SWCharString& name) const;
    /// The value's text, or nothing when it is absent (tells absent from empty).
    std::optional<SWCharString> FindValue(const SWCharString& name) const;
    /// Creates or replaces a value (creating the key and the store as needed).
    void WriteValue(const SWCharString& name, const SWCharString& value);
    /// Removes a value; false when it did not exist.
    bool DeleteValue(const SWCharString& name);
    /// The key's values in registry order (empty when the key does not exist).
    std::vector<RegistryValue> EnumValues() const;

    /// True when the key exists (the root always does).
    bool KeyExists() const;
    /// Creates the key (and its ancestors) without values.
    void CreateKey();
    /// Names of the direct sub-keys, in registry order.
    std::vector<SWCharString> EnumSubKeys() const;
    /// The key `subKey` below this one (a path; "" gives this key).
    Registry OpenSubKey(const SWCharString& subKey) const;
    /// Removes the sub-key `subKey` with all its values and sub-keys; an empty
    /// `subKey` removes this key's whole content (the root key itself stays).
    /// False when there was nothing to remove.
    bool DeleteKey(const SWCharString& subKey);

    /// Runs `body` as one transaction of the store: every operation that any
    /// Registry of the same store performs on this thread inside `body` joins
    /// it, and other threads and processes see all of its changes or none.
    /// An exception leaving `body` rolls everything back and passes on.
    /// Transactions nest (the outermost one commits).
    void Transact(const std::function<void()>& body);
    /// Read-modify-write of one value in one transaction: `change` receives
    /// the current value (nothing when absent) and returns the new one
    /// (nothing deletes the value). Returns the value written, if any.
    std::optional<SWCharString> ModifyValue(
        const SWCharString& name,
        const std::function<std::optional<SWCharString>(const std::optional<SWCharString>&)>& change);

    /// The normalised form of a key path (separators unified, empty segments dropped).
    static SWCharString NormalizeKeyPath(const SWCharString& path);
    /// Joins two key paths.
    static SWCharString JoinKeyPath(const SWCharString& parent, const SWCharString& child);

private:
    void RequireWritable() const;

    std::shared_ptr<detail::RegistryStore> m_store;
    SWCharString m_keyPath;
    bool m_writable = true;
};

/// A key below a product's root in the company's settings store. The product
/// word names the product's top-level key; the platform's own product is the
/// top level of the store (BastionRegistry). `writable` false opens the key
/// for reading only.
class CompanyRegistry : public Registry {
public:
    CompanyRegistry(const SWCharString& product, bool writable, const SWCharString& subKey = SWCharString());
};

/// A key below the platform's registry root, which is the top level of the
/// store: BastionRegistry(true, "CMSClusterMembers") is the key
/// "CMSClusterMembers", BastionRegistry(false, "InstallRoot") the key
/// "InstallRoot" opened for reading.
class BastionRegistry : public CompanyRegistry {
public:
    /// The platform's product word (empty: its keys are the store's top level).
    static constexpr const char16_t* ProductWord = u"";

    explicit BastionRegistry(bool writable = true, const SWCharString& subKey = SWCharString());
};

/// The platform's tuning options: the key "Options" below the platform's root
/// (with `subKey`, a key below it).
class OptionsRegistry : public BastionRegistry {
public:
    static constexpr const char16_t* OptionsKey = u"Options";

    explicit OptionsRegistry(const SWCharString& subKey = SWCharString(), bool writable = true);
};

}  // namespace TarnLib301
