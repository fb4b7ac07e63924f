/*
 * Loads shared libraries with dlopen, holds one handle per object and releases it with dlclose on
 * destruction, move-assignment or reload. Load failures throw CSharedLibraryException with
 * dlerror's text. LoadLibraryBeside prefers a bare file name found in the folder of the module
 * that contains a given address.
 */
#include <tarnlib/sharedlibrary.h>

#include <dlfcn.h>

namespace TarnLib301 {

CSharedLibraryException::CSharedLibraryException(const SWCharString& fileName, const std::string& reason)
    : std::runtime_error("cannot load " + fileName.toUtf8() + ": " + reason), m_fileName(fileName) {}

CSharedLibrary::~CSharedLibrary() { FreeLibrary(); }

CSharedLibrary::CSharedLibrary(CSharedLibrary&& other) noexcept
    : m_handle(other.m_handle), m_fileName(std::move(other.m_fileName)) {
    other.m_handle = nullptr;
}

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
    if (this != &other) {
        FreeLibrary();
        m_handle = other.m_handle;
        m_fileName = std::move(other.m_fileName);
        other.m_handle = nullptr;
    }
    return *this;
}

SWCharString CSharedLibrary::DllName2FileName(const SWCharString& baseName) {
    // A name containing a slash is taken as a path; "foo" becomes "libfoo.so".
    if (baseName.find(u'/') >= 0) return baseName;
    return u"lib" + baseName + u".so";
}

std::filesystem::path CSharedLibrary::FolderOf(const void* address) {
    Dl_info info{};
    // dladdr finds the file of the loaded module that contains the address; an empty result means
    // no usable folder was found.
    if (!address || !::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return {};
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

void CSharedLibrary::LoadLibraryW(const SWCharString& fileName) {
    // The old library is released first, so a failed load leaves the object without a handle.
    FreeLibrary();
    // dlerror() is per thread but shared with every other dl* user of the
    // thread; read it right after the failing call.
    void* h = ::dlopen(fileName.toUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        throw CSharedLibraryException(fileName, why ? why : "unknown reason");
    }
    m_handle = h;
    m_fileName = fileName;
}

void CSharedLibrary::LoadLibraryBeside(const SWCharString& fileName, const void* address) {
    const auto folder = FolderOf(address);
    std::error_code ec;
    const auto beside = folder / fileName.toUtf8();
    // Only a bare name is looked for beside the module. A name with a slash, or a bare name
    // missing there, goes to dlopen's usual search.
    if (!folder.empty() && fileName.find(u'/') < 0 && std::filesystem::exists(beside, ec))
        LoadLibraryW(SWCharString::FromUtf8(beside.string()));
    else
        LoadLibraryW(fileName);
}

void CSharedLibrary::FreeLibrary() {
    if (m_handle) ::dlclose(m_handle);
    m_handle = nullptr;
}

void* CSharedLibrary::GetFunction(const char* name) const {
    // Returns null when no library is loaded or the name is null.
    if (!m_handle || !name) return nullptr;
    return ::dlsym(m_handle, name);
}

}  // namespace TarnLib301
