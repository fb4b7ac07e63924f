/* Plain entry points (C linkage, unmangled names) through which hosts that do
 * not use the library's classes start and stop the foundation's operational
 * log and message resources, and reach its tracing and assertion services.
 * Usable from C and C++. */
#pragma once

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* Starts the operational log with the program's arguments (options
 * "-logfile" and "-loglevel"; standard error when no file is named), then the
 * message resources. Calls nest; each needs one EXTERN_C_TARNLIBHELPER_Terminate. */
void EXTERN_C_TARNLIBHELPER_Initialize(int argc, char** argv);
/* Ends one Initialize: the log first, then the message resources. */
void EXTERN_C_TARNLIBHELPER_Terminate(void);

/* True when trace lines of `level` (1 = most important) are written for
 * `module` (see KLD_TRACE). */
bool EXTERN_C_TARNLIBHELPER_ShouldTrace(int level, const char* module);
/* True when assertion reports are enabled (a report would reach someone). */
bool EXTERN_C_TARNLIBHELPER_ShouldAssert(void);
/* Reports a failed assertion of `module` at `file`:`line`; execution goes on. */
void EXTERN_C_TARNLIBHELPER_Assert(const char* module, const char* file, int line, const char* text);
/* Writes the trace line `message` (UTF-8) for the source file `file` (its base
 * name without extension is the trace module) when `level` is traced. */
void EXTERN_C_TARNLIBHELPER_Trace(const char* file, int line, int level, const char* message);

#ifdef __cplusplus
}
#endif
