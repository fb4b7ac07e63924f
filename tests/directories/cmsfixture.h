// The reference management server (quix-cms) as a real process on a free
// loopback port with a store file in a temporary folder, and the helpers the
// directory tests share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <quixframework/idirectory.h>
#include <quixlibhelper/quixframeworkexception.h>

#include "quixtest/cmsserver.h"
#include "quixtest/tempdir.h"

namespace directorytest {

using Results = TarnLib301::ZOArray<TarnLib301::CSmartRefCountPtr<Roradirezozor301::CPropWireObject>>;

/// The properties the server handlers ask for.
inline constexpr const char16_t* kSelect =
    u"ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED";

/// A quix-cms process.
using quixtest::CmsServer;

/// The test process's ORB (loopback).
void UseTestORB();

/// RawCMSDirectory::find for a spec of these fields.
Results Find(const std::u16string& cms, const std::u16string& kind, const std::u16string& name = {}, int useLike = 0,
             const std::u16string& cluster = {}, std::int32_t group = 0, std::int32_t groupMode = 0,
             const std::u16string& select = kSelect);

/// The ZO_NAME of each result, in order (UTF-8).
std::vector<std::string> Names(const Results& results);
/// A text or long property of a result ("" / -1 when absent).
std::string Text(const Roradirezozor301::CPropWireObject& bag, const char16_t* property);
std::int32_t Long(const Roradirezozor301::CPropWireObject& bag, const char16_t* property);

/// The QUIXFrameworkException `f` throws (a test failure when it throws none).
Roradirezozor301::QUIXFrameworkException Failure(const std::function<void()>& f);
/// Checks a failure's kind, message id and its one parameter.
void ExpectFailure(const Roradirezozor301::QUIXFrameworkException& e,
                   Roradirezozor301::QUIXFrameworkException::ErrorCodes kind, std::uint32_t messageId,
                   const std::u16string& parameter);

}  // namespace directorytest
