// Scope holds of the session table's and the sessions' reader-writer locks
// (through their lock, lockModify and releaseLock).
#pragma once

namespace Roradirezozor301 {

template <class Owner>
class ReadHold {
public:
    explicit ReadHold(const Owner& owner) : m_owner(owner) { m_owner.lock(); }
    ~ReadHold() { m_owner.releaseLock(); }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

private:
    const Owner& m_owner;
};

template <class Owner>
class WriteHold {
public:
    explicit WriteHold(const Owner& owner) : m_owner(owner) { m_owner.lockModify(); }
    ~WriteHold() { m_owner.releaseLock(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

private:
    const Owner& m_owner;
};

}  // namespace Roradirezozor301
