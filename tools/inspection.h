// The forms in which the inspector shows a library: the text listing and
// the same as JSON (the interface reference: reference.h).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording.h"
#include "simhost.h"

namespace inspection {

// The library's file name without folder or extension ("Quillmark"), so that
// listings of a .so and a .dll agree.
std::string libraryName(const std::string& path);

// "library: Quillmark" and what the host received, as simhost lists it.
// Texts from the plug-in are escaped for a terminal (simhost::shown).
std::string textListing(const std::string& library, const simhost::Recording& recording, bool log = true);
inline std::string textListing(const std::string& library, const simhost::Host& host, bool log = true) {
    return textListing(library, simhost::recordingOf(host), log);
}

// The same walk printed as one JSON object, with the listing's routine names.
// A text that is not valid UTF-8 is given as simhost::shown() writes it.
nlohmann::ordered_json jsonListing(const std::string& library, const simhost::Recording& recording, bool log = true);
inline nlohmann::ordered_json jsonListing(const std::string& library, const simhost::Host& host, bool log = true) {
    return jsonListing(library, simhost::recordingOf(host), log);
}

// A plug-in's text as a Markdown code span, shown as the terminal shows it
// and escaped so that tables stay tables.
std::string code(std::string_view raw);

// A plug-in's text in JSON: one that is not valid UTF-8, which JSON cannot
// carry, in the terminal's escape form (simhost::shown), so nothing is lost;
// null for none.
nlohmann::ordered_json jsonText(const std::optional<std::string>& t);
// The host profile as the JSON listing gives it.
nlohmann::ordered_json hostObject(const simhost::Profile& profile);

}  // namespace inspection
