/*
 * Turns a stored row into the record and bag text a query sends back, keeping only the selected
 * properties. Selection holds the folded names asked for and whether any column-kept property is
 * among them; selectedId answers per property id and memoizes in a per-batch cache. copyEntries
 * scans a stored text in the current form and either passes it whole, rebuilds it from the
 * selected entries, or gives up. When it gives up, decodedBagText decodes the bag, copies the
 * selected properties, adds the selected column values and encodes the result.
 */
#include "records.h"

#include <cctype>
#include <cstring>

#include <quixlibhelper/proplist.h>
#include <quixorb/squixstring.h>
#include <tarnlib/refcount.h>
#include <quixlibhelper/typeholderbase.h>

namespace quixcms {

using Roradirezozor301::CPropList;
using Roradirezozor301::CWireObject;
using Roradirezozor301::TypeHolder;

Selection::Selection(const Query& query) : m_all(query.selectAll) {
    for (const auto& name : query.selection) m_names.insert(Fold(name));
    for (const std::int32_t id : {kIdProperty, kNameProperty, kParentIdProperty, kTypeProperty}) {
        TarnLib301::SWCharStringCI name;
        // With selectAll, has is true for every name, so m_columns is set whenever these look-ups
        // succeed and such rows are always decoded.
        if (CWireObject::LookupProperty(id, name) && has(Fold(name))) m_columns = true;
    }
}

bool Selection::selectedId(std::int32_t id, Cache& cache) const {
    if (m_all) return true;
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    TarnLib301::SWCharStringCI name;
    const bool selected = CWireObject::LookupProperty(id, name) && has(Fold(name));
    cache.emplace(id, selected);
    return selected;
}

Selection::Copied Selection::copyEntries(std::string_view stored, Cache& cache, std::string& out) const {
    out.clear();
    // Column values such as the id or name are not in the stored text, so a selection needing them
    // must go through decodedBagText.
    if (m_columns) return Copied::No;
    if (stored.empty()) return Copied::Whole;
    // "3", a separator, then entries "id[=value],flags" joined by "&"; a
    // nested bag's value is braced and may hold "&" of its own.
    if (stored[0] != '3') return Copied::No;
    if (stored.size() == 1) return Copied::Entries;  // no entries: ""
    const char* const end = stored.data() + stored.size();
    // Entries start after the leading "3" and whatever character stands second.
    const char* entry = stored.data() + 2;
    if (entry >= end) return Copied::No;
    bool kept = false;
    bool copying = false;  // an entry was left out: `out` holds those kept
    for (;;) {
        const char* cur = entry;
        while (cur < end && *cur != '=' && *cur != ',' && *cur != '&' && *cur != '{' && *cur != '}') ++cur;
        // The id must be non-empty and end at '=' (a value follows) or ',' (flags follow
        // directly); a brace or '&' there means the text is not understood.
        if (cur == end || cur == entry || (*cur != '=' && *cur != ',')) return Copied::No;
        const std::int32_t id = TypeHolder::DecodePropertyId(entry, cur, TypeHolder::Version3);
        if (id < 0) return Copied::No;
        // The rest of the entry: a plain value holds no separator, so the
        // entry ends at the next "&"; a braced one at its closing brace.
        const char* flags = nullptr;  // after the entry's last "," outside braces
        if (*cur == '=' && cur + 1 < end && cur[1] == '{') {
            int depth = 0;
            for (++cur; cur < end && (depth > 0 || *cur != '&'); ++cur) {
                if (*cur == '{') {
                    ++depth;
                } else if (*cur == '}') {
                    if (--depth < 0) return Copied::No;
                } else if (*cur == ',' && depth == 0) {
                    flags = cur + 1;
                }
            }
            if (depth != 0) return Copied::No;
        } else {
            const auto* amp = static_cast<const char*>(std::memchr(cur, '&', std::size_t(end - cur)));
            const char* last = amp ? amp : end;
            // A plain value's flags start after the last ',' before the next '&'.
            const auto* comma = static_cast<const char*>(::memrchr(cur, ',', std::size_t(last - cur)));
            if (comma) flags = comma + 1;
            if (std::memchr(cur, '{', std::size_t(last - cur)) || std::memchr(cur, '}', std::size_t(last - cur)))
                return Copied::No;
            cur = last;
        }
        // Every entry must end in at least one flag character, all alphanumeric.
        if (!flags || flags == cur) return Copied::No;
        for (const char* f = flags; f < cur; ++f)
            if (!std::isalnum(static_cast<unsigned char>(*f))) return Copied::No;
        if (selectedId(id, cache)) {
            if (copying) {
                if (kept) out += '&';
                out.append(entry, cur);
            }
            kept = true;
        } else if (!copying) {
            // Those before this one were all kept: the stored text up to it.
            copying = true;
            out.reserve(stored.size());
            // Example: with entries 1=a,f&2=b,g and only id 1 selected, the second entry copies
            // the stored text up to the '&' before it, giving the prefix and 1=a,f. Had the first
            // entry been left out, only the leading two characters would be copied.
            out.assign(stored.data(), kept ? entry - 1 : stored.data() + 2);
        }
        if (cur == end) break;
        if (cur + 1 == end) return Copied::No;  // a text ending in "&"
        entry = cur + 1;
    }
    // No entry selected yields an empty text, not the leading "3".
    if (!kept) {
        out.clear();
        return Copied::Entries;
    }
    // Whole means nothing was left out, so the caller sends the stored string itself.
    return copying ? Copied::Entries : Copied::Whole;
}

std::string Selection::decodedBagText(const StoredRow& row, Cache& cache) const {
    auto properties = TarnLib301::MakeSmartRefCount<CWireObject>();
    // An empty bag decodes to no properties; the columns may still be added below.
    if (!row.bag.empty()) properties->Set(std::string_view(row.bag), true);
    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
    if (m_all) {
        bag->Set(*properties, Roradirezozor301::ePropAll, true);
    } else {
        CPropList ids;
        properties->GetPropertyIds(ids);
        const TarnLib301::CSmartRefCountPtr<const CWireObject> source(properties);
        for (std::int32_t i = 0; i < ids.GetSize(); ++i)
            if (selectedId(ids.GetAt(i), cache)) bag->CopyProp(ids.GetAt(i), source);
    }
    // The properties the store keeps as columns, when selected.
    if (selectedId(kIdProperty, cache)) bag->SetPropLong(kIdProperty, static_cast<std::int32_t>(row.id));
    if (selectedId(kNameProperty, cache)) bag->SetPropString(kNameProperty, TarnLib301::SWCharString(row.name));
    if (selectedId(kParentIdProperty, cache))
        bag->SetPropLong(kParentIdProperty, static_cast<std::int32_t>(row.parentId));
    if (selectedId(kTypeProperty, cache)) bag->SetPropLong(kTypeProperty, row.type);
    return std::string(bag->MakeURLA());
}

std::string Selection::bagText(const StoredRow& row, Cache& cache) const {
    std::string text;
    switch (copyEntries(row.bag, cache, text)) {
        case Copied::Whole: return row.bag;
        case Copied::Entries: return text;
        default: return decodedBagText(row, cache);
    }
}

void Selection::record(const StoredRow& row, Cache& cache, QUIX_QUIXi_info_wire_ob3& r) const {
    r.uid = row.id;
    r.parentId = row.parentId;
    r.name = QuixORB::SQUIXString::ToCORBA(row.name);
    r.objType = row.type;
    // Options and the schedule and processing strings are always sent empty.
    r.options = 0;
    r.lastTimeStamp = row.timestamp;
    std::string text;
    switch (copyEntries(row.bag, cache, text)) {
        case Copied::Whole: r.propBag = CORBA::string_dup(row.bag.c_str()); break;
        case Copied::Entries: r.propBag = CORBA::string_dup(text.c_str()); break;
        default: r.propBag = CORBA::string_dup(decodedBagText(row, cache).c_str());
    }
    r.scheduleInfo = CORBA::string_dup("");
    r.processingInfo = CORBA::string_dup("");
}

}  // namespace quixcms
