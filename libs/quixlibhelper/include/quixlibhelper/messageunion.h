// message_union: one entry of a localisable message list, either a message
// id with the number of arguments that follow it, or a literal text. A list
// of entries is a flat pre-order encoding of message trees (see
// messageformat.h for how it is turned into text).
#pragma once

#include <cstdint>
#include <variant>

#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::ZOArray;

/// The kind of a message_union entry.
enum message_type : std::uint32_t {
    mt_id = 0,      ///< a message id (message_union::msgId)
    mt_string = 1,  ///< a literal text (message_union::msgString)
};

/// A message id and the number of arguments that follow it in the list.
struct message_id {
    std::uint32_t msgId = 0;        ///< resource id of the message pattern
    std::uint32_t num_strings = 0;  ///< count of argument entries that follow

    friend bool operator==(const message_id&, const message_id&) = default;
};

/// A discriminated union of a message_id (type 0) and a text (type 1).
///
/// A default-constructed union holds nothing. Reading the member that is
/// not active, or the discriminator of a union that was never set, is a
/// programming error: it is reported by assertion and an empty value is
/// returned.
class message_union {
public:
    message_union() = default;
    message_union(const message_id& id) : m_value(id) {}
    message_union(const SWCharString& text) : m_value(text) {}
    message_union(SWCharString&& text) : m_value(std::move(text)) {}

    /// A message-id entry.
    static message_union Id(std::uint32_t msgId, std::uint32_t numStrings = 0) {
        return message_union(message_id{msgId, numStrings});
    }
    /// A text entry.
    static message_union Text(SWCharString text) { return message_union(std::move(text)); }

    /// The discriminator; asserts "_ob_i_" (and returns mt_id) when unset.
    message_type _d() const;
    /// Re-states the discriminator; anything but the current type asserts
    /// "_OB_check(_ob_d)" and changes nothing.
    void _d(message_type type);

    /// The message id; asserts "_OB_check((message_type)0)" unless type 0.
    const message_id& msgId() const;
    /// Sets the message id (the union becomes type 0).
    void msgId(const message_id& id) { m_value = id; }

    /// The text; asserts "_OB_check((message_type)1)" unless type 1.
    const SWCharString& msgString() const;
    /// Sets the text (the union becomes type 1).
    void msgString(const SWCharString& text) { m_value = text; }
    void msgString(SWCharString&& text) { m_value = std::move(text); }

    /// True once a member has been set.
    bool isSet() const noexcept { return m_value.index() != 0; }
    /// True when the union is set and holds a message id.
    bool isId() const noexcept { return m_value.index() == 1; }
    /// True when the union is set and holds a text.
    bool isString() const noexcept { return m_value.index() == 2; }

    friend bool operator==(const message_union&, const message_union&) = default;

private:
    std::variant<std::monostate, message_id, SWCharString> m_value;
};

/// A list of messages as the exceptions of the library carry it.
using MessageList = ZOArray<message_union>;

}  // namespace Roradirezozor301
