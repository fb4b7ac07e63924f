/*
 * Wraps POSIX file descriptors and path operations, and reports every failure as an
 * SFileSysException built from errno, the path and an operation code, which toString renders as
 * "cannot <verb> <path>: <message>". SFile owns one descriptor and closes it on destruction or
 * when it is reopened. It retries calls interrupted by EINTR and loops until each write is
 * complete. SFileSys works on paths converted to UTF-8 bytes. getUniqueFilename draws random
 * names, and WriteFileAtomically pairs it with SFile to write a hidden temporary file beside the
 * target, flush it and rename it over the target.
 */
#include <tarnlib/sfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace TarnLib301 {

// ---- SFileSysException -------------------------------------------------------

namespace {

// Each verb is written to follow "cannot" in toString; an unknown code gives "use".
const char* OperationText(std::int32_t op) {
    switch (op) {
        case SFileSysException::OpOpen: return "open";
        case SFileSysException::OpRead: return "read";
        case SFileSysException::OpWrite: return "write";
        case SFileSysException::OpClose: return "close";
        case SFileSysException::OpSeek: return "seek in";
        case SFileSysException::OpStat: return "examine";
        case SFileSysException::OpCreateFolder: return "create the folder";
        case SFileSysException::OpUniqueName: return "find a unique file name in";
        case SFileSysException::OpRemove: return "remove";
        case SFileSysException::OpRename: return "rename";
        default: return "use";
    }
}

std::string Bytes(const SWCharString& path) { return path.toUtf8(); }

}  // namespace

SFileSysException::SFileSysException(const SWCharString& path, const SWCharString& message, std::int32_t error,
                                     std::int32_t operation)
    : m_path(path), m_message(message), m_error(error), m_operation(operation) {}

// The message is strerror's text for the code, taken at construction.
SFileSysException SFileSysException::FromErrno(const SWCharString& path, int error, Operation operation) {
    return SFileSysException(path, SWCharString::FromUtf8(std::strerror(error)), error, operation);
}

SFileSysException::~SFileSysException() = default;
SFileSysException::SFileSysException(const SFileSysException&) = default;
SFileSysException& SFileSysException::operator=(const SFileSysException&) = default;

SWCharString SFileSysException::toString() const {
    SWCharString s;
    // An exception that carries only an error number renders as "file system error N".
    if (m_path.empty() && m_message.empty() && m_operation == OpUnknown) {
        s << "file system error " << m_error;
        return s;
    }
    s << "cannot " << OperationText(m_operation);
    if (!m_path.empty()) s << " " << m_path;
    if (!m_message.empty()) s << ": " << m_message;
    return s;
}

const char* SFileSysException::what() const noexcept {
    return m_what.get([this] { return toString().toUtf8(); }, "file system error");
}

// ---- SFile --------------------------------------------------------------------

SFile::SFile(const SWCharString& path, unsigned flags) { Open(path, flags); }

SFile::~SFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// The moved-from object is set to -1, so its destructor does not close the descriptor now owned
// here.
SFile::SFile(SFile&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) { other.m_fd = -1; }

SFile& SFile::operator=(SFile&& other) noexcept {
    if (this != &other) {
        // The descriptor already held is closed before the other one is taken over, so it is not
        // leaked.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

void SFile::Open(const SWCharString& path, unsigned flags) {
    // Reopening closes the old descriptor first, so a failed open leaves the object closed.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec. ForRead alone, or no access
    // flag at all, opens the file read-only.
    int oflags = O_CLOEXEC;
    if ((flags & ForRead) && (flags & ForWrite))
        oflags |= O_RDWR;
    else if (flags & ForWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    if (flags & Create) oflags |= O_CREAT;
    if (flags & Truncate) oflags |= O_TRUNC;
    if (flags & Append) oflags |= O_APPEND;
    // With Create, O_EXCL fails when anything already exists at the path, and O_NOFOLLOW also
    // refuses a symbolic link as the last component.
    if (flags & Exclusive) oflags |= O_EXCL | O_NOFOLLOW;
    // The mode only applies when the file is created, and the umask reduces it further.
    const mode_t mode = (flags & OwnerOnly) ? 0600 : 0666;
    int fd;
    // The open is retried while a signal interrupts it.
    do fd = ::open(Bytes(path).c_str(), oflags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw SFileSysException::FromErrno(path, errno, SFileSysException::OpOpen);
    m_fd = fd;
    m_path = path;
}

void SFile::Close() {
    if (m_fd < 0) return;
    // m_fd is cleared before closing, so the object counts as closed whatever close reports; an
    // EINTR result is not thrown.
    int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) throw SFileSysException::FromErrno(m_path, errno, SFileSysException::OpClose);
}

std::size_t SFile::Read(void* buffer, std::size_t size) {
    // A closed file reports EBADF. The result may be shorter than size, and 0 means end of file.
    if (m_fd < 0) throw SFileSysException::FromErrno(m_path, EBADF, SFileSysException::OpRead);
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw SFileSysException::FromErrno(m_path, errno, SFileSysException::OpRead);
    }
}

void SFile::Write(const void* buffer, std::size_t size) {
    if (m_fd < 0) throw SFileSysException::FromErrno(m_path, EBADF, SFileSysException::OpWrite);
    const char* p = static_cast<const char*>(buffer);
    // write may take fewer bytes than asked, so the loop moves past each partial write until every
    // byte is out.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SFileSysException::FromErrno(m_path, errno, SFileSysException::OpWrite);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads 16 KiB at a time from the current position until Read returns 0.
SAnsiString SFile::ReadAll() {
    SAnsiString out;
    char buf[16384];
    for (;;) {
        std::size_t n = Read(buf, sizeof buf);
        if (n == 0) return out;
        out.append(buf, n);
    }
}

void SFile::Sync() {
    // Does nothing on a closed file; an fsync failure is reported as a write error.
    if (m_fd >= 0 && ::fsync(m_fd) != 0) throw SFileSysException::FromErrno(m_path, errno, SFileSysException::OpWrite);
}

std::int64_t SFile::GetSize() const {
    struct stat st{};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        throw SFileSysException::FromErrno(m_path, m_fd < 0 ? EBADF : errno, SFileSysException::OpStat);
    return static_cast<std::int64_t>(st.st_size);
}

SAnsiString SFile::ReadWholeFile(const SWCharString& path) {
    SFile f(path, ForRead);
    return f.ReadAll();
}

// ---- SFileSys -----------------------------------------------------------------

namespace {

/// 12 hexadecimal digits from a per-thread generator seeded from the system.
SWCharString RandomPart() {
    // Each thread seeds its own generator once, mixing four random_device words with the process
    // id, so calls need no locking.
    thread_local std::mt19937_64 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seq);
    }());
    std::uint64_t v = gen();
    static const char16_t digits[] = u"0123456789abcdef";
    SWCharString s(12, u'0');
    // The low 48 bits of v become 12 hex digits, filled from the last one backwards; v ending in
    // 0x2f gives a name ending in "2f".
    for (int i = 11; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
    return s;
}

}  // namespace

SWCharString SFileSys::getUniqueFilename(const SWCharString& folder, const SWCharString& prefix,
                                         const SWCharString& extension, bool create, std::int32_t attempts) {
    // A count of zero or less means 100 attempts.
    if (attempts <= 0) attempts = 100;
    // An empty folder means "./"; with create, a missing folder is made with mode 0700.
    const SWCharString dir = folder.empty() ? SWCharString(u"./") : AppendSlashToDir(folder);
    if (create && !IsDirectory(dir)) CreateDirectories(dir, 0700);
    SWCharString suffix;
    // "txt" and ".txt" both give the suffix ".txt"; an empty extension gives none.
    if (!extension.empty()) suffix = extension[0] == u'.' ? extension : SWCharString(u".") + extension;
    for (std::int32_t i = 0; i < attempts; ++i) {
        SWCharString path = dir + prefix + RandomPart() + suffix;
        const std::string bytes = Bytes(path);
        // With create, the name is reserved by creating an empty 0600 file with O_EXCL, so taken
        // names (EEXIST) are skipped and the file left behind belongs to the caller. Without
        // create, lstat only checks that the name is free, and another process may take it before
        // the caller uses it.
        if (create) {
            int fd = ::open(bytes.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                return path;
            }
            if (errno == EEXIST || errno == EINTR) continue;
            throw SFileSysException::FromErrno(path, errno, SFileSysException::OpUniqueName);
        }
        struct stat st{};
        if (::lstat(bytes.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            throw SFileSysException::FromErrno(path, errno, SFileSysException::OpUniqueName);
        }
    }
    // When every attempt collides, EEXIST is reported against the folder.
    throw SFileSysException::FromErrno(folder, EEXIST, SFileSysException::OpUniqueName);
}

SWCharString SFileSys::getTempDirname() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    // Falls back to /tmp when the system gives no usable temporary folder.
    if (ec || p.empty()) p = "/tmp";
    return AppendSlashToDir(SWCharString::FromUtf8(p.string()));
}

SWCharString SFileSys::MakePath(const SWCharString& folder, const SWCharString& name) {
    // An empty folder returns the name unchanged, leading slashes included; otherwise ("a", "/b")
    // gives "a/b".
    if (folder.empty()) return name;
    std::size_t start = 0;
    while (start < name.size() && name[start] == u'/') ++start;
    return AppendSlashToDir(folder) + name.mid(start);
}

SWCharString SFileSys::AppendSlashToDir(const SWCharString& folder) {
    // An empty folder stays empty and does not become "/".
    if (folder.empty() || folder.back() == u'/') return folder;
    return folder + u'/';
}

SWCharString SFileSys::StripSlashOffDirBegin(const SWCharString& path) {
    std::size_t start = 0;
    while (start < path.size() && path[start] == u'/') ++start;
    return path.mid(start);
}

// stat follows symbolic links, so a dangling link counts as missing.
bool SFileSys::Exists(const SWCharString& path) {
    struct stat st{};
    return ::stat(Bytes(path).c_str(), &st) == 0;
}

bool SFileSys::IsDirectory(const SWCharString& path) {
    struct stat st{};
    return ::stat(Bytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SFileSys::CreateDirectories(const SWCharString& folder, unsigned mode) {
    std::filesystem::path p(Bytes(folder));
    p = p.lexically_normal();
    std::filesystem::path built;
    // mkdir is called on each prefix of the normalised path, and EEXIST is ignored so that
    // existing ancestors pass. The root and the empty component produced by a trailing slash are
    // skipped.
    for (const auto& part : p) {
        built /= part;
        if (part == "/" || part.empty()) continue;
        if (::mkdir(built.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            throw SFileSysException::FromErrno(SWCharString::FromUtf8(built.string()), errno,
                                               SFileSysException::OpCreateFolder);
    }
    // A final component that exists but is a plain file passes mkdir with EEXIST, so this check
    // reports ENOTDIR instead.
    if (!IsDirectory(folder))
        throw SFileSysException::FromErrno(folder, ENOTDIR, SFileSysException::OpCreateFolder);
}

bool SFileSys::RemoveFile(const SWCharString& path) {
    if (::unlink(Bytes(path).c_str()) == 0) return true;
    // A file that is already absent is not an error; the result is false.
    if (errno == ENOENT) return false;
    throw SFileSysException::FromErrno(path, errno, SFileSysException::OpRemove);
}

void SFileSys::WriteFileAtomically(const SWCharString& path, std::string_view data, bool ownerOnly) {
    std::filesystem::path target(Bytes(path));
    SWCharString folder = SWCharString::FromUtf8(target.parent_path().string());
    SWCharString name = SWCharString::FromUtf8(target.filename().string());
    // The temporary file sits in the same folder, so the rename stays on one file system;
    // "conf.json" gets a name like ".conf.json.3fa29c0b71d4.tmp", and a bare name uses "./".
    SWCharString temp = getUniqueFilename(folder, u"." + name + u".", u"tmp", true);
    try {
        SFile f(temp, SFile::ForWrite);
        // getUniqueFilename creates the file with mode 0600; unless ownerOnly is set, it is
        // widened to 0644 before any data is written.
        if (!ownerOnly && ::fchmod(f.GetHandle(), 0644) != 0)
            throw SFileSysException::FromErrno(temp, errno, SFileSysException::OpWrite);
        f.Write(data);
        // Data is flushed and the file closed before the rename, so an fsync or close error aborts
        // before the target is replaced.
        f.Sync();
        f.Close();
        if (::rename(Bytes(temp).c_str(), target.c_str()) != 0)
            throw SFileSysException::FromErrno(path, errno, SFileSysException::OpRename);
    } catch (...) {
        ::unlink(Bytes(temp).c_str());
        throw;
    }
}

}  // namespace TarnLib301
