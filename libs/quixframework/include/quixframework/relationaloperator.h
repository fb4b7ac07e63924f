// The operator tree of a selection criterion: AbstractOperator names an
// operation and lists its parameter texts; RelationalOperator is
// "name = value" and FunctionCall is "propertyListContains(name, value)".
// QueryParser builds them from a criterion text and QueryEngine turns them
// into query terms.
#pragma once

#include <cstdint>

#include "tarnlib/containers.h"
#include "tarnlib/refcount.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::ZOArray;

class AbstractOperator : public TarnLib301::CRefCount {
public:
    /// The kinds getType() returns.
    enum Type : std::int32_t {
        TypeAbstract = 0,
        TypeFunctionCall = 1,
        TypeRelational = 2,
    };

    /// An operator without parameters.
    explicit AbstractOperator(const SWCharString& name) : m_Name(name) {}
    /// An operator whose parameter list starts with `count` empty texts.
    AbstractOperator(const SWCharString& name, std::int32_t count);
    ~AbstractOperator() override = default;

    virtual std::int32_t getType() const { return TypeAbstract; }
    SWCharString getName() const { return m_Name; }
    ZOArray<SWCharString> getParameters() const { return m_Parameters; }
    /// The name, "(", every parameter followed by ",", then ")": a relational
    /// operator with the parameters a and b prints "=(a,b,)".
    virtual SWCharString toString() const;

protected:
    SWCharString m_Name;
    ZOArray<SWCharString> m_Parameters;
};

/// "left = right": the name "=" and two parameters.
class RelationalOperator : public AbstractOperator {
public:
    RelationalOperator() : AbstractOperator(u"=", 2) {}

    std::int32_t getType() const override { return TypeRelational; }
    void setLeft(const SWCharString& text) { m_Parameters[0] = text; }
    void setRight(const SWCharString& text) { m_Parameters[1] = text; }
};

/// A call of a named function with its parameters.
class FunctionCall : public AbstractOperator {
public:
    /// The function name as written; no parameters yet.
    explicit FunctionCall(const SWCharString& name) : AbstractOperator(name) {}

    std::int32_t getType() const override { return TypeFunctionCall; }
    /// The parameter list becomes exactly these two texts.
    void setParameters(const SWCharString& first, const SWCharString& second);
};

}  // namespace Roradirezozor301
