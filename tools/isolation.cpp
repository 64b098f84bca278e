// Child processes for plug-in code: fork on Linux, this program run again on
// Windows; the output comes back over a pipe, a fault as a one-line report.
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
#endif

// The report: "where\tTEXT", written in one piece.
[[noreturn]] void writeReport(const char* text, int status) {
    char report[1024];
    int n = std::snprintf(report, sizeof report, "%s\t%s", gWhere, text);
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

Outcome outcome(int status, std::string data) {
    Outcome o;
    o.status = status;
    if (status == kCrashed || status == kBounded) {
        o.kind = status == kCrashed ? Outcome::Kind::Crashed : Outcome::Kind::Bounded;
        o.output = std::move(data);
        if (o.output.empty()) o.output = std::string(gWhere) + "\tno report";
    } else {
        o.kind = Outcome::Kind::Finished;
        o.output = std::move(data);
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

int childMain(const Work& work, unsigned long where) {
    // The parent's view of where the child is, for a report after a timeout.
    HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(where));
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kWhereSize)) gWhere = static_cast<char*>(view);
    std::snprintf(gWhere, kWhereSize, "%s", gWhereStorage);
    gReportPipe = GetStdHandle(STD_OUTPUT_HANDLE);
    guard();
    std::string out;
    int status = work(out);
    DWORD written = 0;
    for (std::size_t done = 0; done < out.size(); done += written)
        if (!WriteFile(gReportPipe, out.data() + done, static_cast<DWORD>(out.size() - done), &written, nullptr))
            break;
    return status;
}

Outcome run(const Work&, double timeoutSeconds, const std::vector<std::string>& childArguments) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE where = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, kWhereSize, nullptr);
    char* shared = where ? static_cast<char*>(MapViewOfFile(where, FILE_MAP_WRITE, 0, 0, kWhereSize)) : nullptr;
    if (shared) std::snprintf(shared, kWhereSize, "%s", "\tstarting");
    std::string command = quoted(self);
    for (const std::string& arg : childArguments) command += " " + quoted(arg);
    command += " --child-where " + std::to_string(reinterpret_cast<std::uintptr_t>(where));

    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    BOOL made = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    CloseHandle(writeEnd);
    if (!made) {
        CloseHandle(readEnd);
        return {};
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string data;
    bool timedOut = false;
    for (;;) {
        DWORD available = 0;
        bool open = PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        if (available) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (ReadFile(readEnd, chunk.data(), available, &got, nullptr)) data.append(chunk, 0, got);
            continue;
        }
        if (!open) break;  // the child has gone and the pipe is drained
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            TerminateProcess(child.hProcess, 1);
            break;
        }
        WaitForSingleObject(child.hProcess, 5);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(readEnd);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    removeLeftovers(child.dwProcessId);
    std::string last = shared ? std::string(shared, strnlen(shared, kWhereSize)) : "\t";
    if (shared) UnmapViewOfFile(shared);
    if (where) CloseHandle(where);
    if (timedOut) return {Outcome::Kind::TimedOut, 0, last + "\t"};
    if (status == kCrashed && data.empty()) data = last + "\tno report";
    return outcome(static_cast<int>(status), std::move(data));
}

#else

int childMain(const Work& work, unsigned long) {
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
        guard();
        std::string out;
        int status = work(out);
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A normal exit, so that libraries see their unload as in any host.
        std::exit(status);
    }
    close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    std::string data;
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready <= 0) continue;
        char chunk[65536];
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    removeLeftovers(static_cast<unsigned long>(pid));
    if (timedOut) return {Outcome::Kind::TimedOut, 0, std::string(gWhere) + "\t"};
    if (WIFSIGNALED(status)) {
        Outcome o{Outcome::Kind::Crashed, 0, std::string(gWhere) + "\tsignal " + std::to_string(WTERMSIG(status))};
        return o;
    }
    return outcome(WEXITSTATUS(status), std::move(data));
}

#endif

}  // namespace isolation
