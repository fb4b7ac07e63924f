/*
 * Parser operator nodes: the base keeps a name and a parameter list sized at construction and
 * renders them as name(p1,p2,). A function call swaps its parameters for exactly two.
 */
#include "quixframework/relationaloperator.h"

namespace Roradirezozor301 {

AbstractOperator::AbstractOperator(const SWCharString& name, std::int32_t count) : m_Name(name) {
    m_Parameters.SetSize(count);
}

SWCharString AbstractOperator::toString() const {
    SWCharString s = m_Name;
    s += u'(';
    for (const SWCharString& p : m_Parameters) {
        s += p;
        s += u',';
    }
    s += u')';
    return s;
}

void FunctionCall::setParameters(const SWCharString& first, const SWCharString& second) {
    m_Parameters.RemoveAll();
    m_Parameters.Add(first);
    m_Parameters.Add(second);
}

}  // namespace Roradirezozor301
