// The kernel's protections for a child that runs plug-in code (Linux).
#pragma once

#include <string>
#include <vector>

#include "isolation.h"

namespace isolation::sandbox {

// What this kernel lacks of what confine() uses, each as a sentence.
std::vector<std::string> missing();

// In a child, before any plug-in code is loaded: resource limits, then
// Landlock (writing only inside `folder`, which exists), then a seccomp
// filter. Returns what could not be applied, one line each.
std::vector<std::string> confine(const Limits& limits, const std::string& folder);

}  // namespace isolation::sandbox
