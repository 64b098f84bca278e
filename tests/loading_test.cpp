// Each deliverable loads, starts and unloads again and again as the system
// loader handles it (under Wine on Windows): its entry point lets every load
// and unload through, and each load starts afresh.
#include <gtest/gtest.h>

#include <string>

#include "deliverables.h"
#include "plugin_path.h"
#include "simhost.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)
void* openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* entry(void* module) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "REALPluginMain"));
}
bool closeLibrary(void* module) { return FreeLibrary(static_cast<HMODULE>(module)); }
bool stillLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
#else
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* entry(void* module) { return dlsym(module, "REALPluginMain"); }
bool closeLibrary(void* module) { return dlclose(module) == 0; }
bool stillLoaded(const std::string& path) {
    void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);  // takes a reference when loaded
    if (again) dlclose(again);
    return again;
}
#endif

class Reloaded : public ::testing::TestWithParam<const char*> {};

TEST_P(Reloaded, StartsAfreshAtEveryLoad) {
    const std::string path = pluginBesideProgram(GetParam());
    std::size_t classes = 0;
    for (int load = 0; load < 50; ++load) {
        void* module = openLibrary(path);
        ASSERT_TRUE(module) << path << ": load " << load;
        auto* main = reinterpret_cast<simhost::PluginMain>(entry(module));
        ASSERT_TRUE(main) << path;
        {
            simhost::Host host;
            host.start(main);
            // A library whose state outlived its unload would not register again.
            if (load == 0) classes = host.classes().size();
            EXPECT_GT(host.classes().size(), 0u) << path << ": load " << load;
            EXPECT_EQ(host.classes().size(), classes) << path << ": load " << load;
        }
        ASSERT_TRUE(stillLoaded(path)) << path;
        ASSERT_TRUE(closeLibrary(module)) << path << ": unload " << load;
        ASSERT_FALSE(stillLoaded(path)) << path << ": still mapped after unload " << load;
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, Reloaded, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
