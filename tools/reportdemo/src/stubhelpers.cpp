#include "reportdemo/stubhelpers.h"

#include <omniORB4/omniORB.h>

namespace ReportDemo {

CORBA::Object_ptr RendererHelper::narrowService(CORBA::Object_ptr object) { return ReportRenderer::_narrow(object); }

void RendererHelper::disposeService(CORBA::Object_ptr& /*stub*/) {}

CORBA::Object_ptr CursorHelper::narrowService(CORBA::Object_ptr object) { return RowCursor::_narrow(object); }

void CursorHelper::disposeService(CORBA::Object_ptr& stub) {
    if (CORBA::is_nil(stub)) return;
    try {
        RowCursor_var cursor = RowCursor::_unchecked_narrow(stub);
        // On this reference only: a limit of the calling thread or of the
        // process stays as it is.
        omniORB::setClientCallTimeout(cursor.in(), static_cast<CORBA::ULong>(CloseTimeout.count()));
        cursor->close();
    } catch (const CORBA::Exception&) {
        // Best effort: a cursor left open is reaped with its idle session.
    }
}

TarnLib301::CSmartRefCountPtr<Roradirezozor301::IManagedService::IStubHelper> RendererHelperFactory::makeHelper() {
    return TarnLib301::MakeSmartRefCount<RendererHelper>();
}

TarnLib301::CSmartRefCountPtr<Roradirezozor301::IManagedService::IStubHelper> CursorHelperFactory::makeHelper() {
    return TarnLib301::MakeSmartRefCount<CursorHelper>();
}

}  // namespace ReportDemo
