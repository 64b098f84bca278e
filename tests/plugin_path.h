// Where the tests find a built plug-in: the deliverables in the build's
// folder for them, the fixtures beside the test programs.
#pragma once

#include <string>
#include <string_view>

// The path of the plug-in named without its file suffix.
std::string pluginBesideProgram(std::string_view name);
