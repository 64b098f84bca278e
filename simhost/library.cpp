// Loading a plug-in library from a private copy, so that each load starts
// with fresh static state, and finding its exports; on Windows, the wide
// forms of paths the rest of the host and tools use.
#include <filesystem>
#include <string>

#include "library_file.h"
#include "paths.h"
#include "simhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace simhost {

std::string copiesFolderName(unsigned long process) { return "simhost-" + std::to_string(process); }

#if defined(_WIN32)
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8Of(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}
#endif

std::unique_ptr<Library> Library::load(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (std::string why = unfit(path); !why.empty()) {
        error = path + ": " + why;
        return nullptr;
    }
    // A private copy, in a folder of its own: loading the same file twice
    // would hand back the module already loaded, with its state. The copy
    // keeps the file's name, so that a library that looks for itself by
    // name (GetModuleHandle("NAME.dll")) or beside itself finds itself.
    static int serial = 0;
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    const fs::path copies = fs::temp_directory_path(ec) / copiesFolderName(process);
    const fs::path dir = copies / std::to_string(++serial);
    fs::create_directories(dir, ec);
    const fs::path source = pathOf(path);
    const fs::path copy = dir / source.filename();
    auto removeCopy = [&] {
        fs::remove(copy, ec);
        fs::remove(dir, ec);
        fs::remove(copies, ec);  // once empty
    };
    if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec)) {
        error = path + ": cannot copy for loading: " + ec.message();
        removeCopy();
        return nullptr;
    }
    auto library = std::make_unique<Library>();
    library->path_ = path;
#if defined(_WIN32)
    library->copy_ = utf8Of(copy);
    HMODULE module = LoadLibraryW(copy.c_str());
    if (!module) {
        error = path + ": not a loadable library (error " + std::to_string(GetLastError()) + ")";
        library->copy_.clear();
        removeCopy();
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#else
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    removeCopy();  // the mapping stays; the file is not needed
    if (!module) {
        const char* why = dlerror();
        error = path + ": not a loadable library: " + (why ? why : "unknown reason");
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#endif
    if (!library->entry_) {
        error = path + ": no REALPluginMain export";
        return nullptr;
    }
#if defined(_WIN32)
    library->base_ = addressOf(module);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(library->entry_), &info)) library->base_ = addressOf(info.dli_fbase);
#endif
    return library;
}

Library::~Library() {
#if defined(_WIN32)
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    if (!copy_.empty()) {
        std::error_code ec;
        const std::filesystem::path copy = pathOf(copy_);
        std::filesystem::remove(copy, ec);
        std::filesystem::remove(copy.parent_path(), ec);
        std::filesystem::remove(copy.parent_path().parent_path(), ec);  // once empty
    }
#endif
}

void* Library::symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
}

}  // namespace simhost
