/*
 * Turns a command line into named options and positional words. The argv constructor converts each
 * argument from UTF-8 and keeps the first as the program name; the string constructor splits text
 * with shell-like quoting. Parse then sorts the words into options and positionals. Options keep
 * first-seen order and match case-insensitively, and a repeated name replaces the earlier value.
 * ToCommandLine writes everything back as quoted -name=value words, then -- and the positional
 * words.
 */
#include <tarnlib/paramlineargs.h>

#include <tarnlib/senv.h>

namespace TarnLib301 {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

/// True when the word names an option (rather than being a value).
bool IsOptionWord(const SWCharString& w) {
    // A dash followed by a digit or dot reads as a negative number, not an option. So "-5" and
    // "--.5" are values, "-x" and "--" are options, and a lone "-" is a value.
    if (w.size() < 2 || w[0] != u'-') return false;
    char16_t c = w[1] == u'-' && w.size() > 2 ? w[2] : w[1];
    if (w == u"--") return true;
    return !((c >= u'0' && c <= u'9') || c == u'.');
}

}  // namespace

CParamLineArgs::CParamLineArgs(int argc, const char* const* argv) {
    std::vector<SWCharString> words;
    // Stops at the first null entry, even if argc is larger.
    for (int i = 0; i < argc && argv && argv[i]; ++i) {
        SWCharString w = SWCharString::FromUtf8(argv[i]);
        if (i == 0)
            m_program = std::move(w);
        else
            words.push_back(std::move(w));
    }
    Parse(words);
}

CParamLineArgs::CParamLineArgs(const SWCharString& commandLine) { Parse(SplitCommandLine(commandLine, &m_error)); }

CParamLineArgs CParamLineArgs::FromEnvironment(const char* variable) {
    auto v = SEnv::FindEnv(SWCharString::FromUtf8(variable ? variable : "KLD_CMDLINE"));
    return v ? CParamLineArgs(*v) : CParamLineArgs();
}

void CParamLineArgs::Parse(const std::vector<SWCharString>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const SWCharString& w = words[i];
        if (w == u"--") {
            // Everything after "--" is positional, even words that look like options.
            m_positional.insert(m_positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            return;
        }
        if (!IsOptionWord(w)) {
            m_positional.push_back(w);
            continue;
        }
        // Both "-name" and "--name" give the same option name.
        std::size_t start = w[1] == u'-' ? 2 : 1;
        int eq = w.find(u'=', start);
        if (static_cast<std::size_t>(eq) == start) {  // "-=x": no name, so no option
            m_positional.push_back(w);
            continue;
        }
        if (eq >= 0) {
            SetArg(w.mid(start, static_cast<std::size_t>(eq) - start), w.mid(static_cast<std::size_t>(eq) + 1));
        } else if (i + 1 < words.size() && !IsOptionWord(words[i + 1])) {
            SetArg(w.mid(start), words[i + 1]);
            ++i;
        } else {
            SetArg(w.mid(start), SWCharString());
        }
    }
}

bool CParamLineArgs::Lookup(const SWCharString& name, SWCharString& value) const {
    for (const auto& [n, v] : m_options)
        if (n.size() == name.size() && n.compareNoCase(name) == 0) {
            value = v;
            return true;
        }
    return false;
}

std::optional<SWCharString> CParamLineArgs::Lookup(const SWCharString& name) const {
    SWCharString v;
    if (!Lookup(name, v)) return std::nullopt;
    return v;
}

void CParamLineArgs::SetArg(const SWCharString& name, const SWCharString& value) {
    for (auto& [n, v] : m_options)
        if (n.size() == name.size() && n.compareNoCase(name) == 0) {
            v = value;
            return;
        }
    m_options.emplace_back(name, value);
}

bool CParamLineArgs::RemoveArg(const SWCharString& name) {
    for (auto it = m_options.begin(); it != m_options.end(); ++it)
        if (it->first.size() == name.size() && it->first.compareNoCase(name) == 0) {
            m_options.erase(it);
            return true;
        }
    return false;
}

std::vector<SWCharString> CParamLineArgs::SplitCommandLine(const SWCharString& text, SWCharString* error) {
    std::vector<SWCharString> words;
    SWCharString word;
    bool inWord = false;
    const std::size_t n = text.size();
    // Quotes group characters only within the current word, so a"b c"d yields the single word "ab
    // cd". An empty pair "" still yields an empty word because inWord is set.
    for (std::size_t i = 0; i < n;) {
        char16_t c = text[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == u'"') {
            ++i;
            while (i < n && text[i] != u'"') {
                // Inside double quotes, a backslash escapes only a quote or another backslash; any
                // other backslash is kept literally. Single quotes escape nothing.
                if (text[i] == u'\\' && i + 1 < n && (text[i + 1] == u'"' || text[i + 1] == u'\\')) ++i;
                word += text[i++];
            }
            // An unclosed quote records the error but keeps the text read so far as part of the
            // word.
            if (i >= n) {
                if (error) *error = u"unterminated double quote";
            } else {
                ++i;
            }
        } else if (c == u'\'') {
            ++i;
            while (i < n && text[i] != u'\'') word += text[i++];
            if (i >= n) {
                if (error) *error = u"unterminated single quote";
            } else {
                ++i;
            }
        } else if (c == u'\\' && i + 1 < n &&
                   (IsBlank(text[i + 1]) || text[i + 1] == u'"' || text[i + 1] == u'\'' || text[i + 1] == u'\\')) {
            word += text[i + 1];
            i += 2;
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

SWCharString CParamLineArgs::QuoteArgument(const SWCharString& word) {
    // An empty word is never plain, so it is written as "", which SplitCommandLine reads back as
    // an empty word.
    bool plain = !word.empty();
    for (char16_t c : word)
        if (IsBlank(c) || c == u'"' || c == u'\'' || c == u'\\') plain = false;
    if (plain) return word;
    SWCharString out = u"\"";
    for (char16_t c : word) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

SWCharString CParamLineArgs::ToCommandLine() const {
    SWCharString out;
    auto add = [&](const SWCharString& w) {
        if (!out.empty()) out += u' ';
        out += QuoteArgument(w);
    };
    // Each option is written as one -name=value word, so on re-parsing a value that starts with a
    // dash is not taken for the next option.
    for (const auto& [n, v] : m_options) add(u"-" + n + u"=" + v);
    if (!m_positional.empty()) {
        // The separator keeps positional words that look like options positional when the output
        // is parsed again.
        add(u"--");
        for (const auto& p : m_positional) add(p);
    }
    return out;
}

}  // namespace TarnLib301
