// The reference server's standard output: one JSON object per line, each
// with an "event" member, written whole (from any thread) and flushed:
//   {"event":"ready","name":N,"kind":K,"ior":"IOR:...","port":P,"registered":B}
//   {"event":"registered"}                 the factory is in the naming service
//   {"event":"retrying","reason":R}        the naming service did not answer; retried
//   {"event":"registered-by-retry"}        the retry thread registered it
//   {"event":"shutdown-decided","outcome":O,"reason":R}  the name is taken (0) or invalid (2)
//   {"event":"unregistered","removed":B[,"reason":R]}    killServer removed the entry
//   {"event":"failed","code":C,"message":M[,"details":D]}  the server could not start
//   {"event":"stop-timed-out","seconds":T} calls still ran when the graceful stop's time ran out
//   {"event":"stopped","code":S}           the last line; S is the exit status
#pragma once

#include <nlohmann/json.hpp>

#include <quixlibhelper/veskfactory.h>

#include "serverkit.h"

namespace quixserver {

using quixserverkit::PrintLine;
/// Writes the line of a factory event.
inline void PrintEvent(const Roradirezozor301::VESKFactoryEvent& event) { quixserverkit::PrintFactoryEvent(event); }

}  // namespace quixserver
