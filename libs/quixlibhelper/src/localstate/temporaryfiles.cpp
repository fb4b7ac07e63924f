/*
 * Keeps one TemporaryFiles per process, created by the first Initialize call under a mutex and
 * fetched by GetInstance. Its directory is a root temp folder plus a server folder and an instance
 * folder. Unique file names are made below that directory, and file-system errors are rethrown as
 * TemporaryFilesException, which also covers the not-initialized case.
 */
#include <quixlibhelper/temporaryfiles.h>

#include <tarnlib/diag.h>
#include <tarnlib/registry.h>
#include <tarnlib/zoprocess.h>

#include <memory>
#include <mutex>

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

constexpr const char* kModule = "temporaryfiles";
constexpr const char16_t* kNotInitializedText = u"TemporaryFiles has not been initialized";

// The process's instance (destroyed at exit) and the lock of its creation.
std::mutex g_instanceLock;
// Later Initialize calls return this instance whatever arguments they pass.
std::unique_ptr<TemporaryFiles> g_instance;

}  // namespace

// ---- TemporaryFilesException -------------------------------------------------------

TemporaryFilesException::TemporaryFilesException(const SFileSysException& base, bool notInitialized)
    : SFileSysException(base), m_notInitialized(notInitialized) {}

TemporaryFilesException::TemporaryFilesException(const SFileSysException& cause)
    : TemporaryFilesException(cause, false) {}

TemporaryFilesException TemporaryFilesException::NotInitialized() {
    // The flag makes toString and what give the not-initialized text instead of the file-system
    // exception's own.
    return TemporaryFilesException(SFileSysException(SWCharString(), SWCharString(), 17, 8), true);
}

SWCharString TemporaryFilesException::toString() const {
    return m_notInitialized ? SWCharString(kNotInitializedText) : SFileSysException::toString();
}

const char* TemporaryFilesException::what() const noexcept {
    return m_notInitialized ? "TemporaryFiles has not been initialized" : SFileSysException::what();
}

// ---- TemporaryFiles ----------------------------------------------------------------

TemporaryFiles::TemporaryFiles(const SWCharString& directory) : m_directory(directory) {}

// Takes the first non-empty of: the TempFiles registry value, the CInfoDirectory option plus
// "Data", or the system temp folder, and falls back to "/tmp/" when that lookup throws; the result
// always ends with a slash.
SWCharString TemporaryFiles::GetFrameworkRootTempDirectory() {
    SWCharString root = BastionRegistry(false, u"InstallRoot").ReadValue(u"TempFiles");
    if (root.empty()) {
        const SWCharString data = OptionsRegistry(SWCharString(), false).ReadValue(u"CInfoDirectory");
        if (!data.empty()) {
            root = SFileSys::AppendSlashToDir(data) + u"Data";
        } else {
            try {
                root = SFileSys::getTempDirname();
            } catch (const std::exception& e) {
                STrace(1, kModule, std::string("TemporaryFiles: cannot find the system's temporary folder: ") + e.what());
                root = u"/tmp/";
            }
        }
    }
    return SFileSys::AppendSlashToDir(root);
}

TemporaryFiles TemporaryFiles::InitializeHelper(const SWCharString& serverName, const SWCharString& instanceId) {
    SWCharString instance = instanceId;
    // An empty instance id falls back to the process id, so e.g. server "db1:5000" in process 4242
    // gives the root plus "db1_5000/4242/".
    if (instance.empty()) instance << CZOProcess::GetCurrentProcessID();
    SWCharString server = serverName;
    if (server.empty()) {
        server = u"localhost";
    } else if (auto colon = server.find(u':'); colon >= 0) {
        server[static_cast<std::size_t>(colon)] = u'_';  // host:port becomes host_port
    }
    SWCharString directory = GetFrameworkRootTempDirectory() + server;
    directory = SFileSys::AppendSlashToDir(directory) + instance;
    return TemporaryFiles(SFileSys::AppendSlashToDir(directory));
}

TemporaryFiles& TemporaryFiles::Initialize(const SWCharString& serverName, const SWCharString& instanceId) {
    std::lock_guard guard(g_instanceLock);
    // The lock is held while the path is built, so first callers that race wait for each other and
    // only one directory is chosen.
    if (!g_instance) g_instance.reset(new TemporaryFiles(InitializeHelper(serverName, instanceId)));
    return *g_instance;
}

TemporaryFiles& TemporaryFiles::GetInstance() {
    std::lock_guard guard(g_instanceLock);
    // Throws rather than initializing with defaults, so Initialize must run first.
    if (!g_instance) throw TemporaryFilesException::NotInitialized();
    return *g_instance;
}

SWCharString TemporaryFiles::GetUniqueFileName(const SWCharString& subDirectory, const SWCharString& prefix,
                                               const SWCharString& extension, bool create,
                                               std::int32_t attempts) const {
    SWCharString base = m_directory;
    // A leading slash on the subdirectory is stripped so it lands below m_directory, which already
    // ends with a slash.
    if (!subDirectory.empty()) base += SFileSys::StripSlashOffDirBegin(subDirectory);
    try {
        return SFileSys::getUniqueFilename(base, prefix, extension, create, attempts);
    } catch (const SFileSysException& e) {
        throw TemporaryFilesException(e);
    }
}

}  // namespace Roradirezozor301
