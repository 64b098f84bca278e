// Child processes for plug-in code: fork on Linux, this program run again on
// Windows. The result comes back over a pipe of its own, framed with its
// length and status, so that neither what a plug-in prints nor a report made
// after it (a fault at unload) can pass for it; a fault is a one-line report.
// Several children run at once, waited for together, and their outcomes are
// handed on in the order they were asked for.
#include "isolation.h"

#include "paths.h"
#include "simhost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#else
#include "sandbox.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
    // Appended rather than "=" + ..., which GCC 12 at -O2 takes for an
    // overlapping copy (-Wrestrict).
    std::string frame = "=";
    frame.append(std::to_string(status)).append(" ").append(std::to_string(out.size())).append("\n").append(out);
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
// Only the host's private copies are named, each under the user's file name.
void place(char* out, std::size_t size, std::uintptr_t address) {
    char file[1024] = "";
    std::uintptr_t base = 0;
#if defined(_WIN32)
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module) &&
        module != GetModuleHandleW(nullptr)) {
        wchar_t name[MAX_PATH];
        const DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
        const int made = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(n), file, sizeof file - 1, nullptr, nullptr);
        file[made > 0 ? made : 0] = '\0';
        base = reinterpret_cast<std::uintptr_t>(module);
    }
#else
    Dl_info info{};
    if (address && dladdr(reinterpret_cast<void*>(address), &info) && info.dli_fname) {
        std::snprintf(file, sizeof file, "%s", info.dli_fname);
        base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
#endif
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    const char* name = std::max(slash, backslash);
    name = name ? name + 1 : file;
    if (*file && std::strstr(file, gCopies) && *name)
        std::snprintf(out, size, "%s+0x%lx", name, static_cast<unsigned long>(address - base));
    else
        std::snprintf(out, size, "0x%08lx", static_cast<unsigned long>(address));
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
        static std::atomic<unsigned> serial = 0;
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) error_ = "no temporary folder: " + ec.message();
#if defined(_WIN32)
        const unsigned long self = GetCurrentProcessId();
#else
        const unsigned long self = static_cast<unsigned long>(getpid());
#endif
        // A name taken already is someone else's: the next one is tried.
        for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
            auto candidate = base / ("inspector-" + std::to_string(self) + "-" + std::to_string(++serial));
            if (std::filesystem::create_directory(candidate, ec)) path_ = simhost::utf8Of(candidate);
        }
        if (path_.empty() && error_.empty())
            error_ = "cannot make a folder in " + simhost::utf8Of(base) + ": " + ec.message();
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(simhost::pathOf(path_), ec);
    }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }  // why there is none

private:
    std::string path_, error_;
};

}  // namespace

std::string cannotRun() {
    PrivateFolder probe;
    return probe.path().empty() ? probe.error() : "";
}

namespace {

// A child's time from its start.
std::chrono::steady_clock::duration within(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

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

namespace {

// The parent's pid, from the system's record of this process.
DWORD parentProcess() {
    struct Basic {
        LONG status;
        void* peb;
        ULONG_PTR affinity;
        LONG priority;
        ULONG_PTR self, parent;
    } basic{};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    if (!query || query(GetCurrentProcess(), 0 /* ProcessBasicInformation */, &basic, sizeof basic, nullptr) != 0)
        return 0;
    return static_cast<DWORD>(basic.parent);
}

// The watch that ends the child a little after the parent's timeout. The
// parent keeps the timeout, but where the system lets a plug-in suspend the
// parent (Wine enforces no rights between a user's processes) nothing in
// the parent runs: the watch resumes it, as often as it may have been
// suspended, and ends this child, which the parent then reports as timed
// out. A plug-in that suspends this thread too is past what it can do.
DWORD WINAPI watch(void* limits) {
    const double seconds = static_cast<const Limits*>(limits)->timeout;
    Sleep(static_cast<DWORD>(std::min(seconds * 1000.0 + 250.0, 4.0e9)));
    using Resume = LONG(WINAPI*)(HANDLE);
    auto resume = reinterpret_cast<Resume>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtResumeProcess")));
    if (HANDLE parent = resume ? OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, parentProcess()) : nullptr) {
        for (int i = 0; i < 128; ++i) resume(parent);
        CloseHandle(parent);
    }
    TerminateProcess(GetCurrentProcess(), kTimedOut);
    return 0;
}

}  // namespace

int childMain(const Work& work, unsigned long where, unsigned long result, const Limits& limits) {
    static const Limits watched = limits;
    if (HANDLE t = CreateThread(nullptr, 0, &watch, const_cast<Limits*>(&watched), 0, nullptr)) CloseHandle(t);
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

// Released on every path out.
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

// The token children run with: the user's own, restricted (no privileges)
// and at low integrity, so that a child cannot open the inspector or any
// other process of the user's to suspend, end, read or write it, nor write
// where the user's files are. Made once; null where the system makes none.
HANDLE lowToken() {
    static const HANDLE made = [] {
        HANDLE own = nullptr, restricted = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(),
                              TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own))
            return HANDLE{};
        const bool restrictedMade =
            CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr, &restricted);
        CloseHandle(own);
        if (!restrictedMade) return HANDLE{};
        SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
        PSID low = nullptr;
        bool lowered = AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low);
        if (lowered) {
            TOKEN_MANDATORY_LABEL integrity{};
            integrity.Label.Attributes = SE_GROUP_INTEGRITY;
            integrity.Label.Sid = low;
            lowered = SetTokenInformation(restricted, TokenIntegrityLevel, &integrity,
                                          static_cast<DWORD>(sizeof integrity + GetLengthSid(low)));
            FreeSid(low);
        }
        if (lowered) return restricted;
        CloseHandle(restricted);
        return HANDLE{};
    }();
    return made;
}

// A low-integrity child may write in its private folder, and in what it
// makes there, which inherits the label.
bool labelLow(const std::string& folder) {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    if (!AllocateAndInitializeSid(&authority, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low))
        return false;
    alignas(DWORD) char storage[128];
    auto* labels = reinterpret_cast<PACL>(storage);
    Handle dir;
    dir.h = CreateFileW(simhost::wide(folder).c_str(), READ_CONTROL | WRITE_OWNER,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool labelled = InitializeAcl(labels, sizeof storage, ACL_REVISION) &&
                          AddMandatoryAce(labels, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                          SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, low) &&
                          dir.h != INVALID_HANDLE_VALUE &&
                          SetSecurityInfo(dir.h, SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr,
                                          nullptr, labels) == ERROR_SUCCESS;
    FreeSid(low);
    return labelled;
}

// The child's process, suspended, with the low token where there is one
// and its folder could be labelled for it (`lowered`); as this process
// otherwise.
bool makeProcess(std::wstring& line, std::wstring& block, const std::string& folder, STARTUPINFOEXW& startup,
                 DWORD flags, PROCESS_INFORMATION& child, bool& lowered) {
    flags |= CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    HANDLE token = lowToken();
    lowered = token && labelLow(folder) &&
              CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                                   nullptr, &startup.StartupInfo, &child);
    return lowered || CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, block.data(), nullptr,
                                     &startup.StartupInfo, &child);
}

}  // namespace

std::vector<std::string> missingProtections() {
    if (lowToken()) return {};
    return {"no low-integrity token: a plug-in may open the inspector and the user's other processes, and write "
            "where the user may"};
}

namespace {

// The environment with TMP and TEMP naming the private folder, wide, as
// the user's may hold any name.
std::wstring environmentWith(const std::string& folder) {
    std::wstring block;
    if (wchar_t* all = GetEnvironmentStringsW()) {
        for (const wchar_t* e = all; *e; e += std::wcslen(e) + 1) {
            if (_wcsnicmp(e, L"TMP=", 4) == 0 || _wcsnicmp(e, L"TEMP=", 5) == 0) continue;
            block.append(e).push_back(L'\0');
        }
        FreeEnvironmentStringsW(all);
    }
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) block.append(name).append(simhost::wide(folder)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The parent's end of a pipe from a child, read with overlapped I/O so that
// its data wakes the parent as a child's end does: a child that writes more
// than the pipe holds is read while it runs, and nothing is looked at on a
// timer. The child's end is an ordinary handle.
class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { cancel(); }

    // A pipe of one instance, whose child end is made for inheriting and
    // connected at once: no other process can take its place.
    bool open(HANDLE& childEnd, std::string* into, std::size_t bound, Outcome* printed) {
        static std::atomic<unsigned> serial = 0;
        const std::string name = "\\\\.\\pipe\\inspector-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++serial) + "-" + std::to_string(GetTickCount64());
        pipe_.h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                   sizeof chunk_, 0, nullptr);
        if (pipe_.h == INVALID_HANDLE_VALUE) return false;
        childEnd = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        event_.h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (childEnd == INVALID_HANDLE_VALUE || !event_.h) return false;
        overlapped_.hEvent = event_.h;
        into_ = into;
        bound_ = bound;
        printed_ = printed;
        return true;
    }
    // What to wait on for data, a read waiting. Reads are made by the
    // thread that waits: a thread's pending reads end with it.
    HANDLE event() {
        read();
        return pending_ ? event_.h : nullptr;
    }
    // More is there at once: read() stopped to let the waiter look at its deadlines.
    bool more() const { return open_ && !pending_; }
    // After the event: what the read found, and the reads after it.
    void completed() {
        DWORD got = 0;
        if (GetOverlappedResult(pipe_.h, &overlapped_, &got, FALSE)) take(got);
        else if (GetLastError() == ERROR_IO_INCOMPLETE) return;
        else open_ = false;
        pending_ = false;
        read();
    }
    // Once the child has ended: the read waiting is ended, with what it
    // found, and what the pipe holds besides is taken without waiting.
    void drain() {
        cancel();
        for (DWORD available = 0; open_ && PeekNamedPipe(pipe_.h, nullptr, 0, nullptr, &available, nullptr) &&
                                  available;) {
            DWORD got = 0;
            if (!ReadFile(pipe_.h, chunk_, sizeof chunk_, &got, &overlapped_) &&
                !(GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(pipe_.h, &overlapped_, &got, TRUE)))
                break;
            take(got);
        }
    }

private:
    // At most 4 MiB at a time: a child that writes without end still has
    // its deadline and bound looked at.
    void read() {
        for (int chunks = 0; chunks < 64 && open_ && !pending_; ++chunks) {
            DWORD got = 0;
            if (ReadFile(pipe_.h, chunk_, sizeof chunk_, &got, &overlapped_)) take(got);
            else if (GetLastError() == ERROR_IO_PENDING) pending_ = true;
            else open_ = false;
        }
    }
    void take(DWORD got) {
        if (into_ && into_->size() <= bound_) into_->append(chunk_, std::min<std::size_t>(got, bound_ + 1 - into_->size()));
        if (printed_) keep(*printed_, chunk_, got);
    }
    void cancel() {
        if (!pending_) return;
        CancelIoEx(pipe_.h, &overlapped_);
        DWORD got = 0;
        if (GetOverlappedResult(pipe_.h, &overlapped_, &got, TRUE)) take(got);
        pending_ = false;
    }

    Handle pipe_, event_;
    OVERLAPPED overlapped_{};
    char chunk_[65536];
    bool pending_ = false, open_ = true;
    std::string* into_ = nullptr;
    std::size_t bound_ = 0;
    Outcome* printed_ = nullptr;
};

// One child from its start until its outcome is known.
struct Child {
    Handle where, process, thread, job;
    char* shared = nullptr;  // the view of `where`
    PrivateFolder folder;
    std::string data;
    Outcome printed;
    Reader result, output;
    std::chrono::steady_clock::time_point deadline;
    bool ended = false, timedOut = false;
    Outcome refused;  // set when it may not run at all

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (shared) UnmapViewOfFile(shared);
    }
    bool over() const { return ended || timedOut || data.size() > kMaxResult || refused.kind != Outcome::Kind::Lost; }
};

std::unique_ptr<Child> start(const Task& task, const Limits& limits) {
    auto c = std::make_unique<Child>();
    wchar_t self[32768];  // the longest path the system takes
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, std::size(self));
    c->where.h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kWhereSize, nullptr);
    if (c->where.h) c->shared = static_cast<char*>(MapViewOfFile(c->where.h, FILE_MAP_WRITE, 0, 0, kWhereSize));
    if (c->shared) std::snprintf(c->shared, kWhereSize, "%s", "\tstarting");
    if (c->folder.path().empty()) return nullptr;

    Handle writeEnd, outWrite;
    if (!c->result.open(writeEnd.h, &c->data, kMaxResult, nullptr) ||
        !c->output.open(outWrite.h, nullptr, 0, &c->printed))
        return nullptr;
    std::string command = quoted(simhost::utf8Of(self, selfLength));
    for (const std::string& arg : task.childArguments) command += " " + quoted(arg);
    command += " --child-where " + std::to_string(reinterpret_cast<std::uintptr_t>(c->where.h));
    command += " --child-result " + std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd.h));
    // The child inherits these handles and no other of the parent's: they
    // are inheritable only while it is made, so that no other child gets
    // them even where a handle list is not honoured.
    HANDLE inherited[] = {c->where.h, writeEnd.h, outWrite.h};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    // Children are made side by side; one made without a handle list
    // inherits every inheritable handle, so it is made alone.
    static SRWLOCK making = SRWLOCK_INIT;
    struct Making {
        bool alone;
        explicit Making(bool a) : alone(a) { alone ? AcquireSRWLockExclusive(&making) : AcquireSRWLockShared(&making); }
        ~Making() { alone ? ReleaseSRWLockExclusive(&making) : ReleaseSRWLockShared(&making); }
    } lock(!listed);
    for (HANDLE h : inherited) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = outWrite.h;
    startup.StartupInfo.hStdError = outWrite.h;
    startup.lpAttributeList = listed ? list : nullptr;
    std::wstring environment = environmentWith(c->folder.path());
    std::wstring commandLine = simhost::wide(command);
    PROCESS_INFORMATION child{};
    // Suspended until it is in its job, so that it runs no code outside it.
    bool lowered = false;
    const bool made = makeProcess(commandLine, environment, c->folder.path(), startup,
                                  listed ? EXTENDED_STARTUPINFO_PRESENT : 0, child, lowered);
    if (listed) DeleteProcThreadAttributeList(list);
    SetHandleInformation(c->where.h, HANDLE_FLAG_INHERIT, 0);
    if (!made) return nullptr;
    c->process.h = child.hProcess;
    c->thread.h = child.hThread;
    // One job per child: closing it ends everything in it, it holds one
    // process, and its memory is bounded.
    c->job.h = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION bounds{};
    bounds.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    bounds.BasicLimitInformation.ActiveProcessLimit = 1;
    bounds.ProcessMemoryLimit = static_cast<SIZE_T>(std::min<std::uint64_t>(limits.memory, 0xFFFFFFFFu));
    const bool boxed = c->job.h &&
                       SetInformationJobObject(c->job.h, JobObjectExtendedLimitInformation, &bounds, sizeof bounds) &&
                       AssignProcessToJobObject(c->job.h, c->process.h);
    if ((!boxed || !lowered) && limits.requireSandbox) {
        TerminateProcess(c->process.h, 1);
        WaitForSingleObject(c->process.h, INFINITE);
        c->refused.kind = Outcome::Kind::Crashed;
        c->refused.report = !boxed ? "\tsandbox\tthe child could not be put in a job object"
                                   : "\tsandbox\tthe child could not be given a low-integrity token";
        return c;
    }
    ResumeThread(c->thread.h);
    c->deadline = std::chrono::steady_clock::now() + within(limits.timeout);
    return c;
}

// Until a child ends (not its pipes: a handle it passed on would keep them
// open), a pipe has data, or the nearest deadline.
void waitForAny(const std::vector<Child*>& running) {
    std::vector<HANDLE> handles;
    std::vector<std::pair<Child*, Reader*>> whose;  // a null reader for the process
    auto now = std::chrono::steady_clock::now();
    long long ms = 1000;
    for (Child* c : running) {
        handles.push_back(c->process.h);
        whose.emplace_back(c, nullptr);
        for (Reader* r : {&c->result, &c->output}) {
            if (HANDLE e = r->event()) {
                handles.push_back(e);
                whose.emplace_back(c, r);
            } else if (r->more()) {
                ms = 0;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(c->deadline - now).count();
        ms = std::min<long long>(ms, std::max(0LL, static_cast<long long>(left)));
    }
    if (WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, static_cast<DWORD>(ms)) ==
        WAIT_FAILED)
        Sleep(1);
    // All that is ready, not only the first, so that no child waits on another's output.
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (WaitForSingleObject(handles[i], 0) != WAIT_OBJECT_0) continue;
        if (whose[i].second) whose[i].second->completed();
        else whose[i].first->ended = true;
    }
    now = std::chrono::steady_clock::now();
    for (Child* c : running)
        if (!c->ended && c->data.size() <= kMaxResult && now > c->deadline) c->timedOut = true;
}

Outcome finish(Child& c) {
    if (c.refused.kind != Outcome::Kind::Lost) return c.refused;
    c.result.drain();
    c.output.drain();
    const bool exceeded = c.data.size() > kMaxResult;
    if (c.job.h) TerminateJobObject(c.job.h, 1);
    TerminateProcess(c.process.h, 1);
    WaitForSingleObject(c.process.h, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(c.process.h, &status);
    c.process.close();
    c.thread.close();
    c.job.close();
    std::string last = c.shared ? std::string(c.shared, strnlen(c.shared, kWhereSize)) : "\t";
    Outcome o;
    if (exceeded) {
        o.kind = Outcome::Kind::Bounded;
        o.report = last + "\tmore than " + std::to_string(kMaxResult) + " bytes of result";
    } else {
        o = conclude(c.data, c.timedOut, 0, status, last);
    }
    // Ended by its own watch, the parent not there to end it (see watch()).
    if (o.kind == Outcome::Kind::Ended && !o.result && status == kTimedOut) {
        o.kind = Outcome::Kind::TimedOut;
        o.report = last + "\t";
    }
    // An exception no filter saw ends the process with its code.
    if (o.kind == Outcome::Kind::Ended && status >= 0xC0000000ul) {
        char text[40];
        std::snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(status));
        o.kind = Outcome::Kind::Crashed;
        o.report = last + "\t" + text;
    }
    o.output = std::move(c.printed.output);
    o.outputCut = c.printed.outputCut;
    return o;
}

// Each started on a thread of its own: making a process waits for it to
// load (under Wine some 20 ms), which children need not do one by one.
struct Start {
    const Task* task;
    const Limits* limits;
    std::unique_ptr<Child> child;
};

DWORD WINAPI startOne(void* s) {
    auto* one = static_cast<Start*>(s);
    one->child = start(*one->task, *one->limits);
    return 0;
}

std::vector<std::unique_ptr<Child>> startEach(const std::vector<Task>& tasks, const Limits& limits) {
    std::vector<Start> starts;
    for (const Task& t : tasks) starts.push_back({&t, &limits, nullptr});
    std::vector<HANDLE> threads;
    for (Start& s : starts) {
        HANDLE thread = starts.size() > 1 ? CreateThread(nullptr, 0, &startOne, &s, 0, nullptr) : nullptr;
        if (thread) threads.push_back(thread);
        else startOne(&s);
    }
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    std::vector<std::unique_ptr<Child>> children;
    for (Start& s : starts) children.push_back(std::move(s.child));
    return children;
}

// No more than one wait can take: a process and its two pipes each.
std::size_t processors() {
    return std::min<std::size_t>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), MAXIMUM_WAIT_OBJECTS / 3);
}

}  // namespace

#else

int childMain(const Work& work, unsigned long, unsigned long, const Limits&) {
    std::string out;
    return work(out);
}

std::vector<std::string> missingProtections() { return sandbox::missing(); }

namespace {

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
    guard();
    // The simulated host's copies, and anything else that asks for a
    // temporary folder, go to the private one.
    setenv("TMPDIR", folder.c_str(), 1);
    std::vector<std::string> failed = sandbox::confine(limits, folder, task.reads);
    if (!failed.empty() && limits.requireSandbox) {
        enterPhase("sandbox");
        writeReport(("the sandbox could not be set up: " + failed.front()).c_str(), kCrashed);
    }
    for (const std::string& f : failed) std::fprintf(stderr, "sandbox: %s\n", f.c_str());
    std::string out;
    int status = task.work(out);
    writeResult(status, out);
    // A normal exit, so that libraries see their unload as in any host.
    enterPhase("unloading");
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
        if (printed) keep(*printed, chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// One child from its start until its outcome is known.
struct Child {
    char* where = nullptr;  // shared with this child alone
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
        if (where) munmap(where, kWhereSize);
    }
    long long left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    }
    bool over() const { return ended || timedOut || broken || data.size() > kMaxResult; }
    std::string last() const { return std::string(where, strnlen(where, kWhereSize)); }
};

std::unique_ptr<Child> start(const Task& task, const Limits& limits) {
    auto c = std::make_unique<Child>();
    // Where the child is, in memory shared with this child alone.
    void* shared = mmap(nullptr, kWhereSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return nullptr;
    c->where = static_cast<char*>(shared);
    std::snprintf(c->where, kWhereSize, "%s", "\tstarting");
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
    gWhere = c->where;
    pid_t pid = fork();
    if (pid == 0) child(task, limits, c->folder.path(), results[1], outputs[1]);
    gWhere = gWhereStorage;
    // Children started later do not get this page: none can write where another one is.
    madvise(c->where, kWhereSize, MADV_DONTFORK);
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

// Until something happens to one of the children, or the nearest deadline.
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
        o = conclude(c.data, c.timedOut, WIFSIGNALED(status) && !killedByUs ? WTERMSIG(status) : 0,
                     WIFEXITED(status) ? static_cast<unsigned long>(WEXITSTATUS(status)) : 0, c.last());
    }
    o.output = std::move(c.printed.output);
    o.outputCut = c.printed.outputCut;
    return o;
}

// Then until each child has its session and has closed what it inherited,
// so that the group killed at the end is its own. The session is the
// child's to make: a group made for it from here would make it a group
// leader, which may not start a session. Waited for once all are started,
// so that none waits for another to be scheduled.
std::vector<std::unique_ptr<Child>> startEach(const std::vector<Task>& tasks, const Limits& limits) {
    std::vector<std::unique_ptr<Child>> children;
    for (const Task& t : tasks) children.push_back(start(t, limits));
    for (auto& c : children) {
        char ignored;
        while (c && read(c->started, &ignored, 1) < 0 && errno == EINTR) {
        }
    }
    return children;
}

std::size_t processors() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

}  // namespace

#endif

void runEach(std::size_t count, const std::function<Task(std::size_t)>& task, const Limits& limits,
             const std::function<void(std::size_t, Outcome)>& deliver) {
    const std::size_t most = std::max<std::size_t>(1, processors());
    std::vector<std::pair<std::size_t, std::unique_ptr<Child>>> running;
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
            if (!it->second->over()) {
                ++it;
                continue;
            }
            held.emplace(it->first, finish(*it->second));
            it = running.erase(it);  // its folder with it
        }
    }
}

}  // namespace isolation

#if defined(HAVE_SANITIZER_INTERFACE)
// The child's host keeps what libraries allocate, as a real host does, and
// libraries need not free what they keep until the process ends: leak
// checking at the child's exit would only report plug-in memory.
extern "C" int __lsan_is_turned_off() { return isolation::gChild; }
#endif
