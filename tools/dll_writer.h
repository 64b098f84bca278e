// The placeholder generator's second back end: a library's DLL written
// straight from its interface, with no compiler, onto a copy of the
// placeholder template (tools/template/). The bytes depend on nothing but
// the interface, the template and the names below, whatever the platform or
// word size the writer runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interface.h"

namespace dll_writer {

using Bytes = std::vector<std::uint8_t>;

// What the version resource says besides the library's own name and
// description: the release the template comes from.
struct Release {
    std::uint16_t major = 0, minor = 0, patch = 0;
    std::string version;    // "2.0.0"
    std::string company;    // the copyright holder
    std::string copyright;  // the copyright line
    std::string product;    // the product's name
};

// The DLL of the interface: its records and every member's routine
// (with `tracing`, a thunk that reports to the template's tracer), on the
// template, which must be of the same flavour. Nothing, with `error` set,
// when the template is no template of this writer.
std::optional<Bytes> write(const interfaces::Interface& in, const Bytes& templateImage, bool tracing,
                           const Release& release, std::string& error);

}  // namespace dll_writer
