// The sample bag of the property-bag benchmarks: a server's entry as the
// directory lists it.
#pragma once

#include "quixlibhelper/wireob.h"

namespace quixbench {

using namespace Roradirezozor301;
using namespace TarnLib301;

// A server's entry as the directory lists it: 15 properties (texts, longs,
// booleans, a date-time and a nested list of cluster members).
inline CSmartRefCountPtr<CWireObject> DirectoryEntry() {
    auto bag = MakeSmartRefCount<CWireObject>();
    bag->SetPropLong(u"ZO_SERVER_ID", 1047);
    bag->SetPropString(u"ZO_SERVER_KIND", u"reportjobserver");
    bag->SetPropString(u"ZO_SERVER_IOR",
                       u"IOR:010000002800000049444c3a76656c6d6f722e636f6d2f496d706c536572762f5645534b466163746f72793a"
                       u"332e3100010000000000000064000000010102000e0000003139322e3136382e312e313200e918");
    bag->SetPropBoolean(u"ZO_SERVER_IS_ALIVE", true);
    bag->SetPropString(u"ZO_FRIENDLY_NAME", u"Report Job Server (north)");
    bag->SetPropString(u"ZO_SERVER_NAME", u"reports-north.example.com:6401");
    bag->SetPropString(u"ZO_CLUSTER_NAME", u"@production");
    bag->SetPropLong(u"ZO_APS_LOAD", 37);
    bag->SetPropDateTime(u"ZO_TIMESTAMP", SDateTime(2024, 3, 5, 14, 7, 9, 250));
    bag->SetPropString(u"ZO_NTSERVICE_NAME", u"quixjobserver");
    bag->SetPropBoolean(u"ZO_REGISTER_TO_APS", true);
    bag->SetPropBoolean(u"ZO_SERVER_REGISTERING", false);
    bag->SetPropLong(u"ZO_SERVER_TIMESTAMP", 1709647629, 1 << ePropDirty);
    bag->SetPropString(u"ZO_SERVER_DESCRIPTOR", u"Version 3.1 build 2024.03");
    auto members = bag->SetPropBag(u"ZO_CLUSTER_MEMBERS");
    members->SetPropLong(u"ZO_TOTAL", 3);
    members->SetPropString(u"1", u"cms1.example.com:6400");
    members->SetPropString(u"2", u"cms2.example.com:6400");
    members->SetPropString(u"3", u"cms3.example.com:6400");
    return bag;
}

}  // namespace quixbench
