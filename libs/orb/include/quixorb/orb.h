// The process's ORB and object adapter.
//
// ProcessORB creates the one ORB of the process from the ORB property store
// (orbproperties.h, translated by orboptions.h), hands out references to it,
// turns references into text and back, and owns the object adapter: the
// "BOA" of the library is omniORB's root POA with its manager
// (ObjectAdapter, also named CORBA_BOA). Disconnecting an object deactivates
// it; calls to it then fail with OBJECT_NOT_EXIST and _non_existent() answers
// true.
//
// SSL: omniORB reads its SSL context when the ORB is created, so the context
// is installed beforehand (InstallSSLContext in <quixorb/sslcontext.h>, or a
// loader of its own through RegisterSSLContext). Without one, the SSL
// connectors and acceptors of the store are left out.
//
// omniORB also reads its own configuration (the file named by OMNIORB_CONFIG,
// else /etc/omniORB.cfg, and ORB* environment variables); endpoints named
// there are added by omniORB to the ones the store asks for.
#pragma once

#include <omniORB4/CORBA.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quixorb/orboptions.h"
#include "quixorb/orbproperties.h"

namespace QuixORB {

/// Runs `install` (which puts an SSL context in place for omniORB) unless
/// the ORB exists already; false when it does (reported as the assertion
/// "The SSL context must be installed before the ORB is created") or when
/// `install` reports failure. An exception of `install` passes through and
/// leaves the state as it was. `discard` deletes the installed context again
/// (see DiscardSSLContext). `releaseThreadState`, when given, runs in each
/// thread of an SSL ORB as the thread finishes, before it tells the ORB it is
/// done: it frees what the SSL library keeps per thread (OPENSSL_thread_stop),
/// so that once ProcessORB::Destroy returns no thread of the ORB still uses
/// that library while the process ends (its clean-up at exit frees the locks
/// such a thread would take). Use InstallSSLContext of <quixorb/sslcontext.h>
/// unless the context comes from code loaded at run time.
bool RegisterSSLContext(const std::function<bool()>& install, std::function<void()> discard,
                        std::function<void()> releaseThreadState = {});
/// True when an SSL context was installed for the ORB (the ORB owns it and
/// releases it when destroyed).
bool IsSSLContextInstalled();
/// Deletes the SSL context installed for an ORB not created yet, so the next
/// ORB is created without SSL. Nothing when none is installed or the ORB
/// exists (the ORB owns its context then).
void DiscardSSLContext();

/// The object adapter: the root POA and its manager.
class ObjectAdapter {
public:
    /// Resolves the root POA of `orb` (the ORB's endpoints open here).
    explicit ObjectAdapter(CORBA::ORB_ptr orb);
    ObjectAdapter(const ObjectAdapter&) = delete;
    ObjectAdapter& operator=(const ObjectAdapter&) = delete;

    /// The root POA and its manager (references held by the adapter).
    PortableServer::POA_ptr rootPOA() const noexcept { return m_poa.in(); }
    PortableServer::POAManager_ptr manager() const noexcept { return m_manager.in(); }

    /// Lets requests in (idempotent).
    void activate();
    /// Activates `servant` and returns a new reference to its object. The
    /// adapter keeps a reference on the servant until it is disconnected.
    CORBA::Object_ptr activateObject(PortableServer::Servant servant);
    /// Deactivates the object `obj` refers to. False when it is not an object
    /// of this adapter or is no longer active. A servant disconnects itself
    /// from inside one of its operations with disconnect(_this()).
    bool disconnect(CORBA::Object_ptr obj);

private:
    PortableServer::POA_var m_poa;
    PortableServer::POAManager_var m_manager;
};

/// The process-wide ORB.
class ProcessORB {
public:
    ProcessORB() = delete;

    /// Creates the ORB from the process's property store (an empty store
    /// when none exists) and the command line (omniORB consumes its -ORB
    /// options from argv); returns a new reference. When the ORB exists
    /// already, returns a new reference to it and ignores the arguments.
    /// Settings that could not be used are traced (module "quixorb").
    static CORBA::ORB_ptr Init(int& argc, char** argv);
    /// Init without command-line arguments.
    static CORBA::ORB_ptr Init();
    /// True when the ORB exists.
    static bool WasInitialized();
    /// A new reference to the ORB, or nil when it does not exist.
    static CORBA::ORB_ptr Instance();
    /// The options the ORB was created with (empty before Init).
    static ORBInitOptions CreationOptions();

    /// The object adapter, created on first use; throws CORBA::BAD_INV_ORDER
    /// when the ORB does not exist. omniORB takes the acceptor settings (like
    /// every other) when the ORB is created: when the process store changed
    /// since, the assertion "ORB settings changed after the ORB was created
    /// have no effect" is reported.
    static ObjectAdapter& BOA();
    /// Lets requests in as soon as the object adapter exists: now, when it
    /// does, or when BOA() first makes it. A process that only makes calls
    /// never makes it, so it neither listens nor starts the adapter's threads.
    static void ActivateOnFirstUse();

    /// The stringified reference ("IOR:..."); a nil reference gives the
    /// stringified nil. Throws CORBA::BAD_INV_ORDER without an ORB.
    static std::string ObjectToString(CORBA::Object_ptr obj);
    /// The reference named by `text` (IOR:, corbaloc: or corbaname:), a new
    /// reference. Throws CORBA::BAD_PARAM for malformed text and
    /// CORBA::BAD_INV_ORDER without an ORB.
    static CORBA::Object_ptr StringToObject(std::string_view text);
    /// Deactivates an object of the process's adapter (see
    /// ObjectAdapter::disconnect); false without an adapter.
    static bool Disconnect(CORBA::Object_ptr obj);

    /// Time limit of remote calls made by this process, in milliseconds
    /// (0: none). A call that runs out raises CORBA::TIMEOUT.
    static void SetCallTimeout(unsigned long milliseconds);

    /// Shuts the ORB down (waiting for running requests and for the ORB's
    /// threads to finish their work) and destroys it, with its adapter; a
    /// later Init creates a new one.
    static void Destroy();
};

/// Limits the remote calls the calling thread makes while the object lives
/// (any thread: one the ORB did not start gets omniORB's thread record for
/// the time). A call that runs out raises CORBA::TIMEOUT. The limit is also
/// never beyond the thread's deadline (ThreadCallDeadline), if it has one.
/// Limits nest: when the object goes, the limit the thread had before it
/// applies again (none: the reference's or the process's).
class ThreadCallTimeout {
public:
    explicit ThreadCallTimeout(std::chrono::milliseconds limit);
    ~ThreadCallTimeout();
    ThreadCallTimeout(const ThreadCallTimeout&) = delete;
    ThreadCallTimeout& operator=(const ThreadCallTimeout&) = delete;

    /// The limit the calling thread's calls have now (0: none of its own).
    static std::chrono::milliseconds Current();

private:
    omni_thread::ensure_self m_self;
    unsigned long m_previous;
};

/// One deadline for everything the calling thread does while the object
/// lives: every ThreadCallTimeout made meanwhile ends its calls by the
/// deadline at the latest, and so do the thread's calls made without one.
/// Deadlines nest; the earlier one holds.
class ThreadCallDeadline {
public:
    using Clock = std::chrono::steady_clock;
    explicit ThreadCallDeadline(Clock::time_point deadline);
    explicit ThreadCallDeadline(std::chrono::milliseconds fromNow) : ThreadCallDeadline(Clock::now() + fromNow) {}
    ~ThreadCallDeadline();
    ThreadCallDeadline(const ThreadCallDeadline&) = delete;
    ThreadCallDeadline& operator=(const ThreadCallDeadline&) = delete;

    /// The calling thread's deadline (time_point::max() when it has none).
    static Clock::time_point Current();
    /// `limit` cut to what is left until the thread's deadline (at least
    /// 1 ms, so that a call made after the deadline runs out at once).
    static std::chrono::milliseconds Cap(std::chrono::milliseconds limit);

private:
    Clock::time_point m_previous;
    ThreadCallTimeout m_limit;
};

}  // namespace QuixORB

/// The library's name for the object adapter.
using CORBA_BOA = QuixORB::ObjectAdapter;
