// The forms in which the inspector shows a library: the text listing, the
// same as JSON, and an interface reference for REALbasic developers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simhost.h"

namespace inspection {

// The library's file name without folder or extension ("Quillmark"), so that
// listings of a .so and a .dll agree.
std::string libraryName(const std::string& path);

// "library: Quillmark" and what the host received, as simhost lists it.
std::string textListing(const std::string& library, const simhost::Host& host, bool log = true);

// The same as one JSON object, with the listing's routine names.
nlohmann::ordered_json jsonListing(const std::string& library, const simhost::Host& host, bool log = true);

// Markdown for the libraries together, so that each can name the others
// whose classes its declarations use. Empty, with `error` set, when one
// cannot be loaded.
std::string reference(const std::vector<std::string>& paths, std::string& error);

}  // namespace inspection
