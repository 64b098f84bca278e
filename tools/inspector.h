// The inspector program's parts: its command line (inspector.cpp), the work
// a child does for one library (child_side.cpp), the parent's running of the
// children and reading of their messages (parent_side.cpp), and the output
// modes that print what came back (printers.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "isolation.h"
#include "needs.h"
#include "recording.h"
#include "simhost.h"
#include "wire.h"

namespace inspector {

inline constexpr const char* kVersion = PROJECT_VERSION;  // the project's one version number
// The JSON of a run: one object whatever the number of libraries, an entry
// for each library given, in order (docs/inspector.schema.json).
inline constexpr int kJsonFormat = 1;

struct Options {
    std::vector<std::string> paths;
    simhost::Profile profile;
    bool noLog = false, json = false, checking = false, reference = false, writeInterface = false;
    bool houseStyle = false;  // --check notes this project's own spelling
    bool diff = false, markdown = false;
    isolation::Limits limits;
    std::vector<std::string> arguments;  // as given, for a child on Windows
};

// "1 class", "2 classes".
inline std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The whole program, as main() runs it: the command line, the work, the
// output's last flush.
int program(int argc, char** argv);

// --- the child's side ---

// One library inspected in this process, what it found sent as one
// message of the kind the options ask for, or a refusal with why it could
// not be loaded. The status it returns is only the child's own: the parent
// decides its exit status from the message.
int inspect(const Options& o, const std::string& path, std::string& out);

// --- the parent's side ---

// The listing, its JSON, the interface files or the check, of every library
// given; the reference; --diff's two sides. Each returns the exit status.
int listOrCheck(const Options& o);
int reference(const Options& o);
int compareTwo(const Options& o);

// --- the output modes of the listing and the check ---

// A library of the run as a printer sees it.
struct Library {
    std::string name;    // as the output names it
    std::string reason;  // why it was not inspected, or what went wrong after its message
    bool inspected = false;
    std::optional<simhost::Recording> recording;  // the listing's modes
    std::optional<wire::Check> check;             // --check's, with the classes missing among those given
    needs::ClassNames classNames;
    needs::Needs needs;           // with several libraries given; each provider an index of the run's
    nlohmann::ordered_json json;  // what a JSON mode keeps of it until the end
};

class Printer {
public:
    virtual ~Printer() = default;
    // What a child is asked for: a listing, or the check.
    virtual bool checks() const { return false; }
    // Each library inspected, in the order given, as soon as it is.
    virtual void inspected(Library&, std::ostream&) {}
    // Once all are: every library given, inspected or not, and whether
    // several were given (only then are needs named).
    virtual void end(std::vector<Library>& libraries, bool several, std::ostream& out) = 0;
};

// Which of our own libraries registers a class, as its file ("Lumivex.dll");
// empty for a class of no library we know.
std::string providerOf(const std::string& name);

// The printer for the options' mode.
std::unique_ptr<Printer> printerFor(const Options& o);

}  // namespace inspector
