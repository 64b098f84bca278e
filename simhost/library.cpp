// Loading a plug-in library from a private copy, so that each load starts
// with fresh static state, and finding its exports.
#include <filesystem>
#include <string>

#include "library_file.h"
#include "simhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace simhost {

std::string copiesFolderName(unsigned long process) { return "simhost-" + std::to_string(process); }

std::unique_ptr<Library> Library::load(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (std::string why = unfit(path); !why.empty()) {
        error = path + ": " + why;
        return nullptr;
    }
    // A private copy under a name of its own: loading the same file twice
    // would hand back the module already loaded, with its state.
    static int serial = 0;
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    fs::path dir = fs::temp_directory_path(ec) / copiesFolderName(process);
    fs::create_directories(dir, ec);
    fs::path source(path);
    fs::path copy = dir / (source.stem().string() + "." + std::to_string(++serial) + source.extension().string());
    if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec)) {
        error = path + ": cannot copy for loading: " + ec.message();
        return nullptr;
    }
    auto library = std::make_unique<Library>();
    library->path_ = path;
#if defined(_WIN32)
    library->copy_ = copy.string();
    HMODULE module = LoadLibraryA(library->copy_.c_str());
    if (!module) {
        error = path + ": not a loadable library (error " + std::to_string(GetLastError()) + ")";
        DeleteFileA(library->copy_.c_str());
        RemoveDirectoryA(dir.string().c_str());
        return nullptr;
    }
    library->module_ = module;
    library->entry_ = reinterpret_cast<PluginMain>(library->symbol("REALPluginMain"));
#else
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    fs::remove(copy, ec);  // the mapping stays; the file is not needed
    fs::remove(dir, ec);   // once empty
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
        DeleteFileA(copy_.c_str());
        RemoveDirectoryA(std::filesystem::path(copy_).parent_path().string().c_str());  // once empty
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
