// The channel from a child to its parent. The result comes back over a pipe
// of its own, framed with its status and length, so that neither what a
// plug-in prints nor a report made after it (a fault at unload) can pass for
// it: "=STATUS LENGTH\n" and the result; a report is "!" and 'c' (crashed)
// or 'b' (bounded), then "PATH\tPHASE\tTEXT" to the end.
#pragma once

#include <cstddef>
#include <string>

#include "isolation.h"

namespace isolation::channel {

// --- in the child ---

void sendResult(int status, const std::string& out);
// The report, in one piece; then the child ends with `status`.
[[noreturn]] void sendReport(const char* where, const char* text, int status);

// What each platform's child gives the channel (child_posix.cpp,
// child_windows.cpp): its end of the result pipe, and its end.
void write(const char* data, std::size_t size);
[[noreturn]] void endNow(int status);

// --- in the parent ---

// How the child ended, from what came over the pipe and its exit. `last`
// is where it was last; `signal` what killed it (Linux), else 0.
Outcome conclude(const std::string& data, bool timedOut, int signal, unsigned long exitStatus, const std::string& last);

// What the child printed, kept up to kMaxOutput bytes.
void keepOutput(Outcome& o, const char* data, std::size_t size);

}  // namespace isolation::channel
