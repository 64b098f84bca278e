// Child processes for plug-in code: fork on Linux, this program run again on
// Windows. The result comes back over a pipe of its own, framed with its
// length and status, so that neither what a plug-in prints nor a report made
// after it (a fault at unload) can pass for it; a fault is a one-line report.
#include "isolation.h"

#include "simhost.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#if defined(_WIN32)
#include <windows.h>
#else
#include "sandbox.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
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
// The folder of this child's private copies, set before plug-in code runs:
// a fault is placed in a library only when it lies in one of those.
char gCopies[64] = "\x01";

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
        std::strstr(info.dli_fname, gCopies)) {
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
    if (*file && std::strstr(file, gCopies) && serial && ext && serial != ext) {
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
    std::snprintf(gCopies, sizeof gCopies, "%s", simhost::copiesFolderName(GetCurrentProcessId()).c_str());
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
    std::snprintf(gCopies, sizeof gCopies, "%s", simhost::copiesFolderName(static_cast<unsigned long>(getpid())).c_str());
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

// A temporary folder of the child's own, made before it starts and removed
// with everything in it when it has ended: what a plug-in leaves there
// cannot reach a later inspection, nor can a plug-in plant anything where
// the next child will look.
class PrivateFolder {
public:
    PrivateFolder() {
        static unsigned serial = 0;
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#if defined(_WIN32)
        const unsigned long self = GetCurrentProcessId();
#else
        const unsigned long self = static_cast<unsigned long>(getpid());
#endif
        // A name taken already is someone else's: the next one is tried.
        for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
            auto candidate = base / ("inspector-" + std::to_string(self) + "-" + std::to_string(++serial));
            if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.string();
        }
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// What the child printed, kept up to kMaxOutput bytes.
void keep(Outcome& o, const char* data, std::size_t size) {
    const std::size_t room = kMaxOutput - std::min(kMaxOutput, o.output.size());
    o.output.append(data, std::min(room, size));
    if (size > room) o.outputCut = true;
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
        o.report = data.substr(rest + 2, 1024);  // as long as a report is written; the rest is not its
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

std::vector<std::string> missingProtections() { return {}; }

namespace {

// The environment with TMP and TEMP naming the private folder.
std::string environmentWith(const std::string& folder) {
    std::string block;
    if (char* all = GetEnvironmentStringsA()) {
        for (const char* e = all; *e; e += std::strlen(e) + 1) {
            if (_strnicmp(e, "TMP=", 4) == 0 || _strnicmp(e, "TEMP=", 5) == 0) continue;
            block.append(e).push_back('\0');
        }
        FreeEnvironmentStringsA(all);
    }
    for (const char* name : {"TMP=", "TEMP="}) block.append(name).append(folder).push_back('\0');
    block.push_back('\0');
    return block;
}

// Reads what a pipe holds without waiting; false once it is closed and empty.
bool drain(HANDLE pipe, std::string* into, std::size_t bound, Outcome* printed) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (!available) return true;
        std::string chunk(std::min<DWORD>(available, 65536), '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return false;
        if (into && into->size() <= bound) into->append(chunk, 0, std::min<std::size_t>(got, bound + 1 - into->size()));
        if (printed) keep(*printed, chunk.data(), got);
    }
}

}  // namespace

Outcome run(const Work&, const Limits& limits, const std::vector<std::string>& childArguments) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    Handle where;
    where.h = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, kWhereSize, nullptr);
    View shared(where.h);
    if (shared.p) std::snprintf(shared.p, kWhereSize, "%s", "\tstarting");
    PrivateFolder folder;
    if (folder.path().empty()) return {};

    Handle readEnd, writeEnd, outRead, outWrite;
    if (!CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0) || !CreatePipe(&outRead.h, &outWrite.h, &inherit, 0))
        return {};
    SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
    std::string command = quoted(self);
    for (const std::string& arg : childArguments) command += " " + quoted(arg);
    command += " --child-where " + std::to_string(reinterpret_cast<std::uintptr_t>(where.h));
    command += " --child-result " + std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd.h));
    // The child inherits these handles and no other of the parent's.
    HANDLE inherited[] = {where.h, writeEnd.h, outWrite.h};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = outWrite.h;
    startup.StartupInfo.hStdError = outWrite.h;
    startup.lpAttributeList = listed ? list : nullptr;
    std::string environment = environmentWith(folder.path());
    PROCESS_INFORMATION child{};
    // Suspended until it is in its job, so that it runs no code outside it.
    BOOL made = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), environment.data(),
                               nullptr, &startup.StartupInfo, &child);
    if (listed) DeleteProcThreadAttributeList(list);
    writeEnd.close();
    outWrite.close();
    if (!made) return {};
    Handle process, thread, job;
    process.h = child.hProcess;
    thread.h = child.hThread;
    // One job per child: closing it ends everything in it, it holds one
    // process, and its memory is bounded.
    job.h = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds{};
    bounds.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    bounds.BasicLimitInformation.ActiveProcessLimit = 1;
    bounds.ProcessMemoryLimit = static_cast<SIZE_T>(std::min<std::uint64_t>(limits.memory, 0xFFFFFFFFu));
    const bool boxed = job.h &&
                       SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &bounds, sizeof bounds) &&
                       AssignProcessToJobObject(job.h, process.h);
    if (!boxed && limits.requireSandbox) {
        TerminateProcess(process.h, 1);
        WaitForSingleObject(process.h, INFINITE);
        Outcome o;
        o.kind = Outcome::Kind::Crashed;
        o.report = "\tsandbox\tthe child could not be put in a job object";
        return o;
    }
    ResumeThread(thread.h);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.timeout);
    std::string data;
    Outcome printed;
    bool timedOut = false;
    // Until the child ends (not its pipes: a handle it passed on would keep
    // them open) or the deadline.
    for (;;) {
        drain(readEnd.h, &data, kMaxResult, nullptr);
        drain(outRead.h, nullptr, 0, &printed);
        if (data.size() > kMaxResult) break;
        if (WaitForSingleObject(process.h, 5) == WAIT_OBJECT_0) break;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
        }
    }
    drain(readEnd.h, &data, kMaxResult, nullptr);
    drain(outRead.h, nullptr, 0, &printed);
    const bool exceeded = data.size() > kMaxResult;
    if (job.h) TerminateJobObject(job.h, 1);
    TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.h, &status);
    process.close();
    thread.close();
    job.close();
    std::string last = shared.p ? std::string(shared.p, strnlen(shared.p, kWhereSize)) : "\t";
    Outcome o;
    if (exceeded) {
        o.kind = Outcome::Kind::Bounded;
        o.report = last + "\tmore than " + std::to_string(kMaxResult) + " bytes of result";
    } else {
        o = conclude(data, timedOut, 0, status, last);
    }
    // An exception no filter saw ends the process with its code.
    if (o.kind == Outcome::Kind::Ended && status >= 0xC0000000ul) {
        char text[40];
        std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(status));
        o.kind = Outcome::Kind::Crashed;
        o.report = last + "\t" + text;
    }
    o.output = std::move(printed.output);
    o.outputCut = printed.outputCut;
    return o;
}

#else

int childMain(const Work& work, unsigned long, unsigned long) {
    std::string out;
    return work(out);
}

std::vector<std::string> missingProtections() { return sandbox::missing(); }

namespace {

// The descriptors a child keeps: its result pipe as 3, and its output as 1
// and 2. Every other one of the parent's is closed, so that a plug-in finds
// no pipe of another child's, nor anything else the parent holds.
void keepOnly(int result, int output) {
    if (result != 3) {
        dup2(result, 3);
        close(result);
    }
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    if (output > 3) close(output);
    if (syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        const long most = sysconf(_SC_OPEN_MAX);
        for (long fd = 4; fd < std::min(most, 65536L); ++fd) close(static_cast<int>(fd));
    }
    gReportFd = 3;
}

// The child, until the work is done: in a group of its own, which it may not
// leave, with nothing of the parent's, and in the sandbox.
[[noreturn]] void child(const Work& work, const Limits& limits, const std::string& folder, int result, int output) {
    setpgid(0, 0);
    keepOnly(result, output);
    gChild = true;
    guard();
    // The simulated host's copies, and anything else that asks for a
    // temporary folder, go to the private one.
    setenv("TMPDIR", folder.c_str(), 1);
    std::vector<std::string> failed = sandbox::confine(limits, folder);
    if (!failed.empty() && limits.requireSandbox) {
        enterPhase("sandbox");
        writeReport(("the sandbox could not be set up: " + failed.front()).c_str(), kCrashed);
    }
    for (const std::string& f : failed) std::fprintf(stderr, "sandbox: %s\n", f.c_str());
    std::string out;
    int status = work(out);
    writeResult(status, out);
    // A normal exit, so that libraries see their unload as in any host.
    enterPhase("unloading");
    std::exit(status);
}

// Reads what is there without waiting; false once the pipe is closed.
bool drain(int fd, std::string* into, std::size_t bound, Outcome* printed) {
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (into && into->size() < bound) into->append(chunk, std::min<std::size_t>(static_cast<std::size_t>(n), bound + 1 - into->size()));
        if (printed) keep(*printed, chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

Outcome run(const Work& work, const Limits& limits, const std::vector<std::string>&) {
    // Where the child is, in memory shared with this child alone.
    void* shared = mmap(nullptr, kWhereSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return {};
    gWhere = static_cast<char*>(shared);
    std::snprintf(gWhere, kWhereSize, "%s", "\tstarting");
    struct Unmap {
        void* p;
        ~Unmap() {
            munmap(p, kWhereSize);
            gWhere = gWhereStorage;
        }
    } unmap{shared};
    PrivateFolder folder;
    if (folder.path().empty()) return {};
    int results[2], outputs[2];
    if (pipe2(results, O_CLOEXEC) != 0) return {};
    if (pipe2(outputs, O_CLOEXEC) != 0) {
        close(results[0]);
        close(results[1]);
        return {};
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) child(work, limits, folder.path(), results[1], outputs[1]);
    close(results[1]);
    close(outputs[1]);
    if (pid < 0) {
        close(results[0]);
        close(outputs[0]);
        return {};
    }
    setpgid(pid, pid);  // as the child does, whichever comes first
    fcntl(results[0], F_SETFL, O_NONBLOCK);
    fcntl(outputs[0], F_SETFL, O_NONBLOCK);
    // The child's end is known from a descriptor of the process itself, so
    // that a process it left holding a pipe cannot keep the parent waiting.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.timeout);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    };
    std::string data;
    Outcome printed;
    bool timedOut = false, resultOpen = true, outputOpen = true, ended = false;
    int status = 0;
    while (!ended) {
        if (left() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p[3] = {{resultOpen ? results[0] : -1, POLLIN, 0},
                       {outputOpen ? outputs[0] : -1, POLLIN, 0},
                       {process, POLLIN, 0}};
        // Without a process descriptor the child's end is looked for every 5 ms.
        int wait = static_cast<int>(std::min<long long>(left(), process >= 0 ? 1000 : 5));
        if (poll(p, 3, wait) < 0 && errno != EINTR) break;
        if (p[0].revents) resultOpen = drain(results[0], &data, kMaxResult, nullptr);
        if (p[1].revents) outputOpen = drain(outputs[0], nullptr, 0, &printed);
        if (data.size() > kMaxResult) break;
        if (process >= 0 ? (p[2].revents & POLLIN) != 0 : waitpid(pid, &status, WNOHANG) == pid) ended = true;
    }
    // What the child wrote before it ended is in the pipes still.
    if (ended || !timedOut) {
        drain(results[0], &data, kMaxResult, nullptr);
        drain(outputs[0], nullptr, 0, &printed);
    }
    // The whole group, so that nothing the child started outlives it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    if (!(process < 0 && ended)) waitpid(pid, &status, 0);
    if (process >= 0) close(process);
    close(results[0]);
    close(outputs[0]);
    Outcome o;
    if (data.size() > kMaxResult) {
        o.kind = Outcome::Kind::Bounded;
        o.report = std::string(gWhere, strnlen(gWhere, kWhereSize)) + "\tmore than " + std::to_string(kMaxResult) +
                   " bytes of result";
    } else {
        const bool killedByUs = !ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        o = conclude(data, timedOut, WIFSIGNALED(status) && !killedByUs ? WTERMSIG(status) : 0,
                     WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0,
                     std::string(gWhere, strnlen(gWhere, kWhereSize)));
    }
    o.output = std::move(printed.output);
    o.outputCut = printed.outputCut;
    return o;
}

#endif

}  // namespace isolation

#if defined(HAVE_SANITIZER_INTERFACE)
// The child's host keeps what libraries allocate, as a real host does, and
// libraries need not free what they keep until the process ends: leak
// checking at the child's exit would only report plug-in memory.
extern "C" int __lsan_is_turned_off() { return isolation::gChild; }
#endif
