// Running plug-in code where it cannot take the inspector with it: each
// piece of work runs in a child process, bounded in time, and a fault in the
// child comes back as a description of where it happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace isolation {

// Statuses a child ends with besides the work's own.
inline constexpr int kCrashed = 70;
inline constexpr int kBounded = 71;

// The most a child may send as its result (a host's copies are bounded,
// simhost::Host::kMaxCopied and kMaxLog, and its record fits well within
// this), and the most of what it prints that is relayed; the rest is read
// and dropped.
inline constexpr std::size_t kMaxResult = 64u << 20;
inline constexpr std::size_t kMaxOutput = 1u << 20;

// What a child may take. The memory is address space the plug-in may map
// beyond what the inspector itself has mapped when the child starts (on
// Windows, the child's committed memory): a sanitizer build reserves much
// address space of its own, and the bound is the same for the plug-in in
// every build.
struct Limits {
    double timeout = 30.0;             // seconds of wall-clock time, and as many of CPU time
    std::uint64_t memory = 1u << 30;   // bytes
    bool requireSandbox = false;       // a protection the system lacks is an error, not a note
};

// The protections of the sandbox this system lacks, each as a sentence for
// the user ("Landlock is not available: ..."); empty when it has them all.
std::vector<std::string> missingProtections();

// Why no child can be given what it needs here (a private temporary folder:
// TMPDIR names one that cannot be written), in words for the user; empty
// when nothing stands in the way.
std::string cannotRun();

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
    std::string output;                 // what the child printed, at most kMaxOutput bytes of it
    bool outputCut = false;             // it printed more
};

// The work a child does: it writes what it found to `out` and returns a
// status. On Windows the child is this program again, run with
// `childArguments`, "--child-where N" and "--child-result H", which must
// make it call `childMain` with N and H.
using Work = std::function<int(std::string& out)>;
struct Task {
    Work work;
    std::vector<std::string> childArguments;
};
// Runs `count` tasks, each in a child of its own, several at once (as many
// as the processors this program may use, and no more than the system can
// wait on together), and hands each outcome to `deliver` in the order of
// the tasks: one that ends early is held until those before it are
// delivered, and a task starts only while fewer than that many are started
// and not yet delivered, so that what is held stays bounded.
// Each child has a process group (Linux) or job (Windows) of its own, and a
// private temporary folder, both gone when its outcome is delivered; it
// starts with no descriptor or handle of the parent's, nor of another
// child's, but its result pipe and its output.
void runEach(std::size_t count, const std::function<Task(std::size_t)>& task, const Limits& limits,
             const std::function<void(std::size_t, Outcome)>& deliver);

// In a child on Windows: does the work, hands its result to the parent over
// the handle `result` and gives the status to end with. Anything in the
// child can write to that handle: what it writes is only ever taken as what
// this child found.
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
