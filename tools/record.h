// What a child process sends its parent: one structured value, read as
// untrusted. The parent knows which library the child was started for and
// what it asked of it; the value only says what the child found, and every
// field is checked for its type and range before anything is shown.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "recording.h"

namespace record {

using nlohmann::json;

// The wire form: CBOR, which carries a text's bytes as they are, valid
// UTF-8 or not, so nothing is lost or replaced on the way.
std::string encode(const json& value);
// Nothing when the bytes are not exactly one well-formed value, or more
// than a child may send (isolation::kMaxResult).
std::optional<json> decode(const std::string& bytes);

// A field that is missing or not of its type: the record is malformed.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Readers that take a field only when it is exactly of its type.
const json& field(const json& object, const char* name);
std::string text(const json& value);
std::optional<std::string> optionalText(const json& value);
std::uint32_t word(const json& value);
std::int64_t integer(const json& value);
bool boolean(const json& value);
const json& array(const json& value);

json toJson(const simhost::Recording& recording);
// The recording, with the profile the parent asked for; throws Malformed.
simhost::Recording recordingFrom(const json& value, const simhost::Profile& profile);

}  // namespace record
