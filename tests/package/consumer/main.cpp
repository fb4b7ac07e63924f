#include <iostream>

#include <quixframework/serverspec.h>
#include <quixidl/flat.h>
#include <quixlibhelper/oci_config.h>
#include <quixorb/squixstring.h>
#include <tarnlib/sstring.h>

int main() {
    TarnLib301::SWCharString s(u"QUIXLIB CONSUMER OK");
    s.MakeLowerCase();
    // The ORB layer and the generated records are usable from outside.
    const SQUIXString wide(s);
    if (SQUIXString::ToSWCharString(wide.c_str()) != s) return 1;
    if (std::string(QUIX::_tc_property->id()) != "IDL:velmor.com/QUIX/property:1.0") return 1;
    // The bring-up library (with its private SSL dependencies) links and runs.
    using Roradirezozor301::OCI_Config;
    const TarnLib301::CParamLineArgs args(TarnLib301::SWCharString(u"-protocol mixed"));
    if (OCI_Config::LookupOption(args, TarnLib301::Registry(), OCI_Config::Protocol) != u"mixed") return 1;
    // The framework library links and runs.
    const Roradirezozor301::ServerSpec spec(u"", u"aps", u"cms1:6400");
    if (spec.getCMS() != u"cms1") return 1;
    std::cout << s.toUtf8() << "\n";
    return 0;
}
