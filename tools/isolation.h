// Running plug-in code where it cannot take the inspector with it: each
// piece of work runs in a child process, bounded in time, and a fault in the
// child comes back as a description of where it happened.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace isolation {

// Statuses a child ends with besides the work's own.
inline constexpr int kCrashed = 70;
inline constexpr int kBounded = 71;

// What a piece of work in a child came to. The work's result comes back
// whole or not at all, apart from how the process then ended: a library can
// still crash or end the process as it is unloaded.
struct Outcome {
    // Finished: the result came back and the child ended as it meant to.
    // Ended: the process ended otherwise (a plug-in called exit).
    enum class Kind { Finished, Crashed, Bounded, Ended, TimedOut, Lost } kind = Kind::Lost;
    std::optional<std::string> result;  // what the work wrote, when it came back whole
    int status = 0;                     // with a result: what the work returned
    unsigned long exitStatus = 0;       // Ended: the process's own exit status
    std::string report;                 // unless Finished: "PATH\tPHASE\tTEXT"
};

// The work a child does: it writes what it found to `out` and returns a
// status. On Windows the child is this program again, run with
// `childArguments`, "--child-where N" and "--child-result H", which must
// make it call `childMain` with N and H.
using Work = std::function<int(std::string& out)>;
Outcome run(const Work& work, double timeoutSeconds, const std::vector<std::string>& childArguments);

// In a child on Windows: does the work, hands its result to the parent over
// the handle `result` and gives the status to end with.
int childMain(const Work& work, unsigned long where, unsigned long result);

// Names the library (the user's path) and what of it is about to run, for a
// report ("REALPluginMain", "method NSImageQVX.width as double"). Held
// until the next call; the place is "PATH\tPHASE".
void enter(const std::string& path, const std::string& phase);
std::string place(const std::string& path, const std::string& phase);

// Places that crashed in earlier runs, with their reports: the work skips
// them and says so.
void skip(const std::string& place, const std::string& report);
std::optional<std::string> skipped(const std::string& place);

// A report is "PATH\tPHASE\tTEXT".
struct Report {
    std::string path, phase, text;
};
Report parse(const std::string& report);

// A bound of the simulated host was reached: ends the child with a report.
[[noreturn]] void bounded(const char* what);

}  // namespace isolation
