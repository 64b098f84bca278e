// Loading private copies of a built plug-in, each with state of its own,
// without the simulated host: the measuring programs run unsanitized.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "deliverables.h"
#include "host.h"

namespace loading {

using PluginMain = void(RBCALL*)(HostResolver);

// A deliverable's file, in the build's folder for them beside the program's.
inline std::string besideProgram(const std::string& file) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / kDeliverableFolder / file).string();
}

// A private copy, bound at load, so that no lazy binding lands inside a
// measurement.
inline void* openCopy(const std::string& path) {
    static int serial = 0;
    auto copy = std::filesystem::temp_directory_path() /
                ("bench-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".so");
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::filesystem::remove(copy);
    if (!module) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), dlerror());
        std::exit(2);
    }
    return module;
}

inline PluginMain loadCopy(const std::string& path) {
    void* main = dlsym(openCopy(path), "REALPluginMain");
    if (!main) {
        std::fprintf(stderr, "%s: no REALPluginMain\n", path.c_str());
        std::exit(2);
    }
    return reinterpret_cast<PluginMain>(main);
}

}  // namespace loading
