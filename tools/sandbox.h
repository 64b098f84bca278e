// The kernel's protections for a child that runs plug-in code (Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isolation::sandbox {

// What this kernel lacks of what confine() uses, each as a sentence.
std::vector<std::string> missing();

// In a child, before any plug-in code is loaded: resource limits (`memory`
// bytes of address space beyond what is mapped now, `seconds` of CPU time), then
// Landlock (writing only inside `folder`, which exists; reading the
// system's libraries, the folders of `reads` and their run paths, and what
// this process has mapped), then a seccomp filter that allows the calls
// below and a few more with their arguments checked. Returns what could not
// be applied, one line each.
std::vector<std::string> confine(std::uint64_t memory, double seconds, const std::string& folder,
                                 const std::vector<std::string>& reads);

// In the parent, before children start: makes what every child's confine()
// would otherwise make again.
void prepare();

// The calls the filter allows whatever their arguments, by name.
const std::vector<const char*>& allowedCalls();

}  // namespace isolation::sandbox
