/*
 * Implements the helpers the directory tests share. Find builds a ServerSpec from its fields,
 * makes sure the loopback ORB is up, and runs one RawCMSDirectory query into a fresh Results.
 * Names, Text and Long read properties back out of those result bags. Failure captures the
 * QUIXFrameworkException a call throws, and ExpectFailure checks its code, message id and single
 * parameter.
 */
#include "cmsfixture.h"

#include <gtest/gtest.h>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>

#include "quixtest/loopbackorb.h"

namespace directorytest {

using namespace Roradirezozor301;
using TarnLib301::SWCharString;

// Only LoopbackORB's side effect is wanted; the local reference is dropped on return.
void UseTestORB() { CORBA::ORB_var orb = quixtest::LoopbackORB(); }

Results Find(const std::u16string& cms, const std::u16string& kind, const std::u16string& name, int useLike,
             const std::u16string& cluster, std::int32_t group, std::int32_t groupMode, const std::u16string& select) {
    UseTestORB();
    auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(name, kind, cms, cluster, true, group, groupMode);
    Results results;
    RawCMSDirectory().find(spec, u"vesk:iiop://;S2SDSCVRY=true", select, useLike, results);
    return results;
}

std::vector<std::string> Names(const Results& results) {
    std::vector<std::string> names;
    for (const auto& bag : results) names.push_back(Text(*bag, u"ZO_NAME"));
    return names;
}

std::string Text(const CPropWireObject& bag, const char16_t* property) {
    SWCharString value;
    std::int32_t flags = 0;
    // The flags output is ignored. A property that is missing or not text gives an empty string.
    return bag.GetProperty(CWireObject::LookupProperty(property), value, flags) ? value.toUtf8() : std::string();
}

std::int32_t Long(const CPropWireObject& bag, const char16_t* property) {
    std::int32_t value = -1, flags = 0;
    // -1 is preset and returned on failure, so a test cannot tell an absent property from a stored
    // -1.
    return bag.GetProperty(CWireObject::LookupProperty(property), value, flags) ? value : -1;
}

QUIXFrameworkException Failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const QUIXFrameworkException& e) {
        return e;
    }
    // ADD_FAILURE is non-fatal, so the test goes on and gets an exception with GeneralFailure and
    // empty details, which the caller's checks then reject.
    ADD_FAILURE() << "no QUIXFrameworkException";
    return QUIXFrameworkException(QUIXFrameworkException::GeneralFailure, u"", 0);
}

void ExpectFailure(const QUIXFrameworkException& e, QUIXFrameworkException::ErrorCodes kind, std::uint32_t messageId,
                   const std::u16string& parameter) {
    EXPECT_EQ(e.errCode(), kind) << e.details().toUtf8();
    EXPECT_EQ(e.getResId(), messageId);
    // ASSERT_EQ returns from this helper only, so a wrong parameter count never reads index 0 out
    // of range.
    ASSERT_EQ(e.getSubstParam().size(), 1u);
    EXPECT_EQ(e.getSubstParam()[0], parameter);
}

}  // namespace directorytest
