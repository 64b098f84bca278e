// The path of a built plug-in, from the list of deliverables and the
// running program's folder.
#include "plugin_path.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "deliverables.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

std::filesystem::path programDirectory() {
#if defined(_WIN32)
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, n)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace

std::string pluginBesideProgram(std::string_view name) {
#if defined(_WIN32)
    const char* suffix = ".dll";
#else
    const char* suffix = ".so";
#endif
    std::filesystem::path folder = programDirectory();
    if (std::ranges::find(kDeliverables, name) != std::end(kDeliverables)) folder /= kDeliverableFolder;
    return (folder / (std::string(name) + suffix)).string();
}
