// Turns CORBA exceptions and the server's QUIX_quix_abuse exception into a GenericClientException.
// The result holds a status code, a list of message entries (ids with argument counts, and texts),
// a detail text and, for server exceptions, supplementary error info. System exceptions are looked
// up by their exact dynamic type in a table. The two SOCKS types are found by dynamic_cast, and
// anything else is asserted and mapped as unknown. The Map* functions fill the exception they are
// given and add the caller's file and line, a log entry and a trace. The MapThrow* functions do
// the same on a new exception and throw it.
#define QUIX_MODULE "client_exception_mapper"
#include "quixlibhelper/exceptionmapper.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <typeinfo>

#include <quixorb/squixstring.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "messagelists.h"
#include "quixlibhelper/messageformat.h"
#include "quixlibhelper/messageids.h"

namespace Roradirezozor301 {

namespace {

namespace Ids = MessageIds;

// The bits are kept as they are and only read as a signed 32-bit value.
constexpr std::int32_t Status(std::uint32_t bits) noexcept { return static_cast<std::int32_t>(bits); }

constexpr std::int32_t kUnknownStatus = Status(0x80040817u);
constexpr std::int32_t kSocksNegotiationStatus = Status(0x80040815u);
constexpr std::int32_t kSocksServerStatus = Status(0x80040816u);
constexpr char kUnknownCorbaException[] = "Unknown corba exception";

// ---- system exceptions by exact type --------------------------------------------

struct SystemRow {
    // The row matches only this exact dynamic type, not types derived from it.
    const std::type_info& type;
    std::int32_t status;
    std::uint32_t messageId;
};

// CORBA::TIMEOUT (a call that ran out of its time limit) is the ORB's own
// form of a server that did not answer in time: it maps as NO_RESPONSE, so
// that its reason says so instead of "unknown".
constexpr std::array<SystemRow, 28> kSystemRows = {{
    {typeid(CORBA_UNKNOWN), Status(0x80040817u), Ids::CorbaUnknown},
    {typeid(CORBA_BAD_PARAM), Status(0x80070057u), Ids::CorbaBadParam},
    {typeid(CORBA_NO_MEMORY), Status(0x8007000Eu), Ids::CorbaNoMemory},
    {typeid(CORBA_IMP_LIMIT), Status(0x80040800u), Ids::CorbaImpLimit},
    {typeid(CORBA_COMM_FAILURE), Status(0x80040801u), Ids::CorbaCommFailure},
    {typeid(CORBA_INV_OBJREF), Status(0x80004003u), Ids::CorbaInvalidObject},
    {typeid(CORBA_NO_PERMISSION), Status(0x80070005u), Ids::CorbaNoPermission},
    {typeid(CORBA_INTERNAL), Status(0x80040802u), Ids::CorbaInternal},
    {typeid(CORBA_MARSHAL), Status(0x80040803u), Ids::CorbaInternal},
    {typeid(CORBA_INITIALIZE), Status(0x80040804u), Ids::CorbaInternal},
    {typeid(CORBA_NO_IMPLEMENT), Status(0x80004001u), Ids::CorbaNoImplement},
    {typeid(CORBA_BAD_TYPECODE), Status(0x80040805u), Ids::CorbaBadTypecode},
    {typeid(CORBA_BAD_OPERATION), Status(0x80040806u), Ids::CorbaBadOperation},
    {typeid(CORBA_NO_RESOURCES), Status(0x80040807u), Ids::CorbaNoResources},
    {typeid(CORBA_NO_RESPONSE), Status(0x80040808u), Ids::CorbaNoResponse},
    {typeid(CORBA::TIMEOUT), Status(0x80040808u), Ids::CorbaNoResponse},
    {typeid(CORBA_PERSIST_STORE), Status(0x80040809u), Ids::CorbaPersistStore},
    {typeid(CORBA_BAD_INV_ORDER), Status(0x8004080Au), Ids::CorbaInternal},
    {typeid(CORBA_TRANSIENT), Status(0x8004080Bu), Ids::CorbaInternal},
    {typeid(CORBA_FREE_MEM), Status(0x8004080Cu), Ids::CorbaFreeMem},
    {typeid(CORBA_INV_IDENT), Status(0x8004080Du), Ids::CorbaInternal},
    {typeid(CORBA_INV_FLAG), Status(0x8004080Eu), Ids::CorbaInternal},
    {typeid(CORBA_INTF_REPOS), Status(0x8004080Fu), Ids::CorbaInternal},
    {typeid(CORBA_BAD_CONTEXT), Status(0x80040810u), Ids::CorbaInternal},
    {typeid(CORBA_OBJ_ADAPTER), Status(0x80040811u), Ids::CorbaInvalidObject},
    {typeid(CORBA_DATA_CONVERSION), Status(0x80040812u), Ids::CorbaInternal},
    {typeid(CORBA_OBJECT_NOT_EXIST), Status(0x80040813u), Ids::CorbaInvalidObject},
    {typeid(CORBA_INV_POLICY), Status(0x80040814u), Ids::CorbaInternal},
}};

// The reason of a failed SOCKS negotiation (the minor code's low 16 bits)
// as a message id; unknown reasons assert and give 47614.
std::uint32_t SocksNegotiationReason(std::uint32_t reason) {
    // Reasons 1 to 11 map to consecutive ids, so reason 3 gives SocksReasonFirst + 2. The other
    // known reasons are listed one by one, and reason 12 gives the same id as the default.
    if (reason >= 1 && reason <= 11) return Ids::SocksReasonFirst + (reason - 1);
    switch (reason) {
        case 12: return 47614;
        case 13: return 47623;
        case 14: return 47624;
        case 15: return 47625;
        case 16: return 47622;
        case 91: return 47626;
        case 92: return 47627;
        case 93: return 47628;
        case 100: return 47629;
        default:
            QUIX_ASSERT_FAIL("Unknown SOCKS negotiation failure");
            return 47614;
    }
}

// The proxy's number in the proxy list, from 1 (the minor code's high 16 bits + 1).
SWCharString SocksProxyNumber(std::uint32_t minor) {
    SWCharString n;
    // For a minor code of 0x00020005, the high half is 2, so this gives the proxy number "3".
    n << static_cast<std::uint32_t>((minor >> 16) + 1);
    return n;
}

// "CORBA::TRANSIENT" from "IDL:omg.org/CORBA/TRANSIENT:1.0": the repository
// id without its "IDL:" and version, without a leading domain prefix, with
// "/" written as "::". Ids of another form are used as they are.
std::string ScopedName(const CORBA_Exception& e) {
    // A null repository id counts as empty. Without the "IDL:" prefix, _name is used when it is
    // set.
    std::string_view id = e._rep_id() ? e._rep_id() : "";
    if (id.substr(0, 4) != "IDL:") return std::string(e._name() ? e._name() : id);
    id.remove_prefix(4);
    if (auto colon = id.rfind(':'); colon != std::string_view::npos) id = id.substr(0, colon);
    // A leading part is dropped only when it contains a dot: "IDL:a.b/Mod/Ex:1.0" gives "Mod::Ex",
    // and "IDL:Mod/Ex:1.0" also gives "Mod::Ex".
    if (auto slash = id.find('/'); slash != std::string_view::npos && id.substr(0, slash).find('.') != std::string_view::npos)
        id.remove_prefix(slash + 1);
    std::string out;
    out.reserve(id.size() + 8);
    for (char c : id) {
        if (c == '/') out += "::";
        else out += c;
    }
    return out;
}

// The ORB's description of the minor code, or "minor code 0x........".
std::string ReasonText(const CORBA_SystemException& e) {
    // An empty description counts as missing. Minor code 5 then gives "minor code 0x00000005".
    if (const char* s = e.NP_minorString(); s != nullptr && *s != '\0') return s;
    char buf[32];
    std::snprintf(buf, sizeof buf, "minor code 0x%08X", static_cast<unsigned>(e.minor()));
    return buf;
}

const char16_t* CompletionText(CORBA_CompletionStatus status) {
    switch (status) {
        case CORBA_COMPLETED_YES: return u" Status: Failed on the server.";
        case CORBA_COMPLETED_NO: return u" Status: Failed on the client.";
        case CORBA_COMPLETED_MAYBE: return u" Status: not known.";
        default: return u"";
    }
}

// "file(line) " as wide text, with `prefix` in front.
SWCharString Location(std::u16string_view prefix, const char* file, int line) {
    SWCharString s(prefix);
    s += SWCharString(file);
    s << u'(' << static_cast<std::int32_t>(line) << u") ";
    return s;
}

// The caller's location, the log entry and the trace line shared by the
// three CORBA mappings.
void Finish(GenericClientException& out, const char* file, int line, int logLevel, std::u16string_view tracePattern) {
    // The location is added before the trace, so the traced detail contains it, while the log
    // entry carries only the reason.
    out.add_Detail(Location(u"", file, line));
    TarnLib301::SLog(logLevel, 21, Ids::CorbaExceptionLog, out.get_Reason());
    TarnLib301::STraceFmt(0, QUIX_MODULE, tracePattern, out.get_Detail());
}

std::int32_t FailureCode(CORBA::Long code) noexcept {
    // Only the low 16 bits of the code are kept: 0x12345 becomes 0x2345 and then 0x80042345.
    return static_cast<std::int32_t>(Map_Server_ErrorCode(static_cast<std::int16_t>(code & 0xFFFF)));
}

}  // namespace

// ---- GenericClientException from CORBA exceptions ----------------------------------

GenericClientException::GenericClientException(const CORBA_SystemException& e) {
    // typeid on the reference yields the dynamic type of the exception, not CORBA_SystemException.
    const std::type_info& type = typeid(e);
    bool known = false;
    for (const SystemRow& row : kSystemRows) {
        if (row.type == type) {
            m_errorCode = row.status;
            m_messages.push_back(message_union::Id(row.messageId, 0));
            known = true;
            break;
        }
    }
    if (!known) {
        const std::uint32_t minor = e.minor();
        // The SOCKS negotiation id declares 2 arguments, which are the two entries after it: the
        // proxy number, and the reason taken from the minor code's low 16 bits.
        if (dynamic_cast<const CORBA_SOCKS_NEGOTIATION*>(&e) != nullptr) {
            m_errorCode = kSocksNegotiationStatus;
            m_messages.push_back(message_union::Id(Ids::SocksNegotiation, 2));
            m_messages.push_back(message_union::Text(SocksProxyNumber(minor)));
            m_messages.push_back(message_union::Id(SocksNegotiationReason(minor & 0xFFFFu), 0));
        } else if (dynamic_cast<const CORBA_SOCKS_SERVER*>(&e) != nullptr) {
            m_errorCode = kSocksServerStatus;
            m_messages.push_back(message_union::Id(Ids::SocksServer, 1));
            m_messages.push_back(message_union::Text(SocksProxyNumber(minor)));
        } else {
            QUIX_ASSERT_FAIL(kUnknownCorbaException);
            m_errorCode = kUnknownStatus;
            m_messages.push_back(message_union::Id(Ids::CorbaUnknown, 0));
        }
    }
    // The detail is built the same way for every branch, so even an unknown type keeps its name,
    // completion status and reason.
    m_detail = u"Type:";
    m_detail += SWCharString::FromLatin1(ScopedName(e));
    m_detail += CompletionText(e.completed());
    m_detail += u" Reason: ";
    m_detail += SWCharString::FromLatin1(ReasonText(e));
}

GenericClientException::GenericClientException(const CORBA_UserException&)
    : m_errorCode(kUnknownStatus), m_detail(u"Unknown corba exception") {
    QUIX_ASSERT_FAIL(kUnknownCorbaException);
    m_messages.push_back(message_union::Id(Ids::CorbaUnknown, 0));
}

GenericClientException::GenericClientException(const CORBA_Exception& e)
    : m_errorCode(kUnknownStatus), m_detail(u"Unknown corba exception") {
    // A system exception caught as a CORBA::Exception keeps its own code.
    if (const auto* sys = CORBA_SystemException::_downcast(&e)) {
        *this = GenericClientException(*sys);
        return;
    }
    QUIX_ASSERT_FAIL(kUnknownCorbaException);
    m_messages.push_back(message_union::Id(Ids::CorbaUnknown, 0));
}

// ---- mapping --------------------------------------------------------------------

void MapCORBASystemException(const CORBA_SystemException& e, const char* file, int line,
                             GenericClientException& out) {
    out = GenericClientException(e);
    // Only system exceptions are logged at error level; the two other CORBA mappings log at info
    // level.
    Finish(out, file, line, TarnLib301::SLOG_ERROR, u"CORBA System exception: %1");
}

void MapCORBAUserException(const CORBA_UserException& e, const char* file, int line, GenericClientException& out) {
    out = GenericClientException(e);
    Finish(out, file, line, TarnLib301::SLOG_INFO, u"CORBA User exception: %1");
}

void MapCORBAException(const CORBA_Exception& e, const char* file, int line, GenericClientException& out) {
    out = GenericClientException(e);
    Finish(out, file, line, TarnLib301::SLOG_INFO, u"CORBA exception: %1");
}

void MapServerException(const QUIX_quix_abuse& e, const char* file, int line, GenericClientException& out) {
    const SWCharString location = Location(u"Server exception caught at ", file, line);

    MessageList messages;
    messages.reserve(e.messages.length());
    for (CORBA::ULong i = 0; i < e.messages.length(); ++i) {
        const QUIX_message_union& m = e.messages[i];
        // An entry with any other discriminator is asserted and left out of the list.
        switch (m._d()) {
            case QUIX_mt_id:
                messages.push_back(message_union::Id(static_cast<std::uint32_t>(m.msgId().msgId),
                                                     detail::WireArgCount(m.msgId().num_strings)));
                break;
            case QUIX_mt_string:
                messages.push_back(message_union::Text(SQUIXString::ToSWCharString(m.msgString())));
                break;
            default:
                QUIX_ASSERT_FAIL("MapServerException: a message entry of an unknown type was skipped");
                break;
        }
    }

    SupplErrorInfo info;
    bool haveCode = false;
    std::int32_t code = 0;
    CORBA::TypeCode_var tc = e.supplErrInfo.type();
    // A null type means no extra info. A BatchError is copied field by field, and any other type
    // is recorded as undefined.
    if (tc->kind() == CORBA_tk_null) {
        info.set_NotUsed();
    } else if (tc->equivalent(QUIX::QUIXi::InfoStore::_tc_BatchError)) {
        const QUIX_QUIXi_InfoStore_BatchError* batch = nullptr;
        if (e.supplErrInfo >>= batch) {
            ErrInfoBatch b;
            for (CORBA::ULong i = 0; i < batch->failedItems.length(); ++i) b.m_failedItems.Add(batch->failedItems[i]);
            for (CORBA::ULong i = 0; i < batch->failureCodes.length(); ++i)
                b.m_failureCodes.Add(FailureCode(batch->failureCodes[i]));
            for (CORBA::ULong i = 0; i < batch->untriedItems.length(); ++i) b.m_untriedItems.Add(batch->untriedItems[i]);

            // Only a lone BatchFailed id with no arguments is expanded. Its count becomes 1, and
            // the full batch text is appended as that argument.
            if (messages.size() == 1 && messages[0].isId() && messages[0].msgId().msgId == Ids::BatchFailed &&
                messages[0].msgId().num_strings == 0) {
                messages[0].msgId(message_id{Ids::BatchFailed, 1});
                messages.push_back(message_union::Text(b.FullErrorMessage()));
                if (!b.m_failureCodes.empty()) {
                    // Here the first failure code, already mapped by FailureCode, replaces the
                    // exception's own errCode.
                    code = b.m_failureCodes[0];
                    haveCode = true;
                }
            }
            info.set_BatchError(b);
        } else {
            QUIX_ASSERT_FAIL("MapServerException: the batch error could not be extracted");
            info.set_Undefined();
        }
    } else {
        info.set_Undefined();
    }
    // When no batch failure code was used, the status comes from errCode, mapped the same way.
    if (!haveCode) code = static_cast<std::int32_t>(Map_Server_ErrorCode(e.errCode));

    out = GenericClientException(code, messages, location.c_str(), info);
    out.add_Detail(SQUIXString::ToSWCharString(e.details.in()));
    TarnLib301::STraceFmt(0, QUIX_MODULE, u"Server exception: %1 %2", out.get_Detail(), out.get_Reason());
}

namespace {

// A default exception filled by `map` from `e`, thrown.
template <class E>
[[noreturn]] void ThrowMapped(void (*map)(const E&, const char*, int, GenericClientException&), const E& e,
                              const char* file, int line) {
    // The exception starts default-constructed and is thrown only after the mapping has filled it,
    // log entry and trace included.
    GenericClientException out;
    map(e, file, line, out);
    throw out;
}

}  // namespace

void MapThrowCORBASystem(const CORBA_SystemException& e, const char* file, int line) {
    ThrowMapped(&MapCORBASystemException, e, file, line);
}

void MapThrowCORBAUser(const CORBA_UserException& e, const char* file, int line) {
    ThrowMapped(&MapCORBAUserException, e, file, line);
}

void MapThrowCORBAException(const CORBA_Exception& e, const char* file, int line) {
    ThrowMapped(&MapCORBAException, e, file, line);
}

void MapThrowServer(const QUIX_quix_abuse& e, const char* file, int line) { ThrowMapped(&MapServerException, e, file, line); }

std::uint32_t Map_Server_ErrorCode(std::int16_t code) noexcept {
    // The 16-bit code is sign-extended before the OR: 5 gives 0x80040005, while -1 gives
    // 0xFFFFFFFF.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(code)) | 0x80040000u;
}

}  // namespace Roradirezozor301
