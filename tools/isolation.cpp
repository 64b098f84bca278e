// Child processes for plug-in code: fork on Linux, this program run again on
// Windows. The result comes back over a pipe of its own, framed with its
// length and status, so that neither what a plug-in prints nor a report made
// after it (a fault at unload) can pass for it; a fault is a one-line report.
#include "isolation.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

// Built with AddressSanitizer: its report ends the child through our report too.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define HAVE_SANITIZER_INTERFACE 1
#endif

namespace isolation {
namespace {

// Filled before plug-in code runs, read by the fault handler: fixed storage,
// so that the handler allocates nothing.
char gWhereStorage[512] = "\tstarting";
char* gWhere = gWhereStorage;  // on Linux shared with the parent, which reads it after a signal or a timeout
constexpr std::size_t kWhereSize = sizeof gWhereStorage;
std::map<std::string, std::string> gSkipped;

#if defined(_WIN32)
HANDLE gReportPipe = INVALID_HANDLE_VALUE;
#else
int gReportFd = -1;
bool gChild = false;  // in a child, where leaks are not looked for
#endif

// On the result pipe: "=STATUS LENGTH\n" and the result; a report is
// "!" and 'c' (crashed) or 'b' (bounded), then "where\tTEXT" to the end.
void writeAll(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
#if defined(_WIN32)
        DWORD n = 0;
        if (!WriteFile(gReportPipe, data + done, static_cast<DWORD>(size - done), &n, nullptr) || n == 0) return;
#else
        ssize_t n = write(gReportFd, data + done, size - done);
        if (n <= 0) return;
#endif
        done += static_cast<std::size_t>(n);
    }
}

void writeResult(int status, const std::string& out) {
    std::string frame = "=" + std::to_string(status) + " " + std::to_string(out.size()) + "\n" + out;
    writeAll(frame.data(), frame.size());
}

// The phase of the library last entered, its path kept.
void enterPhase(const char* phase) {
    char* tab = std::strchr(gWhere, '\t');
    std::size_t at = tab ? static_cast<std::size_t>(tab - gWhere) + 1 : 0;
    std::snprintf(gWhere + at, kWhereSize - at, "%s%s", tab ? "" : "\t", phase);
}

// The report, written in one piece.
[[noreturn]] void writeReport(const char* text, int status) {
    char report[1024];
    int n = std::snprintf(report, sizeof report, "!%c%s\t%s", status == kBounded ? 'b' : 'c', gWhere, text);
    if (n < 0) n = 0;
    if (n > static_cast<int>(sizeof report) - 1) n = sizeof report - 1;
#if defined(_WIN32)
    DWORD written = 0;
    WriteFile(gReportPipe, report, static_cast<DWORD>(n), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
#else
    ssize_t ignored = write(gReportFd, report, static_cast<std::size_t>(n));
    (void)ignored;
    _exit(status);
#endif
}

// "Quillmark.so+0x1a2b" for an address inside a loaded file, else the address.
// The file is the host's private copy, "Name.N.ext": the report names the
// user's file as "Name.ext".
void place(char* out, std::size_t size, std::uintptr_t address) {
    char file[512] = "";
    std::uintptr_t base = 0;
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(address), &module) &&
        module != GetModuleHandleA(nullptr)) {
        GetModuleFileNameA(module, file, sizeof file);
        base = reinterpret_cast<std::uintptr_t>(module);
    }
#else
    Dl_info info{};
    if (address && dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fname &&
        std::strstr(info.dli_fname, "/simhost-")) {
        std::snprintf(file, sizeof file, "%s", info.dli_fname);
        base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
#endif
    // Only the plug-in copies the simulated host made are named.
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    const char* name = std::max(slash, backslash);
    name = name ? name + 1 : file;
    char shown[256] = "";
    const char* serial = std::strchr(name, '.');
    const char* ext = std::strrchr(name, '.');
    if (*file && std::strstr(file, "simhost-") && serial && ext && serial != ext) {
        // The stem may hold dots: the serial is the last part before the extension.
        const char* s = ext;
        do --s;
        while (s > name && *s != '.');
        std::snprintf(shown, sizeof shown, "%.*s%s", static_cast<int>(s - name), name, ext);
        std::snprintf(out, size, "%s+0x%lx", shown, static_cast<unsigned long>(address - base));
    } else {
        std::snprintf(out, size, "0x%08lx", static_cast<unsigned long>(address));
    }
}

#if defined(_WIN32)
LONG WINAPI onException(EXCEPTION_POINTERS* e) {
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    char at[300], text[800];
    place(at, sizeof at, reinterpret_cast<std::uintptr_t>(r->ExceptionAddress));
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        char target[300];
        place(target, sizeof target, r->ExceptionInformation[1]);
        const char* how = r->ExceptionInformation[0] == 0 ? "reading" : r->ExceptionInformation[0] == 1 ? "writing"
                                                                                                       : "executing";
        std::snprintf(text, sizeof text, "access violation %s %s at %s", how, target, at);
    } else {
        std::snprintf(text, sizeof text, "exception 0x%08lx at %s", static_cast<unsigned long>(r->ExceptionCode), at);
    }
    writeReport(text, kCrashed);
}

// The loader runs a library's unload under a handler of its own that hides
// a fault: seen first, the fault is reported all the same.
LONG WINAPI onUnloadException(EXCEPTION_POINTERS* e) {
    switch (e->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_STACK_OVERFLOW: return onException(e);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void guard() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onException);
}
#else
const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
    }
    return "signal";
}

void onSignal(int signal, siginfo_t* info, void* context) {
    char at[300] = "", target[300], text[800];
    std::uintptr_t pc = 0;
#if defined(__i386__)
    pc = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
    (void)context;
#endif
    place(at, sizeof at, pc);
    if (signal == SIGSEGV || signal == SIGBUS) {
        place(target, sizeof target, reinterpret_cast<std::uintptr_t>(info->si_addr));
        std::snprintf(text, sizeof text, "%s accessing %s at %s", signalName(signal), target, at);
    } else {
        std::snprintf(text, sizeof text, "%s at %s", signalName(signal), at);
    }
    writeReport(text, kCrashed);
}

#if defined(HAVE_SANITIZER_INTERFACE)
void onSanitizerDeath() { writeReport("a sanitizer report (above)", kCrashed); }
#endif

void guard() {
    // Its own stack, so that a runaway recursion is reported too.
    static char stack[1 << 16];
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = sizeof stack;
    sigaltstack(&alt, nullptr);
    struct sigaction action{};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigaction(s, &action, nullptr);
#if defined(HAVE_SANITIZER_INTERFACE)
    __sanitizer_set_death_callback(&onSanitizerDeath);
#endif
}
#endif

// The simulated host's private folder of the child, left behind when it died.
void removeLeftovers(unsigned long pid) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path(ec) / ("simhost-" + std::to_string(pid)), ec);
}

// How the child ended, from what came over the pipe and its exit. `last`
// is where it was last; `signal` what killed it (Linux), else 0.
Outcome conclude(const std::string& data, bool timedOut, int signal, unsigned long exitStatus, const std::string& last) {
    Outcome o;
    std::size_t rest = 0;
    if (!data.empty() && data[0] == '=') {
        int status = 0;
        unsigned long length = 0;
        int header = 0;
        std::size_t newline = data.find('\n');
        if (newline != std::string::npos &&
            std::sscanf(data.c_str(), "=%d %lu%n", &status, &length, &header) == 2 &&
            static_cast<std::size_t>(header) == newline && data.size() - newline - 1 >= length) {
            o.result = data.substr(newline + 1, length);
            o.status = status;
            rest = newline + 1 + length;
        }
    }
    if (timedOut) {
        o.kind = Outcome::Kind::TimedOut;
        o.report = last + "\t";
    } else if (data.size() >= rest + 2 && data[rest] == '!') {
        o.kind = data[rest + 1] == 'b' ? Outcome::Kind::Bounded : Outcome::Kind::Crashed;
        o.report = data.substr(rest + 2);
    } else if (signal) {
        o.kind = Outcome::Kind::Crashed;
        o.report = last + "\tsignal " + std::to_string(signal);
    } else if (!o.result && exitStatus == kCrashed) {
        o.kind = Outcome::Kind::Crashed;  // the handler found its pipe closed
        o.report = last + "\tno report";
    } else if (!o.result || exitStatus != static_cast<unsigned long>(o.status)) {
        o.kind = Outcome::Kind::Ended;
        o.exitStatus = exitStatus;
        o.report = last + "\t";
    } else {
        o.kind = Outcome::Kind::Finished;
    }
    return o;
}

#if defined(_WIN32)
std::string quoted(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}
#endif

}  // namespace

std::string place(const std::string& path, const std::string& phase) { return path + "\t" + phase; }

void enter(const std::string& path, const std::string& phase) {
    std::snprintf(gWhere, kWhereSize, "%s", place(path, phase).c_str());
}

void skip(const std::string& place, const std::string& report) { gSkipped[place] = report; }

std::optional<std::string> skipped(const std::string& place) {
    auto found = gSkipped.find(place);
    if (found == gSkipped.end()) return std::nullopt;
    return found->second;
}

Report parse(const std::string& report) {
    Report r;
    std::size_t a = report.find('\t');
    std::size_t b = a == std::string::npos ? a : report.find('\t', a + 1);
    r.path = report.substr(0, a);
    if (a != std::string::npos) r.phase = report.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    if (b != std::string::npos) r.text = report.substr(b + 1);
    return r;
}

void bounded(const char* what) { writeReport(what, kBounded); }

#if defined(_WIN32)

int childMain(const Work& work, unsigned long where, unsigned long result) {
    // The parent's view of where the child is, for a report after a timeout.
    HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(where));
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kWhereSize)) gWhere = static_cast<char*>(view);
    std::snprintf(gWhere, kWhereSize, "%s", gWhereStorage);
    gReportPipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(result));
    guard();
    std::string out;
    int status = work(out);
    writeResult(status, out);
    // Libraries are unloaded as the process ends.
    enterPhase("unloading");
    AddVectoredExceptionHandler(1, &onUnloadException);
    return status;
}

namespace {

// Released on every path out of run().
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};
struct View {
    char* p = nullptr;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    explicit View(HANDLE mapping)
        : p(mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kWhereSize)) : nullptr) {}
    ~View() {
        if (p) UnmapViewOfFile(p);
    }
};

}  // namespace

Outcome run(const Work&, double timeoutSeconds, const std::vector<std::string>& childArguments) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle where;
    where.h = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, kWhereSize, nullptr);
    View shared(where.h);
    if (shared.p) std::snprintf(shared.p, kWhereSize, "%s", "\tstarting");

    Handle readEnd, writeEnd;
    if (!CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0)) return {};
    SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
    std::string command = quoted(self);
    for (const std::string& arg : childArguments) command += " " + quoted(arg);
    command += " --child-where " + std::to_string(reinterpret_cast<std::uintptr_t>(where.h));
    command += " --child-result " + std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd.h));
    // What plug-ins print goes to stderr: the child's stdout is not the result.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    BOOL made = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    writeEnd.close();
    if (!made) return {};
    Handle process, thread;
    process.h = child.hProcess;
    thread.h = child.hThread;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string data;
    bool timedOut = false;
    for (;;) {
        DWORD available = 0;
        bool open = PeekNamedPipe(readEnd.h, nullptr, 0, nullptr, &available, nullptr);
        if (available) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (ReadFile(readEnd.h, chunk.data(), available, &got, nullptr)) data.append(chunk, 0, got);
            continue;
        }
        if (!open) break;  // the pipe is closed and drained
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
        WaitForSingleObject(process.h, 5);
    }
    // The pipe may close before the child ends: the deadline still holds.
    if (!timedOut) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        DWORD wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
        timedOut = WaitForSingleObject(process.h, wait) == WAIT_TIMEOUT;
    }
    if (timedOut) TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.h, &status);
    process.close();
    thread.close();
    removeLeftovers(child.dwProcessId);
    std::string last = shared.p ? std::string(shared.p, strnlen(shared.p, kWhereSize)) : "\t";
    Outcome o = conclude(data, timedOut, 0, status, last);
    // An exception no filter saw ends the process with its code.
    if (o.kind == Outcome::Kind::Ended && status >= 0xC0000000ul) {
        char text[40];
        std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(status));
        o.kind = Outcome::Kind::Crashed;
        o.report = last + "\t" + text;
    }
    return o;
}

#else

int childMain(const Work& work, unsigned long, unsigned long) {
    std::string out;
    return work(out);
}

Outcome run(const Work& work, double timeoutSeconds, const std::vector<std::string>&) {
    if (gWhere == gWhereStorage) {
        void* shared = mmap(nullptr, kWhereSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared != MAP_FAILED) gWhere = static_cast<char*>(shared);
    }
    std::snprintf(gWhere, kWhereSize, "%s", "\tstarting");
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        close(fds[0]);
        gReportFd = fds[1];
        dup2(STDERR_FILENO, STDOUT_FILENO);  // what plug-ins print is not the inspector's output
        gChild = true;
        guard();
        std::string out;
        int status = work(out);
        writeResult(status, out);
        // A normal exit, so that libraries see their unload as in any host.
        enterPhase("unloading");
        std::exit(status);
    }
    close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    };
    std::string data;
    bool timedOut = false;
    for (;;) {
        if (left() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left(), 1000)));
        if (ready <= 0) continue;
        char chunk[65536];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // The pipe may close before the child ends: the deadline still holds.
    int status = 0;
    while (!timedOut && waitpid(pid, &status, WNOHANG) == 0) {
        if (left() <= 0) timedOut = true;
        else poll(nullptr, 0, static_cast<int>(std::min<long long>(left(), 5)));
    }
    if (timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    removeLeftovers(static_cast<unsigned long>(pid));
    return conclude(data, timedOut, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                    WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0, std::string(gWhere));
}

#endif

}  // namespace isolation

#if defined(HAVE_SANITIZER_INTERFACE)
// The child's host keeps what libraries allocate, as a real host does, and
// libraries need not free what they keep until the process ends: leak
// checking at the child's exit would only report plug-in memory.
extern "C" int __lsan_is_turned_off() { return isolation::gChild; }
#endif
