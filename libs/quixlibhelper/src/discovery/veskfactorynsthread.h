// The registration retry thread of VESKSimpleFactory: while the naming
// service does not answer, it reconnects and registers the factory again
// every retry interval, until it succeeds, is stopped, or finds the name
// taken or invalid (then it ends the client and asks the process to shut
// down). It holds its own reference to the naming-service client.
#pragma once

#include <cstdint>
#include <string>

#include <quixorb/corba.h>
#include <tarnlib/sstring.h>
#include <tarnlib/thread.h>

namespace Roradirezozor301 {

class VESKSimpleFactory;

class VESKSimpleFactoryNSThread : public TarnLib301::TerminatingThread {
public:
    /// `handle` is a reference of the thread's own (NS_DuplicateNameService);
    /// the thread releases it. `factory` outlives the thread (it joins it).
    VESKSimpleFactoryNSThread(VESKSimpleFactory& factory, void* handle, CORBA::Object_ptr object,
                              std::int64_t retryMilliseconds);
    ~VESKSimpleFactoryNSThread() override;

protected:
    void run() override;

private:
    /// One attempt; true when the loop ends (bound, or shutdown decided).
    bool attempt();
    void releaseHandle();

    VESKSimpleFactory& m_factory;
    void* m_hNameServer;
    CORBA::Object_var m_object;
    TarnLib301::SWCharString m_context;
    TarnLib301::SWCharString m_name;
    TarnLib301::SWCharString m_kind;
    TarnLib301::SWCharString m_socks;
    TarnLib301::SWCharString m_address;
    std::int64_t m_retryMilliseconds;
    // Set when the name proved taken or invalid.
    bool m_shutdown = false;
    int m_shutdownOutcome = 0;
    std::string m_shutdownText;
};

}  // namespace Roradirezozor301
