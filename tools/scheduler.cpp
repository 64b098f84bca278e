// Several children at once, waited for together, their outcomes handed on
// in the order they were asked for.
#include <map>

#include "children.h"
#include "isolation.h"

namespace isolation {

void runEach(std::size_t count, const std::function<Task(std::size_t)>& task, const Limits& limits,
             const std::function<void(std::size_t, Outcome)>& deliver) {
    using namespace children;
    const std::size_t most = std::max<std::size_t>(1, processors());
    std::vector<std::pair<std::size_t, Started>> running;
    std::map<std::size_t, Outcome> held;  // ended before all those ahead of them were delivered
    std::size_t started = 0, delivered = 0;
    while (delivered < count) {
        std::vector<Task> tasks;
        for (; started + tasks.size() < count && started + tasks.size() < delivered + most;)
            tasks.push_back(task(started + tasks.size()));
        for (auto& child : startEach(tasks, limits)) {
            if (child) running.emplace_back(started, std::move(child));
            else held.emplace(started, Outcome{});
            ++started;
        }
        if (auto next = held.find(delivered); next != held.end()) {
            Outcome o = std::move(next->second);
            held.erase(next);
            deliver(delivered++, std::move(o));
            continue;
        }
        std::vector<Child*> waiting;
        for (auto& [index, child] : running) waiting.push_back(child.get());
        waitForAny(waiting);
        for (auto it = running.begin(); it != running.end();) {
            if (!over(*it->second)) {
                ++it;
                continue;
            }
            held.emplace(it->first, finish(*it->second));
            it = running.erase(it);  // its folder with it
        }
    }
}

}  // namespace isolation
