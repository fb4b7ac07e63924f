// The diagnostic listing of a bag and the expansion of property references
// in a pattern.
#define QUIX_MODULE "wireob"

#include <iostream>

#include "quixlibhelper/wireob.h"
#include "wireobdates.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// The words are appended in a fixed order, each followed by a space. Example: read-only and dirty
// give "read-only dirty ".
void AppendFlagWords(std::string& s, const TypeHolder& h) {
    static const struct {
        int bit;
        const char* word;
    } kWords[] = {{ePropReadOnly, "read-only "}, {ePropIndex, "index "}, {ePropDirty, "dirty "},
                  {ePropDelete, "delete "}, {ePropNoCopy, "no-copy "}};
    for (const auto& w : kWords)
        if (h.isPropBitSet(short(w.bit))) s += w.word;
}

}  // namespace

// Prints one line per property, indented by `indent` tabs, with a negative indent treated as 0. A
// nested bag prints a header line and then its own properties one tab deeper. An unknown name
// prints as empty.
void CWireObject::Dump(std::ostream& os, int indent) const {
    SWCharStringCI name;
    SWCharString text;
    for (const auto& [id, h] : m_ProperitesBag) {
        std::string line(std::size_t(std::max(indent, 0)), '\t');
        if (!LookupProperty(id, name)) name.clear();
        line += name.toUtf8();
        if (h->getFamily() == TypeHolder::Family::Bag) {
            line += ": <PropertyBag> (";
            AppendFlagWords(line, *h);
            line += ")\n";
            os << line;
            if (auto bag = static_cast<const WireObjectHolder&>(*h).value()) bag->Dump(os, indent + 1);
            continue;
        }
        line += ": ";
        const bool dateTime = h->getFamily() == TypeHolder::Family::Double && h->isPropBitSet(ePropDateTime);
        if (dateTime) {
            // The pattern starts with a space, so the line shows two spaces after the colon. A
            // number that is no date prints nothing.
            if (detail::FormatDateTime(static_cast<const DoubleHolder&>(*h).value(), u" yyyy/MM/dd HH:mm:ss UTC", text))
                line += text.toUtf8();
        } else if (h->getFamily() == TypeHolder::Family::WString) {
            line += '"' + static_cast<const SWCharStringHolder&>(*h).value().toUtf8() + '"';
        } else if (h->getFamily() == TypeHolder::Family::Boolean) {
            line += static_cast<const BoolHolder&>(*h).value() ? "true" : "false";
        } else if (h->ToString(text)) {
            line += text.toUtf8();
        } else {
            line += "<Any>";
        }
        line += " (";
        AppendFlagWords(line, *h);
        // The type is named only for plain doubles and for 64-bit integers. Example: a dirty
        // double ends in "(dirty double)".
        if (!dateTime && h->getFamily() == TypeHolder::Family::Double) line += "double";
        if (h->getFamily() == TypeHolder::Family::LongLong) line += "longlong";
        line += ")\n";
        os << line;
    }
}

void CWireObject::Dump() const { Dump(std::cout, 0); }

// Each "%name%" becomes that property's text, "%%" becomes "%", and date-times use
// "yyyy-MM-dd-HH-mm-ss". Example: "a%%b" gives "a%b", and "x%Title%y" with Title holding "T" gives
// "xTy".
SWCharString CWireObject::FormatPropString(const SWCharStringCI& pattern) const {
    SWCharString out;
    out.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t open = pattern.find(u'%', i);
        if (open == SWCharString::npos) {
            out.append(pattern, i, SWCharString::npos);
            break;
        }
        out.append(pattern, i, open - i);
        const std::size_t close = pattern.find(u'%', open + 1);
        if (close == SWCharString::npos) {
            // An unpaired "%" stays as it is.
            out.append(pattern, open, SWCharString::npos);
            break;
        }
        i = close + 1;
        // An empty name between the two signs is the escape for a literal "%".
        if (close == open + 1) {
            out += u'%';
            continue;
        }
        const std::int32_t id = LookupProperty(std::u16string_view(pattern).substr(open + 1, close - open - 1));
        const TypeHolder* h = holderAt(id);
        if (!h) continue;  // an absent property expands to nothing
        SWCharString value;
        if (h->getFamily() == TypeHolder::Family::Double && h->isPropBitSet(ePropDateTime)) {
            detail::FormatDateTime(static_cast<const DoubleHolder&>(*h).value(), u"yyyy-MM-dd-HH-mm-ss", value);
        } else {
            // A failed conversion leaves `value` empty, so the reference expands to nothing.
            h->ToString(value);
        }
        out += value;
    }
    return out;
}

}  // namespace Roradirezozor301
