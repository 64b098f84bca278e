// What a child process sends its parent: one message, of the kind the
// parent asked for, read as untrusted. The parent knows which library the
// child was started for and what it asked of it; the message only says
// what the child found, and every field is checked for its type and range
// before anything is shown. Each message is written and read here alone.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "check.h"
#include "needs.h"
#include "recording.h"
#include "reference.h"

namespace wire {

// The listing's, the interface file's and --diff's: what the host received.
struct Listing {
    simhost::Recording recording;
};
// --check's findings.
struct Check {
    std::size_t classes = 0, globals = 0;
    std::vector<simhost::Violation> violations, notes;
    needs::ClassNames classNames;
};
// --reference's facts.
struct Reference {
    inspection::LibraryFacts facts;
};
// The library could not be loaded: why, without its path.
struct Refusal {
    std::string why;
};

std::string send(const Listing& message);
std::string send(const Check& message);
std::string send(const Reference& message);
std::string send(const Refusal& message);

// The message the child sent, of the kind asked for (the listing's with
// the parent's own profile); otherwise why it is not believed, or the
// child's refusal, in words for the user after the library's path.
template <class Message>
std::variant<Message, std::string> receive(const std::string& bytes, const simhost::Profile& profile);

// --- the wire form itself ---

using nlohmann::json;

// CBOR, which carries a text's bytes as they are, valid UTF-8 or not, so
// nothing is lost or replaced on the way.
std::string encode(const json& value);
// Nothing when the bytes are not exactly one well-formed value, or more
// than a child may send (isolation::kMaxResult).
std::optional<json> decode(const std::string& bytes);

// A field that is missing or not of its type: the message is malformed.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

json toJson(const simhost::Recording& recording);
// The recording, with the profile the parent asked for; throws Malformed.
simhost::Recording recordingFrom(const json& value, const simhost::Profile& profile);

}  // namespace wire
