// A child on Windows: this program run again, in a job of its own and with a
// restricted low-integrity token, watched by the parent through its process
// handle and overlapped pipes; the child's own side (childMain) with it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <windows.h>
#include <aclapi.h>

#include "channel.h"
#include "children.h"
#include "faults.h"
#include "isolation.h"
#include "paths.h"
#include "private_folder.h"
#include "simhost.h"

namespace isolation {
namespace {

HANDLE gReportPipe = INVALID_HANDLE_VALUE;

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

// The parent's pid, as the system keeps it for this process.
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
    faults::gWhere->timedOut = 1;
    TerminateProcess(GetCurrentProcess(), kTimedOut);
    return 0;
}

}  // namespace

int childMain(const Work& work, unsigned long where, unsigned long result, const Limits& limits) {
    static const Limits watched = limits;
    if (HANDLE t = CreateThread(nullptr, 0, &watch, const_cast<Limits*>(&watched), 0, nullptr)) CloseHandle(t);
    // The parent's view of where the child is, for a report after a timeout.
    HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(where));
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(faults::Where))) {
        auto* shared = static_cast<faults::Where*>(view);
        std::snprintf(shared->text, sizeof shared->text, "%s", faults::gWhere->text);
        faults::gWhere = shared;
    }
    gReportPipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(result));
    faults::guard();
    std::string out;
    int status = work(out);
    channel::sendResult(status, out);
    // Libraries are unloaded as the process ends.
    faults::enterPhase("unloading");
    faults::guardUnload();
    return status;
}

namespace channel {

void write(const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        DWORD n = 0;
        if (!WriteFile(gReportPipe, data + done, static_cast<DWORD>(size - done), &n, nullptr) || n == 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void endNow(int status) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace channel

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

namespace children {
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
        const std::string name = std::string("\\\\.\\pipe\\inspector-").append(std::to_string(GetCurrentProcessId())) + "-" +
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
        if (printed_) channel::keepOutput(*printed_, chunk_, got);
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

}  // namespace

struct Child {
    Handle where, process, thread, job;
    faults::Where* shared = nullptr;  // the view of `where`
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
};

void Release::operator()(Child* c) const { delete c; }

bool over(const Child& c) {
    return c.ended || c.timedOut || c.data.size() > kMaxResult || c.refused.kind != Outcome::Kind::Lost;
}

namespace {

Started start(const Task& task, const Limits& limits) {
    Started c(new Child);
    wchar_t self[32768];  // the longest path the system takes
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, std::size(self));
    c->where.h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(faults::Where), nullptr);
    if (void* view = c->where.h ? MapViewOfFile(c->where.h, FILE_MAP_WRITE, 0, 0, sizeof(faults::Where)) : nullptr)
        c->shared = new (view) faults::Where{"\tstarting", 0};
    if (c->folder.path().empty()) return nullptr;

    Handle writeEnd, outWrite;
    if (!c->result.open(writeEnd.h, &c->data, kMaxResult, nullptr) ||
        !c->output.open(outWrite.h, nullptr, 0, &c->printed))
        return nullptr;
    std::string command = quoted(simhost::utf8Of(self, selfLength));
    for (const std::string& arg : task.childArguments) command += " " + quoted(arg);
    command.append(" --child-where ").append(std::to_string(reinterpret_cast<std::uintptr_t>(c->where.h)));
    command.append(" --child-result ").append(std::to_string(reinterpret_cast<std::uintptr_t>(writeEnd.h)));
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

}  // namespace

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
    std::string last = c.shared ? std::string(c.shared->text, strnlen(c.shared->text, sizeof c.shared->text)) : "\t";
    Outcome o;
    if (exceeded) {
        o.kind = Outcome::Kind::Bounded;
        o.report = last + "\tmore than " + std::to_string(kMaxResult) + " bytes of result";
    } else {
        o = channel::conclude(c.data, c.timedOut, 0, status, last);
    }
    // Ended by its own watch, the parent not there to end it (see watch()):
    // the status alone is a plug-in's to give, as ExitProcess(72).
    if (o.kind == Outcome::Kind::Ended && !o.result && status == kTimedOut && c.shared && c.shared->timedOut) {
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

namespace {

// Each started on a thread of its own: making a process waits for it to
// load (under Wine some 20 ms), which children need not do one by one.
struct Start {
    const Task* task;
    const Limits* limits;
    Started child;
};

DWORD WINAPI startOne(void* s) {
    auto* one = static_cast<Start*>(s);
    one->child = start(*one->task, *one->limits);
    return 0;
}

}  // namespace

std::vector<Started> startEach(const std::vector<Task>& tasks, const Limits& limits) {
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
    std::vector<Started> children;
    for (Start& s : starts) children.push_back(std::move(s.child));
    return children;
}

// No more than one wait can take: a process and its two pipes each.
std::size_t processors() {
    return std::min<std::size_t>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), MAXIMUM_WAIT_OBJECTS / 3);
}

}  // namespace children
}  // namespace isolation
