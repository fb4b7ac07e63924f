// Message texts: SResManager resolves a (message id, module id) pair to a
// localised pattern with numbered placeholders "%1", "%2", ...; SResString
// fills them.
//
// Catalogues. Each library compiles its English patterns in as a static
// table and registers it at load time with an SResMessageTable object at
// namespace scope:
//
//     const TarnLib301::SResMessage kMessages[] = {{61303, u"Server %1 not found"}, ...};
//     const TarnLib301::SResMessageTable kRegistered(0, kMessages);
//
// The table's texts must outlive the registration (string literals do).
// A later registration of the same (module, id) hides an earlier one until
// it is unregistered.
//
// Locale overrides. SResManager::Initialize reads at most one override file
// whose entries take precedence over the compiled-in patterns:
//   - the locale is Initialize's argument, else the environment variable
//     KLD_LOCALE, else LC_ALL, LC_MESSAGES, LANG (first one set); its
//     codeset and modifier are dropped ("de_DE.UTF-8" -> "de_DE"); "C",
//     "POSIX" and an empty locale mean no override;
//   - the folder is KLD_MESSAGES_DIR, else share/quixlib/messages beside
//     the installed library (<prefix>/share/quixlib/messages);
//   - the file is <folder>/<locale>.msg, else <folder>/<language>.msg
//     ("de_DE" then "de").
// Override file format (UTF-8, one entry a line):
//     # a comment; blank lines are ignored
//     61303 = Serveur %1 introuvable
//     7:1001 = text for message 1001 of module 7
// The key is "[module:]id" in decimal (module 0 when left out); blanks
// around the key and after "=" are dropped. In the text, "\n", "\t", "\s"
// (a blank, e.g. to keep one at the start) and "\\" are escapes. A line that
// does not follow this form is skipped and traced (module "sres").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "tarnlib/containers.h"
#include "tarnlib/sstring.h"

namespace TarnLib301 {

/// One compiled-in message pattern.
struct SResMessage {
    std::uint32_t id;
    const char16_t* text;
};

class SResManager {
public:
    /// Loads the override file of the locale (see above). Calls nest: each
    /// Initialize needs a Terminate, and only the first one loads. Returns
    /// false when an override file was found but could not be read; the
    /// compiled-in patterns work either way, with or without Initialize.
    static bool Initialize(std::string_view locale = {});
    /// Ends one Initialize; the last one drops the overrides.
    static void Terminate();

    /// The pattern of a message, or an empty text when the id is unknown.
    static SWCharString LoadStringW(std::uint32_t messageId, std::int32_t moduleId = 0);
    /// The same; false (out unchanged) when the id is unknown.
    static bool LoadStringW(std::uint32_t messageId, std::int32_t moduleId, SWCharString& out);

    static void RegisterMessages(std::int32_t moduleId, std::span<const SResMessage> table);
    static void UnregisterMessages(std::int32_t moduleId, std::span<const SResMessage> table);

    /// Reads an override file in the format above, replacing the overrides
    /// in effect (whatever the Initialize count). False when the file cannot
    /// be read; `error` then says why.
    static bool LoadOverrideFile(const std::string& path, std::string* error = nullptr);
    /// Drops the overrides.
    static void ClearOverrides();
    /// The locale the last Initialize chose ("" for none).
    static std::string GetLocale();
};

/// Registers a compiled-in table for as long as it lives.
class SResMessageTable {
public:
    SResMessageTable(std::int32_t moduleId, std::span<const SResMessage> table);
    ~SResMessageTable();
    SResMessageTable(const SResMessageTable&) = delete;
    SResMessageTable& operator=(const SResMessageTable&) = delete;

private:
    std::int32_t m_module;
    std::span<const SResMessage> m_table;
};

/// A message pattern with its arguments.
///
/// Placeholders: "%" followed by one or two decimal digits (1 to 99) is
/// replaced by that argument. A placeholder whose argument was not given
/// stays in the text as written ("%3"), so a missing argument is visible.
/// "%%" gives one "%"; a "%" not followed by a digit 1-9 (including "%0"
/// and a "%" at the end) is copied as it is. Arguments are inserted as
/// they are: a "%" inside an argument is never expanded.
class SResString {
public:
    /// The pattern of a message (empty when the id is unknown).
    explicit SResString(std::uint32_t messageId, std::int32_t moduleId = 0);
    /// A pattern given directly.
    static SResString FromPattern(std::u16string_view pattern);

    /// Appends the next argument (%1 first).
    SResString& AddArg(std::u16string_view arg);
    SResString& operator<<(std::u16string_view arg) { return AddArg(arg); }
    SResString& AddArg(std::int64_t number);

    const SWCharString& GetPattern() const noexcept { return m_pattern; }
    /// The pattern with its placeholders filled.
    SWCharString ToString() const;
    operator SWCharString() const { return ToString(); }

    /// Fills `pattern` with `args` (the rules above) and appends the result.
    static void FormatAppend(SWCharString& out, std::u16string_view pattern, std::span<const SWCharString> args);
    static void FormatAppend(SWCharString& out, std::u16string_view pattern,
                             std::span<const std::u16string_view> args);
    static SWCharString Format(std::u16string_view pattern, std::span<const SWCharString> args);
    static SWCharString Format(std::u16string_view pattern, std::initializer_list<std::u16string_view> args);

private:
    SResString() = default;
    SWCharString m_pattern;
    ZOArray<SWCharString> m_args;
};

}  // namespace TarnLib301
