#include "referencefactory.h"

namespace quixserver {

void ReferenceFactory::setKilledHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_killed = std::move(handler);
}

void ReferenceFactory::killServer(CORBA::Long code) {
    VESKSimpleFactory::killServer(code);
    std::function<void()> killed;
    {
        std::lock_guard lock(m_mutex);
        killed = m_killed;
    }
    if (killed) killed();
}

}  // namespace quixserver
