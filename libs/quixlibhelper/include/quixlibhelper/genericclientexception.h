// GenericClientException: the error every failure reaches a client as. It
// carries a COM-style status code (high bit set for failures), a list of
// localisable messages (ids and arguments, never texts of their own), a free
// detail text and optional supplementary information about a batch. It is a
// std::exception whose what() is the messages' text in UTF-8.
#pragma once

#include <cstdint>
#include <exception>

#include <quixorb/corba.h>
#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>
#include <tarnlib/whattext.h>

#include "quixlibhelper/messageunion.h"
#include "quixlibhelper/supplerrorinfo.h"

namespace Roradirezozor301 {

class GenericClientException : public std::exception {
public:
    /// Message id of the default exception ("An unexpected error occurred").
    static constexpr std::uint32_t kDefaultMessageId = 48133;

    /// Code 0, one message 48133 without arguments, empty detail, NotUsed.
    GenericClientException();
    /// Copies the messages and the detail (null gives an empty detail).
    GenericClientException(std::int32_t code, const MessageList& messages, const char16_t* detail);
    GenericClientException(std::int32_t code, const MessageList& messages, const char16_t* detail,
                           const SupplErrorInfo& info);
    /// One message `messageId` whose arguments are the texts of `args`.
    GenericClientException(std::int32_t code, std::uint32_t messageId, const ZOArray<SWCharString>& args,
                           const char16_t* detail);

    /// A CORBA system exception: status code and message by the exception's
    /// exact type, detail "Type:<name> Status: ... Reason: <reason>".
    ///   <name>   the exception's scoped name from its repository id
    ///            ("CORBA::TRANSIENT", "QUIX::SOCKS_NEGOTIATION");
    ///   <reason> the ORB's description of the minor code
    ///            ("TRANSIENT_ConnectFailed"), or "minor code 0x........"
    ///            (eight hex digits) when the ORB has none.
    explicit GenericClientException(const CORBA_SystemException& e);
    /// A CORBA user exception: "Unknown corba exception" (asserted), code
    /// 0x80040817, message 42154.
    explicit GenericClientException(const CORBA_UserException& e);
    /// Any CORBA exception: a system exception maps as one (whatever static
    /// type it is passed as); anything else as a user exception does.
    explicit GenericClientException(const CORBA_Exception& e);

    GenericClientException(const GenericClientException&) = default;
    GenericClientException& operator=(const GenericClientException&) = default;
    GenericClientException(GenericClientException&&) noexcept = default;
    GenericClientException& operator=(GenericClientException&&) noexcept = default;
    ~GenericClientException() override;

    /// get_Reason() in UTF-8 without its last line feed (messages are
    /// separated by line feeds), made on the first call and kept until the
    /// messages change.
    const char* what() const noexcept override;

    std::int32_t get_ErrorCode() const noexcept { return m_errorCode; }
    void set_ErrorCode(std::int32_t code) noexcept { m_errorCode = code; }

    const MessageList& get_messages() const noexcept { return m_messages; }
    /// Appends one top-level message: `messageId` followed by `args` as texts.
    void add_Message(std::uint32_t messageId, const ZOArray<SWCharString>& args);
    /// Empties the message list.
    void clear_Message() noexcept {
        m_messages.clear();
        m_what.reset();
    }

    /// The detail becomes `text`, a line feed, then the former detail.
    void add_Detail(const char16_t* text);
    void add_Detail(std::u16string_view text);
    const SWCharString& get_Detail() const noexcept { return m_detail; }
    /// Copies at most size - 1 characters of the detail and a terminating
    /// zero; buffer[size - 1] is always 0. A null buffer or zero size is a
    /// caller error (asserted; nothing is written).
    void get_Detail(char16_t* buffer, std::uint32_t size) const;

    /// The text of every message, each followed by a line feed (see
    /// FormatMessages in messageformat.h).
    SWCharString get_Reason() const;
    /// get_Reason() copied like get_Detail(buffer, size).
    void get_Reason(char16_t* buffer, std::uint32_t size) const;
    /// The text of every message on one line, without a line feed (OneLine
    /// of get_Reason()): the form for an error line, an event's reason or an
    /// exception's details.
    SWCharString get_ReasonLine() const;

    const SupplErrorInfo& get_SupplErrInfo() const noexcept { return m_supplErrInfo; }
    /// Replaces the supplementary information (deep copy).
    void set_SupplErrInfo(const SupplErrorInfo& info) { m_supplErrInfo = info; }

private:
    std::int32_t m_errorCode = 0;
    MessageList m_messages;
    SWCharString m_detail;
    SupplErrorInfo m_supplErrInfo;
    TarnLib301::WhatText m_what;
};

/// The id of the one object a batch failure names. Sets `id` to 0 first;
/// returns 0 when `e` carries no batch, or 0 with `id` set when the batch
/// lists exactly one failed item; otherwise asserts and returns 0x80004005.
std::int32_t GetObjectIDThatFailed(const GenericClientException& e, std::int32_t& id);

}  // namespace Roradirezozor301
