// Load and start-up time of each DLL under the real loader (Wine's, or
// Windows'), against the empty DLL: LoadLibrary, REALPluginMain on the
// counting host, FreeLibrary, in a loop. Prints the median nanoseconds of a
// cycle over several rounds, per library and host version.
//
//   load_time.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "counting_host.h"
#include "deliverables.h"

namespace {

using PluginMain = void(RBCALL*)(HostResolver);

// A file in the programs' folder, or in a folder relative to it.
std::string besideProgram(const std::string& folder, const std::string& file) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    dir.erase(dir.find_last_of("\\/") + 1);
    return folder.empty() ? dir + file : dir + folder + "\\" + file;
}

// One round: nanoseconds per cycle over a few cycles.
double round(const std::string& path) {
    constexpr int kCycles = 20;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kCycles; ++c) {
        HMODULE module = LoadLibraryA(path.c_str());
        // Through void(*)(), the cast that matches every function type.
        auto main = module ? reinterpret_cast<PluginMain>(
                                 reinterpret_cast<void (*)()>(GetProcAddress(module, "REALPluginMain")))
                           : nullptr;
        if (!main) {
            std::fprintf(stderr, "load_time: cannot start %s\n", path.c_str());
            std::exit(1);
        }
        counting::reset();
        main(&counting::resolve);
        FreeLibrary(module);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCycles;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::printf("usage: load_time\n");
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "load_time: usage: load_time\n");
        return 2;
    }
    std::vector<std::string> names(std::begin(kDeliverables), std::end(kDeliverables)), paths;
    for (const std::string& name : names) paths.push_back(besideProgram(kDeliverableFolder, name + ".dll"));
    names.push_back("Empty");
    paths.push_back(besideProgram("", "Empty.dll"));
    // The libraries take turns round by round, so that a slower spell of the
    // machine falls on all of them alike.
    constexpr int kRounds = 11;
    for (double version : {2006.04, 5.8}) {
        counting::gVersion = version;
        std::vector<std::vector<double>> rounds(names.size());
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t i = 0; i < names.size(); ++i) rounds[i].push_back(round(paths[i]));
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::nth_element(rounds[i].begin(), rounds[i].begin() + kRounds / 2, rounds[i].end());
            std::printf("%s %g %.0f\n", names[i].c_str(), version, rounds[i][kRounds / 2]);
        }
    }
    return 0;
}
