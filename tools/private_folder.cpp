/*
 * Makes a folder under the system's temporary directory, named by process id and a serial number
 * shared by all instances, and removes it on destruction. A failure leaves path() empty and the
 * reason in error(), which cannotRun passes on after trying with a folder of its own.
 */
#include "private_folder.h"

#include <atomic>
#include <filesystem>

#include "isolation.h"
#include "paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace isolation {

PrivateFolder::PrivateFolder() {
    static std::atomic<unsigned> serial = 0;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) error_ = "no temporary folder: " + ec.message();
#if defined(_WIN32)
    const unsigned long self = GetCurrentProcessId();
#else
    const unsigned long self = static_cast<unsigned long>(getpid());
#endif
    // A name taken already is someone else's: the next one is tried.
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
        auto candidate = base / ("inspector-" + std::to_string(self) + "-" + std::to_string(++serial));
        // create_directory gives false for a folder that already exists, so path_ only ever names
        // one made here.
        if (std::filesystem::create_directory(candidate, ec)) path_ = simhost::utf8Of(candidate);
    }
    if (path_.empty() && error_.empty())
        error_ = "cannot make a folder in " + simhost::utf8Of(base) + ": " + ec.message();
}

PrivateFolder::~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(simhost::pathOf(path_), ec);
}

std::string cannotRun() {
    PrivateFolder probe;
    return probe.path().empty() ? probe.error() : "";
}

}  // namespace isolation
