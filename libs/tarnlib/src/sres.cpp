/*
 * Keeps the process's message catalogue: texts registered by modules from compiled tables, and
 * overrides read from a per-locale file. Keys pack a module id and message id into one 64-bit
 * value. LoadStringW checks overrides first, then the most recently registered table holding the
 * key. Initialize, reference-counted with Terminate, picks the locale and loads "<locale>.msg" or
 * "<language>.msg" from the messages folder. SResString formats a loaded pattern, replacing %1 to
 * %99 with its arguments.
 */
#include "tarnlib/sres.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#define QUIX_MODULE "sres"
#include "tarnlib/diag.h"
#include "tarnlib/sharedlibrary.h"
#include "tarnlib/strconv.h"

namespace TarnLib301 {

namespace {

// Module in the high 32 bits and message id in the low 32; a negative module is reinterpreted as
// unsigned. Example: module 2, id 5 gives 0x0000000200000005.
std::uint64_t Key(std::int32_t module, std::uint32_t id) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(module)) << 32) | id;
}

// One registered entry; `text` views the table's own storage, so the table must outlive its
// registration.
struct Registered {
    const SResMessage* table;  // identifies the registration
    std::u16string_view text;
};

struct Catalogue {
    std::shared_mutex mutex;
    // Per key, the entries of each table that registered it, in registration order; the last one
    // is used.
    std::unordered_map<std::uint64_t, std::vector<Registered>> compiled;
    // Texts from the override file; they take precedence over compiled texts.
    std::unordered_map<std::uint64_t, SWCharString> overrides;
    int initCount = 0;
    // Locale chosen by the first Initialize, without codeset or modifier.
    std::string locale;
};

Catalogue& Cat() {
    static Catalogue c;
    return c;
}

// Strips spaces and tabs at the start, and spaces, tabs and carriage returns at the end.
std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Parses one override line; false when it is malformed.
bool ParseLine(std::string_view line, std::uint64_t& key, SWCharString& text) {
    // Lines read "id = text" or "module:id = text", module 0 when omitted. Escapes backslash-n,
    // backslash-t, backslash-s (a space) and a doubled backslash are decoded; any other escape
    // rejects the line, and a lone final backslash is literal. Example: "3:12 = Hello\sthere"
    // gives module 3, id 12, text "Hello there".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string k = Trim(line.substr(0, eq));
    std::int32_t module = 0;
    std::uint32_t id = 0;
    std::size_t colon = k.find(':');
    if (colon != std::string::npos) {
        if (!StringConvToInteger(std::string_view(k).substr(0, colon), module)) return false;
        if (!StringConvToInteger(std::string_view(k).substr(colon + 1), id)) return false;
    } else if (!StringConvToInteger(std::string_view(k), id)) {
        return false;
    }
    // Only leading blanks and trailing CR are removed, so trailing spaces stay in the text and a
    // leading space needs the s escape.
    std::string_view v = line.substr(eq + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && v.back() == '\r') v.remove_suffix(1);
    std::string value;
    value.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            value.push_back(v[i]);
            continue;
        }
        switch (v[++i]) {
            case 'n': value.push_back('\n'); break;
            case 't': value.push_back('\t'); break;
            case 's': value.push_back(' '); break;
            case '\\': value.push_back('\\'); break;
            default: return false;
        }
    }
    key = Key(module, id);
    text = SWCharString::FromUtf8(value);
    return true;
}

// Blank lines and lines starting with '#' are skipped, malformed lines are traced and skipped, and
// a later line for a key replaces an earlier one. Fails only when the file cannot be opened or a
// read error occurs.
bool ReadOverrides(const std::string& path, std::unordered_map<std::uint64_t, SWCharString>& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        std::uint64_t key = 0;
        SWCharString text;
        if (!ParseLine(line, key, text)) {
            STrace(1, "sres", path + ":" + std::to_string(lineNo) + ": not a message entry; line ignored");
            continue;
        }
        out[key] = std::move(text);
    }
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return true;
}

std::string EnvOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An explicit locale wins; otherwise the first non-empty of KLD_LOCALE, LC_ALL, LC_MESSAGES and
// LANG. Codeset and modifier are cut, and C or POSIX mean no locale. Example: "de_DE.UTF-8@euro"
// becomes "de_DE".
std::string ChooseLocale(std::string_view given) {
    std::string loc(given);
    for (const char* var : {"KLD_LOCALE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!loc.empty()) break;
        loc = EnvOr(var);
    }
    if (auto p = loc.find_first_of(".@"); p != std::string::npos) loc.erase(p);
    if (loc == "C" || loc == "POSIX") loc.clear();
    return loc;
}

// KLD_MESSAGES_DIR wins; otherwise share/quixlib/messages under the parent of the folder holding
// this library, found from the address of one of its functions. Empty when that folder cannot be
// found.
std::filesystem::path MessagesFolder() {
    std::string dir = EnvOr("KLD_MESSAGES_DIR");
    if (!dir.empty()) return dir;
    const auto folder = CSharedLibrary::FolderOf(reinterpret_cast<const void*>(&ChooseLocale));
    if (folder.empty()) return {};
    return folder.parent_path() / "share" / "quixlib" / "messages";
}

}  // namespace

// ---- SResManager ---------------------------------------------------------------------

bool SResManager::Initialize(std::string_view locale) {
    auto& c = Cat();
    {
        std::unique_lock g(c.mutex);
        // Only the first Initialize chooses the locale and loads overrides; later calls just raise
        // the count and return true.
        if (c.initCount++ > 0) return true;
        c.locale = ChooseLocale(locale);
    }
    // Overrides are loaded after the lock is released, since LoadOverrideFile takes it again.
    std::string loc = GetLocale();
    if (loc.empty()) return true;
    const auto folder = MessagesFolder();
    if (folder.empty()) return true;
    std::vector<std::string> names{loc + ".msg"};
    // Tries the full locale, then the language alone. Example: "pt_BR" tries pt_BR.msg, then
    // pt.msg; the first regular file found is loaded and no later name is tried.
    if (auto u = loc.find('_'); u != std::string::npos) names.push_back(loc.substr(0, u) + ".msg");
    std::error_code ec;
    for (const auto& n : names) {
        auto p = folder / n;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        std::string error;
        // A file that exists but cannot be read makes Initialize return false; initCount has been
        // raised either way.
        if (!LoadOverrideFile(p.string(), &error)) {
            STrace(1, "sres", "message overrides not loaded: " + error);
            return false;
        }
        STrace(2, "sres", "message overrides loaded from " + p.string());
        return true;
    }
    return true;
}

void SResManager::Terminate() {
    auto& c = Cat();
    std::unique_lock g(c.mutex);
    if (c.initCount == 0) {
        QUIX_ASSERT_FAIL("SResManager::Terminate without Initialize");
        return;
    }
    // The last Terminate drops overrides and locale; compiled tables stay registered.
    if (--c.initCount == 0) {
        c.overrides.clear();
        c.locale.clear();
    }
}

// Lookups take a shared lock and can run concurrently; false, with `out` unchanged, when neither
// an override nor a compiled text exists.
bool SResManager::LoadStringW(std::uint32_t messageId, std::int32_t moduleId, SWCharString& out) {
    auto& c = Cat();
    const auto k = Key(moduleId, messageId);
    std::shared_lock g(c.mutex);
    if (!c.overrides.empty()) {
        if (auto it = c.overrides.find(k); it != c.overrides.end()) {
            out = it->second;
            return true;
        }
    }
    auto it = c.compiled.find(k);
    if (it == c.compiled.end() || it->second.empty()) return false;
    out.assign(it->second.back().text);
    return true;
}

// Empty when the message is not found.
SWCharString SResManager::LoadStringW(std::uint32_t messageId, std::int32_t moduleId) {
    SWCharString s;
    LoadStringW(messageId, moduleId, s);
    return s;
}

void SResManager::RegisterMessages(std::int32_t moduleId, std::span<const SResMessage> table) {
    auto& c = Cat();
    std::unique_lock g(c.mutex);
    // A null text registers as empty. Registering a key again stacks a new entry, which then wins
    // over earlier ones.
    for (const auto& m : table) c.compiled[Key(moduleId, m.id)].push_back(Registered{table.data(), m.text ? m.text : u""});
}

// Per message, removes the latest entry from this table, matched by its data pointer, so an
// earlier registration of the key shows again; keys left with no entries are erased.
void SResManager::UnregisterMessages(std::int32_t moduleId, std::span<const SResMessage> table) {
    auto& c = Cat();
    std::unique_lock g(c.mutex);
    for (const auto& m : table) {
        auto it = c.compiled.find(Key(moduleId, m.id));
        if (it == c.compiled.end()) continue;
        auto& v = it->second;
        for (auto r = v.rbegin(); r != v.rend(); ++r) {
            if (r->table == table.data()) {
                // std::next(r).base() is the forward iterator to the element r points at.
                v.erase(std::next(r).base());
                break;
            }
        }
        if (v.empty()) c.compiled.erase(it);
    }
}

// Parses into a fresh map before locking, so readers never see a half-read file; success replaces
// every earlier override, failure leaves them as they were.
bool SResManager::LoadOverrideFile(const std::string& path, std::string* error) {
    std::unordered_map<std::uint64_t, SWCharString> fresh;
    if (!ReadOverrides(path, fresh, error)) return false;
    auto& c = Cat();
    std::unique_lock g(c.mutex);
    c.overrides = std::move(fresh);
    return true;
}

void SResManager::ClearOverrides() {
    auto& c = Cat();
    std::unique_lock g(c.mutex);
    c.overrides.clear();
}

std::string SResManager::GetLocale() {
    auto& c = Cat();
    std::shared_lock g(c.mutex);
    return c.locale;
}

// Registers on construction and unregisters on destruction; the table's storage must outlive this
// object.
SResMessageTable::SResMessageTable(std::int32_t moduleId, std::span<const SResMessage> table)
    : m_module(moduleId), m_table(table) {
    SResManager::RegisterMessages(m_module, m_table);
}

SResMessageTable::~SResMessageTable() { SResManager::UnregisterMessages(m_module, m_table); }

// ---- SResString ---------------------------------------------------------------------------

namespace {

template <class Arg>
void FormatImpl(SWCharString& out, std::u16string_view pattern, std::span<const Arg> args) {
    // Reserves for the pattern plus every argument, enough unless a placeholder repeats.
    std::size_t extra = 0;
    for (const auto& a : args) extra += a.size();
    out.reserve(out.size() + pattern.size() + extra);
    const std::size_t n = pattern.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t pct = pattern.find(u'%', i);
        if (pct == std::u16string_view::npos) {
            out.append(pattern.substr(i));
            break;
        }
        out.append(pattern.substr(i, pct - i));
        i = pct + 1;
        // "%%" writes one '%'.
        if (i < n && pattern[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        // A '%' not followed by a digit 1 to 9 is copied literally, so %0 is not a placeholder.
        if (i >= n || pattern[i] < u'1' || pattern[i] > u'9') {
            out.push_back(u'%');
            continue;
        }
        // Takes one or two digits. Example: "%12x" is argument 12 followed by "x"; with fewer than
        // 12 arguments "%12" stays in the output.
        std::size_t number = pattern[i] - u'0';
        std::size_t end = i + 1;
        if (end < n && pattern[end] >= u'0' && pattern[end] <= u'9') {
            number = number * 10 + (pattern[end] - u'0');
            ++end;
        }
        if (number <= args.size()) out.append(std::u16string_view(args[number - 1]));
        else out.append(pattern.substr(pct, end - pct));  // missing argument: left visible
        i = end;
    }
}

}  // namespace

SResString::SResString(std::uint32_t messageId, std::int32_t moduleId)
    : m_pattern(SResManager::LoadStringW(messageId, moduleId)) {}

SResString SResString::FromPattern(std::u16string_view pattern) {
    SResString s;
    s.m_pattern.assign(pattern);
    return s;
}

SResString& SResString::AddArg(std::u16string_view arg) {
    m_args.Add(SWCharString(arg));
    return *this;
}

SResString& SResString::AddArg(std::int64_t number) {
    m_args.Add(SWCharStringConv::ToString(number));
    return *this;
}

// Formats the loaded pattern with the arguments added so far; a message not found gives an empty
// pattern and so an empty result.
SWCharString SResString::ToString() const { return Format(m_pattern, m_args); }

void SResString::FormatAppend(SWCharString& out, std::u16string_view pattern, std::span<const SWCharString> args) {
    FormatImpl(out, pattern, args);
}
void SResString::FormatAppend(SWCharString& out, std::u16string_view pattern,
                              std::span<const std::u16string_view> args) {
    FormatImpl(out, pattern, args);
}

SWCharString SResString::Format(std::u16string_view pattern, std::span<const SWCharString> args) {
    SWCharString out;
    FormatImpl(out, pattern, args);
    return out;
}

SWCharString SResString::Format(std::u16string_view pattern, std::initializer_list<std::u16string_view> args) {
    SWCharString out;
    FormatImpl(out, pattern, std::span<const std::u16string_view>(args.begin(), args.size()));
    return out;
}

}  // namespace TarnLib301
