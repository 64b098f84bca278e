// Whether a file can be handed to the system loader as a plug-in library.
#pragma once

#include <string>

namespace simhost {

// What keeps a file from being a library for this host, looked at before the
// system loader sees it (a truncated file can bring the loader down):
// empty when nothing does.
std::string unfit(const std::string& path);

}  // namespace simhost
