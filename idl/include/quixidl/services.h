// Names of the platform's remote services, in the three text types the
// library uses: NativeChar_Services (UTF-16, the library's own text),
// QUIX_Char_Services (the ORB's wide strings, for remote calls) and
// AnsiChar_Services (8-bit). A client asks a server's factory for a service
// by one of these names (for example the information store, "InfoStore").
#pragma once

#include <omniORB4/CORBA.h>

#include <type_traits>

static_assert(std::is_same_v<CORBA::WChar, wchar_t>, "the ORB's wide character is wchar_t");

// name, text: one entry per remote service interface.
#define QUIXIDL_SERVICE_NAMES(X)                              \
    X(QUIXi_IInfoStore, "InfoStore")                          \
    X(QUIXi_IInfoCollectionListener, "InfoCollectionListener") \
    X(ImplServ_IVESKFactory, "VESKFactory")                   \
    X(QUIXa_IQUIXAdministrator, "QUIXAdministrator")          \
    X(QUIXa_IQUIXServiceAdmin, "QUIXServiceAdmin")            \
    X(QUIXa_IQUIXListener, "QUIXListener")                    \
    X(QUIX_IQUIXEvent, "QUIXEvent")

/// Service names as UTF-16 texts.
struct NativeChar_Services {
#define QUIXIDL_NATIVE(name, text) static constexpr const char16_t* name = u##text;
    QUIXIDL_SERVICE_NAMES(QUIXIDL_NATIVE)
#undef QUIXIDL_NATIVE
};

/// Service names as the ORB's wide strings.
struct QUIX_Char_Services {
#define QUIXIDL_WIDE(name, text) static constexpr const CORBA::WChar* name = L##text;
    QUIXIDL_SERVICE_NAMES(QUIXIDL_WIDE)
#undef QUIXIDL_WIDE
};

/// The information store's service name as 8-bit text.
struct AnsiChar_Services {
    static constexpr const char* QUIXi_IInfoStore = "InfoStore";
};
