#include "cmsfixture.h"

#include <gtest/gtest.h>

#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>

#include "quixtest/freeport.h"
#include "quixtest/loopbackorb.h"
#include "quixtest/omniorbenv.h"

namespace directorytest {

using namespace Roradirezozor301;
using TarnLib301::SWCharString;

namespace {

std::vector<std::string> CmsArgs(const std::filesystem::path& db, std::uint16_t port, const std::string& name,
                                 const std::vector<std::string>& args) {
    quixtest::IsolateOmniORBConfig();
    std::vector<std::string> all = {"--db",       db.string(), "--listen", "127.0.0.1:" + std::to_string(port),
                                    "--orb-host", "127.0.0.1", "--name",   name,
                                    "--stdin-watch"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

CmsServer::CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name)
    : CmsServer(db, args, name, quixtest::FreeLoopbackPort()) {}

CmsServer::CmsServer(const std::filesystem::path& db, const std::vector<std::string>& args, const std::string& name,
                     std::uint16_t port)
    : EventProcess(QUIX_CMS_PATH, CmsArgs(db, port, name, args)), m_port(port) {}

std::u16string CmsServer::cms() const { return SWCharString::FromUtf8("127.0.0.1:" + std::to_string(m_port)); }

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
    return bag.GetProperty(CWireObject::LookupProperty(property), value, flags) ? value.toUtf8() : std::string();
}

std::int32_t Long(const CPropWireObject& bag, const char16_t* property) {
    std::int32_t value = -1, flags = 0;
    return bag.GetProperty(CWireObject::LookupProperty(property), value, flags) ? value : -1;
}

QUIXFrameworkException Failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const QUIXFrameworkException& e) {
        return e;
    }
    ADD_FAILURE() << "no QUIXFrameworkException";
    return QUIXFrameworkException(QUIXFrameworkException::GeneralFailure, u"", 0);
}

void ExpectFailure(const QUIXFrameworkException& e, QUIXFrameworkException::ErrorCodes kind, std::uint32_t messageId,
                   const std::u16string& parameter) {
    EXPECT_EQ(e.errCode(), kind) << e.details().toUtf8();
    EXPECT_EQ(e.getResId(), messageId);
    ASSERT_EQ(e.getSubstParam().size(), 1u);
    EXPECT_EQ(e.getSubstParam()[0], parameter);
}

}  // namespace directorytest
