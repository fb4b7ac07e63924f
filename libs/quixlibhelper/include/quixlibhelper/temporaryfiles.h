// TemporaryFiles: the process's private folder for temporary files, below
// the machine's temporary-files root, computed once from the server's name
// and instance id, and unique file names inside it. TemporaryFilesException
// reports a use before Initialize and wraps file-system failures.
//
// Root: the value "TempFiles" of the key "InstallRoot"; else the value
// "CInfoDirectory" of the options key followed by "Data/"; else the
// system's temporary folder. Folder: root + server name (its first ":"
// written "_", "localhost" when empty) + "/" + instance id (the process id
// when empty) + "/". Paths use "/" and every folder text ends with "/".
#pragma once

#include <cstdint>

#include <tarnlib/sfile.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

class TemporaryFilesException : public TarnLib301::SFileSysException {
public:
    /// The exception for a use before TemporaryFiles::Initialize.
    static TemporaryFilesException NotInitialized();
    /// Wraps a file-system failure (same path, message and numbers).
    explicit TemporaryFilesException(const TarnLib301::SFileSysException& cause);

    /// True when the exception reports a missing initialisation.
    bool IsNotInitialized() const { return m_notInitialized; }
    /// "TemporaryFiles has not been initialized", or the file-system text.
    TarnLib301::SWCharString toString() const override;
    const char* what() const noexcept override;

private:
    TemporaryFilesException(const TarnLib301::SFileSysException& base, bool notInitialized);

    bool m_notInitialized;
};

class TemporaryFiles {
public:
    /// Creates the process's instance on the first call and returns it;
    /// later calls return it unchanged and ignore their arguments. Safe to
    /// call from several threads at once.
    static TemporaryFiles& Initialize(const TarnLib301::SWCharString& serverName,
                                      const TarnLib301::SWCharString& instanceId);
    /// The instance; throws TemporaryFilesException (not initialised) before Initialize.
    static TemporaryFiles& GetInstance();

    /// The server's folder, ending with "/".
    const TarnLib301::SWCharString& GetServerTempDirectory() const { return m_directory; }

    /// A unique file name in the server's folder, or in `subDirectory` below
    /// it (leading "/" removed): prefix + random part + extension, created
    /// exclusively with owner-only access when `create` is true (missing
    /// folders are created too), `attempts` names tried (0: the default).
    /// See SFileSys::getUniqueFilename. Throws TemporaryFilesException.
    TarnLib301::SWCharString GetUniqueFileName(const TarnLib301::SWCharString& subDirectory,
                                               const TarnLib301::SWCharString& prefix,
                                               const TarnLib301::SWCharString& extension, bool create,
                                               std::int32_t attempts) const;

    TemporaryFiles(const TemporaryFiles&) = default;
    TemporaryFiles& operator=(const TemporaryFiles&) = default;

protected:
    explicit TemporaryFiles(const TarnLib301::SWCharString& directory);

    /// The machine's temporary-files root (see above), ending with "/".
    static TarnLib301::SWCharString GetFrameworkRootTempDirectory();
    /// A new instance for the server name and instance id.
    static TemporaryFiles InitializeHelper(const TarnLib301::SWCharString& serverName,
                                           const TarnLib301::SWCharString& instanceId);

private:
    TarnLib301::SWCharString m_directory;
};

}  // namespace Roradirezozor301
