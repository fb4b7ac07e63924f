// VESKSimpleFactoryMgrThread: the background thread of a factory manager.
// Each cycle connects to the naming service when needed, looks for new
// servers and checks the known ones, then waits for the interval
// ("PingServerInterval") or until woken (RefreshServers) or stopped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <tarnlib/thread.h>

namespace Roradirezozor301 {

class VESKSimpleFactoryMgr;

class VESKSimpleFactoryMgrThread : public TarnLib301::TerminatingThread {
public:
    /// The interval when "PingServerInterval" is absent or unusable.
    static constexpr std::int64_t DefaultIntervalSeconds = 60;
    /// The longest interval: its milliseconds fit a signed 32-bit number.
    static constexpr std::int64_t MaxIntervalSeconds = 2147483;

    /// Reads "PingServerInterval" (seconds, limited to MaxIntervalSeconds).
    explicit VESKSimpleFactoryMgrThread(VESKSimpleFactoryMgr& manager);
    ~VESKSimpleFactoryMgrThread() override;

    void set_sleeping_interval(std::int32_t milliseconds);
    std::int32_t get_sleeping_interval() const;
    /// Starts the next cycle at once (a wake-up is never lost).
    void doWorkNow();
    void stop() override;

    /// The interval a "PingServerInterval" text gives, in milliseconds.
    static std::int32_t IntervalFromText(const TarnLib301::SWCharString& text);

protected:
    void run() override;

private:
    VESKSimpleFactoryMgr& m_manager;
    mutable std::mutex m_monitor;
    std::condition_variable m_wake;
    std::int32_t m_interval;
    bool m_workNow = false;
    bool m_stopping = false;
};

}  // namespace Roradirezozor301
