// The stub helpers of the demo services, for the library's service manager:
// they turn a service object into the typed stub and say how failures are
// handled. The renderer is stateless (any server of the kind may answer);
// the cursor keeps its position on its server, so it is stateful and its
// disposal closes it. Each comes with the IHelperFactory getService takes.
#pragma once

#include <chrono>

#include <quixframework/abstractstubhelper.h>

#include <reportdemo/services.h>

namespace ReportDemo {

/// Stubs of ReportRenderer.
class RendererHelper : public Roradirezozor301::AbstractStubHelper {
public:
    CORBA::Object_ptr narrowService(CORBA::Object_ptr object) override;
    /// Nothing to let go: the renderer is shared by every client of its server.
    void disposeService(CORBA::Object_ptr& stub) override;
};

/// Stubs of RowCursor: stateful.
class CursorHelper : public Roradirezozor301::AbstractStubHelper {
public:
    /// How long disposeService waits for the cursor's close.
    static constexpr std::chrono::milliseconds CloseTimeout{1000};

    CORBA::Object_ptr narrowService(CORBA::Object_ptr object) override;
    /// Closes the cursor on its server, best effort: failures (a server
    /// that is gone, the time-out) are ignored; the server reaps the cursors
    /// of idle sessions anyway.
    void disposeService(CORBA::Object_ptr& stub) override;
    bool isStateful() override { return true; }
};

class RendererHelperFactory : public Roradirezozor301::IManagedService::IHelperFactory {
public:
    TarnLib301::CSmartRefCountPtr<Roradirezozor301::IManagedService::IStubHelper> makeHelper() override;
};

class CursorHelperFactory : public Roradirezozor301::IManagedService::IHelperFactory {
public:
    TarnLib301::CSmartRefCountPtr<Roradirezozor301::IManagedService::IStubHelper> makeHelper() override;
};

}  // namespace ReportDemo
