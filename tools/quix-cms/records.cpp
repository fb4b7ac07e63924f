#include "records.h"

#include <quixlibhelper/proplist.h>
#include <quixorb/squixstring.h>
#include <tarnlib/refcount.h>

namespace quixcms {

using Roradirezozor301::CPropList;
using Roradirezozor301::CWireObject;

Selection::Selection(const Query& query) : m_all(query.selectAll) {
    for (const auto& name : query.selection) m_names.insert(Fold(name));
}

bool Selection::selectedId(std::int32_t id, std::unordered_map<std::int32_t, bool>& cache) const {
    if (m_all) return true;
    if (auto it = cache.find(id); it != cache.end()) return it->second;
    TarnLib301::SWCharStringCI name;
    const bool selected = CWireObject::LookupProperty(id, name) && has(Fold(name));
    cache.emplace(id, selected);
    return selected;
}

void Selection::record(const StoredObject& object, std::unordered_map<std::int32_t, bool>& cache,
                       QUIX_QUIXi_info_wire_ob3& r) const {
    r.uid = object.id;
    r.parentId = object.parentId;
    r.name = QuixORB::SQUIXString::ToCORBA(object.name);
    r.objType = object.type;
    r.options = 0;
    r.lastTimeStamp = object.timestamp;

    auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
    if (m_all) {
        bag->Set(*object.properties, Roradirezozor301::ePropAll, true);
    } else {
        CPropList ids;
        object.properties->GetPropertyIds(ids);
        const TarnLib301::CSmartRefCountPtr<const CWireObject> source(object.properties);
        for (std::int32_t i = 0; i < ids.GetSize(); ++i)
            if (selectedId(ids.GetAt(i), cache)) bag->CopyProp(ids.GetAt(i), source);
    }
    // The properties the store keeps as columns, when selected.
    if (selectedId(kIdProperty, cache)) bag->SetPropLong(kIdProperty, static_cast<std::int32_t>(object.id));
    if (selectedId(kNameProperty, cache)) bag->SetPropString(kNameProperty, TarnLib301::SWCharString(object.name));
    if (selectedId(kParentIdProperty, cache))
        bag->SetPropLong(kParentIdProperty, static_cast<std::int32_t>(object.parentId));
    if (selectedId(kTypeProperty, cache)) bag->SetPropLong(kTypeProperty, object.type);

    r.propBag = CORBA::string_dup(bag->MakeURLA().c_str());
    r.scheduleInfo = CORBA::string_dup("");
    r.processingInfo = CORBA::string_dup("");
}

}  // namespace quixcms
