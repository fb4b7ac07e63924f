// Shared libraries loaded at run time (dlopen/dlsym).
//
// A library's base name N is the file libN.so (DllName2FileName), looked up
// along the system's library path; a name with "/" is a path and is used as
// it stands.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <tarnlib/sstring.h>

namespace TarnLib301 {

/// A library that could not be loaded (the message holds the loader's reason).
class CSharedLibraryException : public std::runtime_error {
public:
    CSharedLibraryException(const SWCharString& fileName, const std::string& reason);
    const SWCharString& GetFileName() const { return m_fileName; }

private:
    SWCharString m_fileName;
};

/// One loaded library, unloaded when the object goes (or by FreeLibrary).
/// Movable, not copyable.
class CSharedLibrary {
public:
    CSharedLibrary() = default;
    ~CSharedLibrary();
    CSharedLibrary(CSharedLibrary&& other) noexcept;
    CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    /// "libN.so" for a base name N; a text with "/" is returned unchanged.
    static SWCharString DllName2FileName(const SWCharString& baseName);
    /// The folder of the loaded library (or program) that holds `address`,
    /// a function or variable of it, with symbolic links resolved; empty
    /// when no loaded file holds it. A library finds its neighbours by it.
    static std::filesystem::path FolderOf(const void* address);

    /// Loads a library file (unloading the one held before); throws
    /// CSharedLibraryException when it cannot be loaded. Symbols resolve at
    /// once and stay local to the library.
    void LoadLibraryW(const SWCharString& fileName);
    /// Loads `fileName` (no folder) from the folder of the loaded file that
    /// holds `address` when it is there, else along the loader's search
    /// path: a library finds the plug-ins installed beside it, in the build
    /// tree as in an installed tree.
    void LoadLibraryBeside(const SWCharString& fileName, const void* address);
    bool IsLoaded() const { return m_handle != nullptr; }
    void FreeLibrary();
    /// The address of an exported symbol, or null when there is none.
    void* GetFunction(const char* name) const;
    /// The same, as a function pointer type: GetFunction<int (*)(int)>("f").
    template <class Fn>
    Fn GetFunction(const char* name) const {
        return reinterpret_cast<Fn>(GetFunction(name));
    }
    /// The same, throwing CSharedLibraryException ("no function NAME") when
    /// the library has no such symbol: for functions a caller cannot do without.
    template <class Fn>
    Fn GetRequiredFunction(const char* name) const {
        if (void* f = GetFunction(name)) return reinterpret_cast<Fn>(f);
        throw CSharedLibraryException(m_fileName, std::string("no function ") + name);
    }
    const SWCharString& GetFileName() const { return m_fileName; }

private:
    void* m_handle = nullptr;
    SWCharString m_fileName;
};

}  // namespace TarnLib301
