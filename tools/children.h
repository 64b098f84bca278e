// What the scheduler asks of a platform's children (child_posix.cpp,
// child_windows.cpp): start them, wait on them together, and say how each
// ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "isolation.h"

namespace isolation::children {

// One child from its start until its outcome is known; ending it (the
// deleter) removes its folder and ends what is left of it.
struct Child;
struct Release {
    void operator()(Child* c) const;
};
using Started = std::unique_ptr<Child, Release>;

// A child for each task, started side by side; a null one could not be.
std::vector<Started> startEach(const std::vector<Task>& tasks, const Limits& limits);
// Until something happens to one of them, or the nearest deadline.
void waitForAny(const std::vector<Child*>& running);
// It has ended, timed out or sent more than it may: finish() tells how.
bool over(const Child& c);
Outcome finish(Child& c);
// How many may run at once.
std::size_t processors();

// A child's time from its start.
inline std::chrono::steady_clock::duration within(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace isolation::children
