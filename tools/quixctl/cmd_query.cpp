// quixctl query: one repository query run on a management server's
// information store, every batch fetched.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include <quixframework/infostoreprovider.h>
#include <quixidl/flat.h>
#include <quixframework/serverkinds.h>
#include <quixlibhelper/abuse.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include "bagjson.h"
#include "commands.h"
#include "frameworkfailure.h"
#include "orbclient.h"
#include "seconds.h"

namespace quixctl {

namespace {

using QuixORB::SQUIXString;
using TarnLib301::SWCharString;

// Parsed arguments. batch defaults to 1150 objects and is limited to 1-10000 by its option.
// timeout is in seconds.
struct Words {
    std::string cms, query;
    int batch = 1150;
    double timeout = 30;
};

// Turns one wire record into JSON. The property bag text is loaded only when it is non-null and
// non-empty, so a record without one gets its properties from an empty bag.
Json RecordJson(const QUIX_QUIXi_info_wire_ob3& r) {
    auto bag = TarnLib301::MakeSmartRefCount<Roradirezozor301::CWireObject>();
    const char* text = r.propBag.in();
    if (text && *text) bag->Set(std::string_view(text), true);
    return Json{{"uid", r.uid},
                {"parentId", r.parentId},
                {"name", SQUIXString::ToSWCharString(r.name).toUtf8()},
                {"objType", r.objType},
                {"lastTimeStamp", r.lastTimeStamp},
                {"properties", BagToJson(*bag)}};
}

// Names the management server by the --cms text as both its name and its address, with kind CMS.
// It gets the server's information store through its port listener and narrows it. It runs the
// query and gathers the first batch, then every further batch from the iterator. All records are
// printed as one JSON array only at the end, so a failure part-way prints no partial output.
int Query(const Words& w) {
    const auto limit = Millis(w.timeout);
    const SWCharString cms = SWCharString::FromUtf8(w.cms);
    auto spec = TarnLib301::MakeSmartRefCount<Roradirezozor301::ServerSpec>(
        cms, SWCharString(Roradirezozor301::ServerKinds::CMS), cms);
    // The client ORB must be set up before any remote object is obtained.
    ClientORB();
    Json out = Json::array();
    try {
        CORBA::Object_var service =
            Roradirezozor301::SocketInfoStoreProvider(limit).getInfoStore(spec, u"vesk:iiop://;S2SDSCVRY=true");
        // Created before the narrow and held until the try block ends, so the store and iterator
        // calls below run under the same limit as the lookup.
        QuixORB::ThreadCallTimeout callLimit(limit);
        QUIX_QUIXi_InfoStoreEx3_var store = QUIX_QUIXi_InfoStoreEx3::_narrow(service);
        if (CORBA::is_nil(store)) return Fail("query: the management server gave no information store");
        QUIX_QUIXi_InfoWireObjects3_var batch;
        QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
        // batch.out() and iter.out() release any earlier value before the store fills them.
        store->queryEx3(w.batch, 0, SQUIXString(SWCharString::FromUtf8(w.query)), batch.out(), iter.out());
        for (CORBA::ULong i = 0; i < batch->length(); ++i) out.push_back(RecordJson(batch[i]));
        // A nil iterator means the first batch held everything. Otherwise batches are fetched
        // until the server sets more to false, each replacing the previous one in batch.
        for (CORBA::Boolean more = !CORBA::is_nil(iter); more;) {
            iter->getNextBatchEx3(w.batch, batch.out(), more);
            for (CORBA::ULong i = 0; i < batch->length(); ++i) out.push_back(RecordJson(batch[i]));
        }
    } catch (const Roradirezozor301::QUIXFrameworkException& e) {
        // Framework exceptions are caught first, before the CORBA handlers below.
        return Fail("query: " + FrameworkFailureText(e));
    } catch (const QUIX_quix_abuse& e) {
        // The details name the server's source file first; the user wants
        // the server's explanation (the whole details when it gave none).
        const SWCharString details = SQUIXString::ToSWCharString(e.details);
        // Explanation drops the leading source-file part of the details; when it yields nothing,
        // the whole details are shown.
        const SWCharString why = Roradirezozor301::abuse::Explanation(details);
        return Fail("query: the server refused the query: " + (why.empty() ? details : why).toUtf8());
    } catch (const CORBA::SystemException& e) {
        // GenericClientException maps the system exception to a reason line and a detail, shown as
        // "reason (detail)".
        const Roradirezozor301::GenericClientException mapped(e);
        return Fail("query: " + mapped.get_ReasonLine().toUtf8() + " (" + mapped.get_Detail().toUtf8() + ")");
    } catch (const CORBA::Exception& e) {
        // Must follow the SystemException handler: SystemException derives from CORBA::Exception,
        // so this one catches only the other CORBA exceptions.
        return Fail(std::string("query: the server failed the query: CORBA ") + e._name());
    }
    std::cout << out.dump(2) << "\n";
    return kExitOk;
}

}  // namespace

void AddQuery(CLI::App& root) {
    CLI::App& query = AddCommand(
        root, "query", "run a repository query on a management server's information store",
        "Runs QUERY (SELECT props FROM KE_SYSTEMOBJS [WHERE ...] [ORDER BY ...]; see\n"
        "docs/management-server.md for the language) on the information store of the\n"
        "management server at --cms (HOST or HOST:PORT, port 6400 when left out), fetches\n"
        "every batch, and prints a JSON array with one record per object: uid, parentId,\n"
        "name, objType, lastTimeStamp and its selected properties (the form of 'quixctl\n"
        "bag decode'). A malformed query fails (status 1) with the position and what was\n"
        "expected there. Every remote wait ends within --timeout seconds.");
    auto w = std::make_shared<Words>();
    query.add_option("QUERY", w->query, "the query text")->required();
    query.add_option("--cms", w->cms, "the management server: HOST or HOST:PORT")->required();
    // capture_default_str makes the help show the 1150 default.
    query.add_option("--batch", w->batch, "objects per batch")->check(CLI::Range(1, 10000))->capture_default_str();
    AddSeconds(query, "--timeout", w->timeout, 0.001, 3600, "seconds each remote wait may take");
    OnRun(query, [w] { return Query(*w); });
}

}  // namespace quixctl
