// A first property bag: typed and nested properties, the text form written
// and read back, properties looked up by name, and what a malformed text
// reports. Runs as a test of the suite (exit status 0).
#include <cstdint>
#include <iostream>

#include <quixlibhelper/wireob.h>

using Roradirezozor301::CWireObject;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SAsciiString;
using TarnLib301::SWCharString;

int main() {
    // A bag is reference-counted: MakeSmartRefCount creates it and the
    // CSmartRefCountPtr (and every copy of it) keeps it alive.
    CSmartRefCountPtr<CWireObject> report = MakeSmartRefCount<CWireObject>();

    // Properties are named by the platform's well-known names (a fixed
    // table of ids) or by any name of your own, which gets an id the first
    // time this process sees it. Names ignore letter case.
    report->SetPropLong(u"ZO_ID", 4711);
    report->SetPropString(u"ZO_NAME", u"Quarterly r\u00e9sum\u00e9");
    report->SetPropBoolean(u"ZO_HIDDEN_OBJECT", false);
    report->SetPropDouble(u"Example.Ratio", 0.75);

    // A nested bag is a property too; SetPropBag creates it (or returns the
    // one there) and hands out a pointer that shares it with the parent.
    CSmartRefCountPtr<CWireObject> schedule = report->SetPropBag(u"Example.Schedule");
    schedule->SetPropString(u"ZO_NAME", u"weekly");
    schedule->SetPropLong(u"Example.Hour", 6);

    // The text form: one ASCII string that any process of the platform reads.
    const SAsciiString text = report->MakeURLA();
    std::cout << "text form: " << text << "\n";

    // Reading it back into a new bag; on a malformed text Set returns false,
    // keeps what it read before the fault and says where the fault is.
    CSmartRefCountPtr<CWireObject> copy = MakeSmartRefCount<CWireObject>();
    CWireObject::TextError error;
    if (!copy->Set(text, true, &error)) {
        std::cerr << "cannot read the text at offset " << error.offset << ": expected " << error.expected << "\n";
        return 1;
    }

    // Looking properties up by name: the getters return 0 when the property
    // is absent or of another type.
    std::int32_t id = 0;
    SWCharString name;
    if (!copy->GetPropLong(u"ZO_ID", id) || !copy->GetPropString(u"zo_name", name)) return 1;
    std::cout << "ZO_ID " << id << ", ZO_NAME " << name.toUtf8() << "\n";

    // A nested bag stays text until it is first used; GetPropBag decodes it
    // (and throws CWireObject::PropError when its text is malformed).
    std::int32_t hour = 0;
    if (!copy->GetPropBag(u"Example.Schedule")->GetPropLong(u"Example.Hour", hour) || hour != 6) return 1;
    std::cout << "Example.Schedule/Example.Hour " << hour << "\n";

    // CheckText reads a whole text, nested bags included, and reports the
    // first fault: here a blank where a flag digit belongs.
    if (CWireObject::CheckText("3&2=7,0 3", &error)) return 1;
    std::cout << "\"3&2=7,0 3\" is malformed at offset " << error.offset << ": expected " << error.expected << "\n";
    return error.offset == 7 ? 0 : 1;
}
