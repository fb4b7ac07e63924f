/*
 * Turns a factory exception into display text by mapping its error code to a message pattern and
 * filling the exception-text pattern with the offending value and that message.
 */
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/veskfactoryexception.h>

#include "messagepatterns.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

SWCharString VESKSimpleFactoryException::toString() const {
    std::uint32_t kind;
    // Codes without a case here, such as ERR_Memory, get the unknown-factory message.
    switch (m_code) {
        case ERR_Socket: kind = MessageIds::FactorySocket; break;
        case ERR_NamingService: kind = MessageIds::FactoryNamingService; break;
        case ERR_FailBound: kind = MessageIds::FactoryFailBound; break;
        case ERR_Parameters: kind = MessageIds::FactoryParameters; break;
        default: kind = MessageIds::FactoryUnknown; break;
    }
    const SWCharString args[] = {m_what, detail::LoadPattern(kind)};
    return detail::FillPattern(MessageIds::FactoryExceptionText, args);
}

SWCharString VESKSimpleFactoryException::summary() const { return toString() + m_detail; }

}  // namespace Roradirezozor301
