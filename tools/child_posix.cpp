// A child on Linux: this process forked, in a session of its own and the
// sandbox, watched by the parent through its pipes and its pidfd.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channel.h"
#include "children.h"
#include "faults.h"
#include "isolation.h"
#include "private_folder.h"
#include "sandbox.h"

namespace isolation {
namespace {

int gReportFd = -1;
bool gChild = false;  // in a child, where leaks are not looked for

// The descriptors a child keeps: its result pipe as 3, its output as 1 and
// 2, and the null device as 0. Every other one of the parent's is closed,
// so that a plug-in finds no pipe of another child's, no terminal, nor
// anything else the parent holds.
void keepOnly(int result, int output) {
    if (result != 3) {
        dup2(result, 3);
        close(result);
    }
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    if (output > 3) close(output);
    const int null = open("/dev/null", O_RDONLY);  // 0 itself, where the parent had none
    if (null < 0) close(STDIN_FILENO);
    if (null > 3) dup2(null, STDIN_FILENO);
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        const long most = sysconf(_SC_OPEN_MAX);
        for (long fd = 4; fd < std::min(most, 65536L); ++fd) close(static_cast<int>(fd));
    }
    gReportFd = 3;
}

// The child, until the work is done: in a session and group of its own,
// which it may not leave, with nothing of the parent's, and in the sandbox.
// The session first: it leaves the user's terminal behind, which a library
// could otherwise type into (TIOCSTI) or open as /dev/tty. Closing the
// descriptors tells the parent it is made (`started` is among them).
[[noreturn]] void child(const Task& task, const Limits& limits, const std::string& folder, int result, int output) {
    setsid();
    keepOnly(result, output);
    gChild = true;
    faults::guard();
    // The simulated host's copies, and anything else that asks for a
    // temporary folder, go to the private one.
    setenv("TMPDIR", folder.c_str(), 1);
    std::vector<std::string> failed = sandbox::confine(limits.memory, limits.timeout, folder, task.reads);
    if (!failed.empty() && limits.requireSandbox) {
        faults::enterPhase("sandbox");
        faults::report(("the sandbox could not be set up: " + failed.front()).c_str(), kCrashed);
    }
    for (const std::string& f : failed) std::fprintf(stderr, "sandbox: %s\n", f.c_str());
    std::string out;
    int status = task.work(out);
    channel::sendResult(status, out);
    // A normal exit, so that libraries see their unload as in any host.
    faults::enterPhase("unloading");
    std::exit(status);
}

// Reads what is there without waiting; false once the pipe is closed. Up
// to a byte past `bound` is kept, so that a result past it shows. At most
// 4 MiB a call, more than a pipe holds: a child that writes without end
// still has its deadline and bound looked at.
bool drain(int fd, std::string* into, std::size_t bound, Outcome* printed) {
    char chunk[65536];
    for (int chunks = 0; chunks < 64 && !(into && into->size() > bound); ++chunks) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (into) into->append(chunk, std::min<std::size_t>(static_cast<std::size_t>(n), bound + 1 - into->size()));
        if (printed) channel::keepOutput(*printed, chunk, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int childMain(const Work& work, unsigned long, unsigned long, const Limits&) {
    std::string out;
    return work(out);
}

std::vector<std::string> missingProtections() { return sandbox::missing(); }

namespace channel {

void write(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(gReportFd, data + done, size - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void endNow(int status) { _exit(status); }

}  // namespace channel

namespace children {

struct Child {
    faults::Where* where = nullptr;  // shared with this child alone
    PrivateFolder folder;
    pid_t pid = -1;
    int result = -1, output = -1;
    int process = -1;  // its pidfd, where the kernel has them
    int started = -1;  // closed by the child once it has its session
    std::chrono::steady_clock::time_point deadline;
    std::string data;
    Outcome printed;
    bool resultOpen = true, outputOpen = true, ended = false, timedOut = false, broken = false;
    int status = 0;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        for (int fd : {result, output, process, started})
            if (fd >= 0) close(fd);
        if (where) munmap(where, sizeof *where);
    }
    long long left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    }
    std::string last() const { return std::string(where->text, strnlen(where->text, sizeof where->text)); }
};

void Release::operator()(Child* c) const { delete c; }

namespace {

Started start(const Task& task, const Limits& limits) {
    Started c(new Child);
    // Where the child is, in memory shared with this child alone.
    void* shared = mmap(nullptr, sizeof(faults::Where), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return nullptr;
    c->where = new (shared) faults::Where{"\tstarting", 0};
    if (c->folder.path().empty()) return nullptr;
    int results[2], outputs[2], started[2];
    if (pipe2(results, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(outputs, O_CLOEXEC) != 0) {
        close(results[0]);
        close(results[1]);
        return nullptr;
    }
    if (pipe2(started, O_CLOEXEC) != 0) {
        for (int fd : {results[0], results[1], outputs[0], outputs[1]}) close(fd);
        return nullptr;
    }
    c->result = results[0];
    c->output = outputs[0];
    sandbox::prepare();
    std::fflush(nullptr);
    faults::gWhere = c->where;
    pid_t pid = fork();
    if (pid == 0) child(task, limits, c->folder.path(), results[1], outputs[1]);
    faults::gWhere = &faults::gOwnWhere;
    // Children started later do not get this page: none can write where another one is.
    madvise(c->where, sizeof *c->where, MADV_DONTFORK);
    close(results[1]);
    close(outputs[1]);
    close(started[1]);
    c->started = started[0];
    if (pid < 0) return nullptr;
    c->pid = pid;
    fcntl(c->result, F_SETFL, O_NONBLOCK);
    fcntl(c->output, F_SETFL, O_NONBLOCK);
    // The child's end is known from a descriptor of the process itself, so
    // that a process it left holding a pipe cannot keep the parent waiting.
    c->process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    c->deadline = std::chrono::steady_clock::now() + within(limits.timeout);
    return c;
}

}  // namespace

// Then until each child has its session and has closed what it inherited,
// so that the group killed at the end is its own. The session is the
// child's to make: a group made for it from here would make it a group
// leader, which may not start a session. Waited for once all are started,
// so that none waits for another to be scheduled.
std::vector<Started> startEach(const std::vector<Task>& tasks, const Limits& limits) {
    std::vector<Started> children;
    for (const Task& t : tasks) children.push_back(start(t, limits));
    for (auto& c : children) {
        char ignored;
        while (c && read(c->started, &ignored, 1) < 0 && errno == EINTR) {
        }
    }
    return children;
}

void waitForAny(const std::vector<Child*>& running) {
    std::vector<pollfd> p;
    long long ms = 1000;
    for (const Child* c : running) {
        p.push_back({c->resultOpen ? c->result : -1, POLLIN, 0});
        p.push_back({c->outputOpen ? c->output : -1, POLLIN, 0});
        p.push_back({c->process, POLLIN, 0});
        // Without a process descriptor the child's end is looked for every 5 ms.
        ms = std::min(ms, std::max(0LL, std::min(c->left(), c->process >= 0 ? 1000LL : 5LL)));
    }
    const bool failed = poll(p.data(), p.size(), static_cast<int>(ms)) < 0 && errno != EINTR;
    for (std::size_t i = 0; i < running.size(); ++i) {
        Child& c = *running[i];
        const pollfd* q = &p[3 * i];
        if (failed) c.broken = true;
        if (q[0].revents) c.resultOpen = drain(c.result, &c.data, kMaxResult, nullptr);
        if (q[1].revents) c.outputOpen = drain(c.output, nullptr, 0, &c.printed);
        if (c.data.size() > kMaxResult) continue;
        if (c.process >= 0 ? (q[2].revents & POLLIN) != 0 : waitpid(c.pid, &c.status, WNOHANG) == c.pid)
            c.ended = true;
        else if (c.left() <= 0)
            c.timedOut = true;
    }
}

bool over(const Child& c) { return c.ended || c.timedOut || c.broken || c.data.size() > kMaxResult; }

Outcome finish(Child& c) {
    // What the child wrote before it ended is in the pipes still.
    if (c.ended || !c.timedOut) {
        drain(c.result, &c.data, kMaxResult, nullptr);
        drain(c.output, nullptr, 0, &c.printed);
    }
    // The whole group, so that nothing the child started outlives it.
    kill(-c.pid, SIGKILL);
    kill(c.pid, SIGKILL);
    int& status = c.status;
    if (!(c.process < 0 && c.ended)) waitpid(c.pid, &status, 0);
    Outcome o;
    if (c.data.size() > kMaxResult) {
        o.kind = Outcome::Kind::Bounded;
        o.report = c.last() + "\tmore than " + std::to_string(kMaxResult) + " bytes of result";
    } else {
        const bool killedByUs = !c.ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        o = channel::conclude(c.data, c.timedOut, WIFSIGNALED(status) && !killedByUs ? WTERMSIG(status) : 0,
                              WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0, c.last());
    }
    o.output = std::move(c.printed.output);
    o.outputCut = c.printed.outputCut;
    return o;
}

std::size_t processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

}  // namespace children
}  // namespace isolation

#if defined(__SANITIZE_ADDRESS__)
// The child's host keeps what libraries allocate, as a real host does, and
// libraries need not free what they keep until the process ends: leak
// checking at the child's exit would only report plug-in memory.
extern "C" int __lsan_is_turned_off() { return isolation::gChild; }
#endif
