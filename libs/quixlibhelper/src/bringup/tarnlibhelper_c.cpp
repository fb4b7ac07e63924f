/*
 * Exposes TarnLib's logger, resource manager, trace and assert functions to C callers. Initialize
 * sets up logging to stderr from the command line and then the resource manager. Terminate shuts
 * them down in that same order. Strings arrive from C as const char*, and View turns a null one
 * into an empty view.
 */
#include "quixlibhelper/tarnlibhelper_c.h"

#include <string_view>

#include <tarnlib/diag.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/slog.h>
#include <tarnlib/sres.h>
#include <tarnlib/sstring.h>

namespace {

// A null pointer becomes an empty view, since building a string_view from a null char pointer is
// undefined.
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

extern "C" {

void EXTERN_C_TARNLIBHELPER_Initialize(int argc, char** argv) {
    const TarnLib301::CParamLineArgs args(argc, argv);
    TarnLib301::SLogger::Initialize(args, TarnLib301::SLOGGER_STDERR);
    TarnLib301::SResManager::Initialize();
}

void EXTERN_C_TARNLIBHELPER_Terminate(void) {
    TarnLib301::SLogger::Terminate();
    TarnLib301::SResManager::Terminate();
}

bool EXTERN_C_TARNLIBHELPER_ShouldTrace(int level, const char* module) {
    return TarnLib301::ShouldTrace(level, View(module));
}

bool EXTERN_C_TARNLIBHELPER_ShouldAssert(void) { return TarnLib301::ShouldAssert(); }

void EXTERN_C_TARNLIBHELPER_Assert(const char* module, const char* file, int line, const char* text) {
    TarnLib301::SAssert(View(module), file, line, View(text));
}

// The file name is passed on as it is, and only the message is converted from UTF-8.
void EXTERN_C_TARNLIBHELPER_Trace(const char* file, int line, int level, const char* message) {
    TarnLib301::STraceMsg(level, file, line, TarnLib301::SWCharString::FromUtf8(View(message)));
}

}  // extern "C"
