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

std::string besideProgram(const std::string& file) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + file;
}

double cycleNanoseconds(const std::string& path, double version) {
    constexpr int kRounds = 15, kCycles = 100;
    counting::gVersion = version;
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < kCycles; ++c) {
            HMODULE module = LoadLibraryA(path.c_str());
            auto main = module ? reinterpret_cast<PluginMain>(GetProcAddress(module, "REALPluginMain")) : nullptr;
            if (!main) {
                std::fprintf(stderr, "load_time: cannot start %s\n", path.c_str());
                std::exit(1);
            }
            counting::reset();
            main(&counting::resolve);
            FreeLibrary(module);
        }
        rounds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                         kCycles);
    }
    std::nth_element(rounds.begin(), rounds.begin() + kRounds / 2, rounds.end());
    return rounds[kRounds / 2];
}

}  // namespace

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: load_time\n");
        return 2;
    }
    std::vector<std::string> names(std::begin(kDeliverables), std::end(kDeliverables));
    names.push_back("Empty");
    for (double version : {2006.04, 5.8})
        for (const std::string& name : names)
            std::printf("%s %g %.0f\n", name.c_str(), version, cycleNanoseconds(besideProgram(name + ".dll"), version));
    return 0;
}
