// Files and folders: SFile (one open file), SFileSys (path helpers, unique
// and temporary names) and SFileSysException (every failure of either).
//
// Paths are UTF-16 texts, handed to the system as UTF-8; the separator is "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <tarnlib/sstring.h>
#include <tarnlib/whattext.h>

namespace TarnLib301 {

/// A failed file-system operation: the path, a message, the system error
/// number (errno) and the operation that failed.
class SFileSysException : public std::exception {
public:
    /// What was being done (the exception's second number).
    enum Operation : std::int32_t {
        OpUnknown = 0,
        OpOpen = 1,
        OpRead = 2,
        OpWrite = 3,
        OpClose = 4,
        OpSeek = 5,
        OpStat = 6,
        OpCreateFolder = 7,
        OpUniqueName = 8,
        OpRemove = 9,
        OpRename = 10,
    };

    SFileSysException(const SWCharString& path, const SWCharString& message, std::int32_t error,
                      std::int32_t operation);
    /// An exception for the system error `error` (an errno value) while doing
    /// `operation` on `path`; the message is the system's text for the error.
    static SFileSysException FromErrno(const SWCharString& path, int error, Operation operation);

    ~SFileSysException() override;
    SFileSysException(const SFileSysException&);
    SFileSysException& operator=(const SFileSysException&);

    const SWCharString& GetPath() const { return m_path; }
    const SWCharString& GetMessage() const { return m_message; }
    /// The system error number (errno; 0 when none applies).
    std::int32_t GetError() const { return m_error; }
    std::int32_t GetOperation() const { return m_operation; }

    /// "cannot <operation> <path>: <message>" (parts that are empty are left out).
    virtual SWCharString toString() const;
    /// toString() as UTF-8.
    const char* what() const noexcept override;

private:
    SWCharString m_path;
    SWCharString m_message;
    std::int32_t m_error;
    std::int32_t m_operation;
    WhatText m_what;
};

/// One open file, closed when the object goes. Movable, not copyable.
class SFile {
public:
    /// Open flags, combined with |.
    enum Flags : unsigned {
        ForRead = 1,
        ForWrite = 2,
        Create = 4,     // create when missing
        Truncate = 8,   // empty an existing file
        Append = 16,    // every write goes to the end
        Exclusive = 32, // with Create: fail when the file exists (never follows a link)
        OwnerOnly = 64, // a created file gets mode 0600 (else 0666 less the umask)
    };

    SFile() = default;
    /// Opens at once; throws SFileSysException.
    SFile(const SWCharString& path, unsigned flags);
    ~SFile();
    SFile(SFile&& other) noexcept;
    SFile& operator=(SFile&& other) noexcept;
    SFile(const SFile&) = delete;
    SFile& operator=(const SFile&) = delete;

    /// Opens `path` (closing a file already open); throws SFileSysException.
    void Open(const SWCharString& path, unsigned flags);
    bool IsOpen() const { return m_fd >= 0; }
    /// Closes the file; a failing close throws (data may not have been written).
    void Close();

    /// Reads up to `size` bytes; 0 at the end of the file.
    std::size_t Read(void* buffer, std::size_t size);
    /// Writes all `size` bytes.
    void Write(const void* buffer, std::size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    /// Everything from the current position to the end.
    SAnsiString ReadAll();
    /// Forces written data to the disk.
    void Sync();
    std::int64_t GetSize() const;
    const SWCharString& GetPath() const { return m_path; }
    /// The system file descriptor (-1 when closed).
    int GetHandle() const { return m_fd; }

    /// The whole content of a file.
    static SAnsiString ReadWholeFile(const SWCharString& path);

private:
    int m_fd = -1;
    SWCharString m_path;
};

/// Path helpers and unique names.
class SFileSys {
public:
    /// Creates a file with a name nobody else holds in `folder`:
    /// prefix + 12 random hexadecimal digits + "." + extension (the dot is
    /// added when `extension` does not start with one; no extension, no dot).
    /// With `create` the file is created exclusively (O_EXCL, never through
    /// a link) with mode 0600, and missing folders of `folder` are created
    /// with mode 0700: the name is then the caller's alone. Without `create`
    /// the name is only checked to be free; the caller must create it
    /// exclusively itself. `attempts` names are tried (0 or less means 100)
    /// before SFileSysException (EEXIST, OpUniqueName) is thrown; other
    /// system errors throw at once. Returns the full path.
    static SWCharString getUniqueFilename(const SWCharString& folder, const SWCharString& prefix,
                                          const SWCharString& extension, bool create = true,
                                          std::int32_t attempts = 0);
    /// The system's temporary folder, ending with "/".
    static SWCharString getTempDirname();
    /// `folder` and `name` joined by exactly one "/" (either may be empty).
    static SWCharString MakePath(const SWCharString& folder, const SWCharString& name);
    /// `folder` with a final "/" (an empty text stays empty).
    static SWCharString AppendSlashToDir(const SWCharString& folder);
    /// `path` without its leading "/" characters.
    static SWCharString StripSlashOffDirBegin(const SWCharString& path);

    static bool Exists(const SWCharString& path);
    static bool IsDirectory(const SWCharString& path);
    /// Creates `folder` and its missing parents, each new one with `mode`.
    static void CreateDirectories(const SWCharString& folder, unsigned mode = 0700);
    /// Removes a file; false when it did not exist.
    static bool RemoveFile(const SWCharString& path);
    /// Replaces the content of `path` at once (a unique file in the same
    /// folder, written, synced and renamed over it), so readers see the old
    /// or the new content, never a part. The file gets mode 0600 with
    /// `ownerOnly`, else 0644.
    static void WriteFileAtomically(const SWCharString& path, std::string_view data, bool ownerOnly);
};

}  // namespace TarnLib301
