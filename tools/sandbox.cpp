// The child's box on Linux, from the kernel's own mechanisms. What a
// plug-in may do is a short list, and everything else is refused: the
// seccomp filter allows the calls below and no other, and Landlock allows
// reading only the folders below and writing only the private folder.
//
// The order matters. Limits come first, as they need nothing. Landlock
// next: its rules are made from descriptors on the folders, opened before
// anything is refused. The seccomp filter last, as it refuses setrlimit and
// the like that the steps before it use. The loader maps the library and
// what it needs after both are in place, and no library is loaded before.
// What is the same for every child (the filter, the system's folders) is
// made once, in the parent (prepare()).
// Refused calls fail with EPERM (ENOSYS for clone3, so that the C library
// falls back to clone for threads) rather than killing the child, so that
// a plug-in that tries is reported as whatever it then does.
#include "sandbox.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <glob.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace isolation::sandbox {

// The calls allowed whatever their arguments, as the loader, the C library,
// the simulated host (and the sanitizers' and valgrind's runtimes, which run
// in the same process) were measured to make, with why. None reaches
// another process or outside the files Landlock allows.
const std::vector<const char*>& allowedCalls() {
    static const std::vector<const char*> calls = {
        // Memory: the loader maps the library and its dependencies, code
        // executable and data writable, and the allocators map and return
        // memory. Pages of its own are all these reach.
        "brk", "mmap", "mmap2", "munmap", "mremap", "mprotect", "madvise", "mincore",
        // Files, as far as Landlock allows: the loader opens and reads the
        // library and what it needs, the host copies the library into the
        // private folder and removes the copy, stdio looks at its streams.
        "open", "openat", "close", "read", "pread64", "readv", "write", "pwrite64", "writev", "lseek",
        "_llseek", "stat", "stat64", "lstat", "lstat64", "fstat", "fstat64", "fstatat64", "newfstatat", "statx",
        "access", "faccessat", "faccessat2", "readlink", "readlinkat", "getdents", "getdents64", "getcwd",
        "fcntl", "fcntl64", "dup", "dup2", "dup3", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename",
        "renameat", "renameat2", "fchmod", "fchmodat", "ftruncate", "ftruncate64", "fsync", "fdatasync",
        "sendfile", "sendfile64", "copy_file_range", "utimensat", "utimensat_time64",
        // Pipes of its own: where the kernel may not copy memory for it, the
        // host's test for readable memory writes a byte of it into one.
        "pipe", "pipe2", "poll", "ppoll", "ppoll_time64", "_newselect", "select", "pselect6",
        "pselect6_time64",
        // Threads: their start-up, their waits on each other and their end.
        "set_thread_area", "get_thread_area", "set_tid_address", "set_robust_list", "get_robust_list", "rseq",
        "futex", "futex_time64", "sched_yield", "sched_getaffinity", "membarrier", "exit", "exit_group",
        // Signals of its own: the handlers that report a fault, their stack
        // and return, and the mask; sending a signal is filtered below.
        "rt_sigaction", "sigaction", "rt_sigprocmask", "sigprocmask", "rt_sigreturn", "sigreturn", "sigaltstack",
        "rt_sigpending", "rt_sigsuspend", "rt_sigtimedwait", "rt_sigtimedwait_time64",
        // About itself and the time: none of these changes anything.
        "getpid", "gettid", "getppid", "getpgrp", "getpgid", "getsid", "getuid", "getuid32", "geteuid",
        "geteuid32", "getgid", "getgid32", "getegid", "getegid32", "getresuid", "getresuid32", "getresgid",
        "getresgid32", "getgroups", "getgroups32", "uname", "sysinfo", "umask", "getrlimit", "ugetrlimit",
        "getrusage", "times", "time", "gettimeofday", "clock_gettime", "clock_gettime64", "clock_getres",
        "clock_getres_time64", "clock_nanosleep", "clock_nanosleep_time64", "nanosleep", "getrandom",
    };
    return calls;
}

namespace {

// Landlock's calls, which the C library does not wrap, and the rights of
// later versions than the system's header may know.
long landlockVersion() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}
constexpr std::uint64_t kRefer = 1ull << 13;     // version 2: linking or renaming across folders
constexpr std::uint64_t kTruncate = 1ull << 14;  // version 3
constexpr std::uint64_t kIoctlDevice = 1ull << 15;  // version 5: ioctl on a device it opens
constexpr std::uint64_t kConnectTcp = 1ull << 1, kBindTcp = 1ull << 0;  // version 4, networks
constexpr std::uint64_t kScopeAbstractUnix = 1ull << 0, kScopeSignal = 1ull << 1;  // version 6

// The version-6 layout of a ruleset's attributes; an older kernel takes it
// as long as what it does not know is zero.
struct RulesetAttributes {
    std::uint64_t fs = 0, net = 0, scoped = 0;
};

constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kRun = LANDLOCK_ACCESS_FS_EXECUTE;
// Of the rights, those that apply to a file (a rule on a file holds no others).
constexpr std::uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kTruncate | kIoctlDevice;

// Every right Landlock of this version knows: all of them handled, so that
// each is refused but where a rule allows it.
std::uint64_t allRights(long abi) {
    std::uint64_t rights = kRead | kRun | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                           LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                           LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDevice;
    return rights;
}

// The folders a run path names that lie within the library's own folder,
// $ORIGIN (and ${ORIGIN}) standing for that folder. The run path is the
// plug-in's to write: "/" or "$ORIGIN/../.." would open the whole file
// system, so each is taken as the system resolves it and kept only inside.
// Read from the file's dynamic section, 32-bit ELF of either run-path tag;
// anything that does not hold together gives nothing.
std::vector<std::string> runPaths(const std::string& library) {
    std::vector<std::string> out;
    FILE* f = std::fopen(library.c_str(), "rbe");
    if (!f) return out;
    auto at = [&](long offset, void* into, std::size_t size) {
        return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(into, 1, size, f) == size;
    };
    auto u32 = [](const unsigned char* p) { return std::uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; };
    unsigned char header[52];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loads;  // (address, offset) of each PT_LOAD
    std::uint32_t dynamicOffset = 0, dynamicSize = 0;
    if (at(0, header, sizeof header) && std::memcmp(header, "\x7f" "ELF\x01\x01", 6) == 0) {
        const std::uint32_t phoff = u32(header + 28), phentsize = header[42] | header[43] << 8,
                            phnum = header[44] | header[45] << 8;
        for (std::uint32_t i = 0; i < phnum && phentsize >= 32; ++i) {
            unsigned char ph[32];
            if (!at(static_cast<long>(phoff + i * phentsize), ph, sizeof ph)) break;
            if (u32(ph) == 1) loads.emplace_back(u32(ph + 8), u32(ph + 4));
            if (u32(ph) == 2) dynamicOffset = u32(ph + 4), dynamicSize = u32(ph + 16);
        }
    }
    std::uint32_t strtab = 0;
    std::vector<std::uint32_t> names;
    for (std::uint32_t d = 0; d + 8 <= std::min<std::uint32_t>(dynamicSize, 1 << 16); d += 8) {
        unsigned char entry[8];
        if (!at(static_cast<long>(dynamicOffset + d), entry, sizeof entry) || u32(entry) == 0) break;
        if (u32(entry) == 5) strtab = u32(entry + 4);                            // DT_STRTAB
        if (u32(entry) == 15 || u32(entry) == 29) names.push_back(u32(entry + 4));  // DT_RPATH, DT_RUNPATH
    }
    // The string table's address, as a file offset.
    long table = -1;
    for (auto [address, offset] : loads)
        if (address <= strtab) table = static_cast<long>(strtab - address + offset);
    const std::string origin = library.find('/') == std::string::npos ? "." : library.substr(0, library.rfind('/'));
    std::error_code failed;
    const std::filesystem::path own = std::filesystem::weakly_canonical(origin, failed);
    auto inside = [&](const std::string& folder) {
        std::error_code code;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, code);
        if (code || failed) return std::string();
        auto [mine, theirs] = std::mismatch(own.begin(), own.end(), resolved.begin(), resolved.end());
        return mine == own.end() ? resolved.string() : std::string();
    };
    for (std::uint32_t name : names) {
        char text[4096] = "";
        if (table < 0 || std::fseek(f, table + static_cast<long>(name), SEEK_SET) != 0) continue;
        std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        text[n] = '\0';
        std::string all(text, strnlen(text, n));
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t end = std::min(all.find(':', start), all.size());
            std::string folder = all.substr(start, end - start);
            for (const char* token : {"${ORIGIN}", "$ORIGIN"})
                if (folder.starts_with(token)) folder = origin + folder.substr(std::strlen(token));
            if (!folder.empty()) folder = inside(folder);
            if (!folder.empty()) out.push_back(folder);
            start = end + 1;
        }
    }
    std::fclose(f);
    return out;
}

// The system's library folders: the loader's own, and those the system
// lists for it in /etc/ld.so.conf and the files that includes.
void systemFolders(const std::string& list, int depth, std::vector<std::string>& out) {
    FILE* f = depth < 4 ? std::fopen(list.c_str(), "re") : nullptr;
    if (!f) return;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string text(line);
        text = text.substr(0, text.find('#'));
        while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.pop_back();
        const std::size_t begin = text.find_first_not_of(" \t");
        if (begin == std::string::npos) continue;
        text = text.substr(begin);
        if (text.starts_with("include") && text.size() > 7 && std::strchr(" \t", text[7])) {
            std::string pattern = text.substr(text.find_first_not_of(" \t", 7));
            if (pattern[0] != '/') pattern = list.substr(0, list.rfind('/') + 1) + pattern;
            glob_t found{};
            if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
                for (std::size_t i = 0; i < found.gl_pathc; ++i) systemFolders(found.gl_pathv[i], depth + 1, out);
            globfree(&found);
        } else if (text[0] == '/') {
            out.push_back(text);
        }
    }
    std::fclose(f);
}

// The files this process has mapped: the inspector itself and what it
// loaded (the C and C++ runtimes, libseccomp, a sanitizer's runtime,
// valgrind's tool and preloads), which their runtimes may read again, as a
// sanitizer does for a report.
std::vector<std::string> mappedFiles() {
    std::vector<std::string> out;
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return out;
    char line[4096 + 128];
    while (std::fgets(line, sizeof line, f)) {
        const char* path = std::strchr(line, '/');
        if (!path) continue;
        std::string file(path);
        if (!file.empty() && file.back() == '\n') file.pop_back();
        if (file.ends_with(" (deleted)") || file.starts_with("/memfd:")) continue;
        if (std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
    }
    std::fclose(f);
    return out;
}

struct Rule {
    std::string path;
    std::uint64_t rights;
};

// What every child may read: the system's libraries, and what this
// process has mapped. Found once, as the parent's are every child's.
const std::vector<Rule>& systemRules() {
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> found = {{"/dev/null", LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE},
                                   {"/proc/self", kRead},
                                   {"/etc/ld.so.cache", kRead},
                                   {"/etc/ld.so.preload", kRead}};
        std::vector<std::string> listed = {"/lib", "/lib32", "/usr/lib", "/usr/lib32", "/usr/local/lib"};
        systemFolders("/etc/ld.so.conf", 0, listed);
        if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
            // An empty entry would be the current folder: not that.
            for (std::string all = path; !all.empty();) {
                const std::size_t colon = std::min(all.find_first_of(":;"), all.size());
                if (colon) listed.push_back(all.substr(0, colon));
                all.erase(0, std::min(colon + 1, all.size()));
            }
        }
        for (const std::string& f : mappedFiles()) listed.push_back(f);
        for (const std::string& f : listed) found.push_back({f, kRead | kRun});
        return found;
    }();
    return rules;
}

// What the child may reach in the file system, each path with its rights.
std::vector<Rule> fileRules(const std::string& folder, const std::vector<std::string>& reads) {
    std::vector<Rule> rules = {{folder, ~0ull}};  // everything, in the private folder
    for (const std::string& library : reads) {
        rules.push_back({library.find('/') == std::string::npos ? "." : library.substr(0, library.rfind('/') + 1),
                         kRead | kRun});
        for (const std::string& run : runPaths(library)) rules.push_back({run, kRead | kRun});
    }
    rules.insert(rules.end(), systemRules().begin(), systemRules().end());
    return rules;
}

std::string landlock(const std::string& folder, const std::vector<std::string>& reads) {
    const long abi = landlockVersion();
    if (abi < 1) return "Landlock is not available";
    RulesetAttributes attr;
    attr.fs = allRights(abi);
    if (abi >= 4) attr.net = kBindTcp | kConnectTcp;
    if (abi >= 6) attr.scoped = kScopeAbstractUnix | kScopeSignal;
    int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return std::string("Landlock: cannot make a ruleset: ") + std::strerror(errno);
    std::string failed;
    for (const Rule& rule : fileRules(folder, reads)) {
        landlock_path_beneath_attr beneath{};
        beneath.parent_fd = open(rule.path.c_str(), O_PATH | O_CLOEXEC);
        struct stat status{};
        if (beneath.parent_fd < 0 || fstat(beneath.parent_fd, &status) != 0) {
            // A folder that is not there is nothing to read; the private one must be.
            if (rule.path == folder) failed = "Landlock: cannot open the private folder";
        } else {
            beneath.allowed_access = rule.rights & attr.fs & (S_ISDIR(status.st_mode) ? ~0ull : kFileRights);
            if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0 &&
                failed.empty())
                failed = "Landlock: cannot add " + rule.path + ": " + std::strerror(errno);
        }
        if (beneath.parent_fd >= 0) close(beneath.parent_fd);
    }
    if (failed.empty() && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        failed = std::string("Landlock: cannot restrict: ") + std::strerror(errno);
    close(ruleset);
    return failed;
}

// The pid the filter compares with, a stand-in for the child's own: the
// filter is made once, as libseccomp takes most of a millisecond to make
// it, and each child writes its pid in (see seccomp()).
constexpr std::uint32_t kSelf = 0x5e1f5e1f;

struct Filter {
    std::vector<sock_filter> program;
    std::string failed;
};

Filter make() {
    Filter made;
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!ctx) return {{}, "seccomp: cannot make a filter"};
    const scmp_datum_t self = kSelf;
    // libseccomp's SCMP_A0 and kin are C compound literals, which C++ lacks.
    auto argument = [](unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
        return scmp_arg_cmp{index, op, a, b};
    };
    int bad = 0;
    auto rule = [&](std::uint32_t action, const char* name, std::vector<scmp_arg_cmp> args = {}) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call == __NR_SCMP_ERROR) ++bad;  // a name libseccomp does not know at all
        else if (seccomp_rule_add_array(ctx, action, call, static_cast<unsigned>(args.size()), args.data()) != 0)
            ++bad;
    };
    for (const char* name : allowedCalls()) rule(SCMP_ACT_ALLOW, name);
    // Signals to itself alone; tkill names a thread, which may be another
    // process's, and so is refused (the C library uses tgkill).
    for (const char* name : {"kill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"})
        rule(SCMP_ACT_ALLOW, name, {argument(0, SCMP_CMP_EQ, self)});
    // Reading its own memory: the host has the kernel copy a byte of each
    // page of a plug-in's it is to read, to know it readable first, and the
    // other way, through a pipe, made a listing a third slower.
    rule(SCMP_ACT_ALLOW, "process_vm_readv", {argument(0, SCMP_CMP_EQ, self)});
    // Threads alone: a clone that shares memory, handlers and group, and
    // makes no namespace. clone3 hides its flags from the filter: refused
    // as unknown, the C library falls back to clone.
    constexpr scmp_datum_t thread = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;
    constexpr scmp_datum_t namespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER |
                                        CLONE_NEWPID | CLONE_NEWNET;
    rule(SCMP_ACT_ALLOW, "clone", {argument(0, SCMP_CMP_MASKED_EQ, thread | namespaces, thread)});
    rule(SCMP_ACT_ERRNO(ENOSYS), "clone3");
    // The requests the C library makes on descriptors of its own: whether
    // data waits, blocking, close-on-exec. No terminal request.
    for (scmp_datum_t request : std::initializer_list<scmp_datum_t>{FIONREAD, FIONBIO, FIOCLEX, FIONCLEX})
        rule(SCMP_ACT_ALLOW, "ioctl", {argument(1, SCMP_CMP_EQ, request)});
    // Naming itself and its mappings, and asking what it may do.
    for (scmp_datum_t option : std::initializer_list<scmp_datum_t>{PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE,
                                                                   PR_GET_SECCOMP, PR_GET_NO_NEW_PRIVS,
                                                                   PR_GET_TIMERSLACK, PR_CAPBSET_READ,
                                                                   0x53564d41 /* PR_SET_VMA */})
        rule(SCMP_ACT_ALLOW, "prctl", {argument(0, SCMP_CMP_EQ, option)});
    // Its own limits read, never changed.
    for (scmp_datum_t whose : {scmp_datum_t{0}, self})
        rule(SCMP_ACT_ALLOW, "prlimit64", {argument(0, SCMP_CMP_EQ, whose), argument(2, SCMP_CMP_EQ, 0)});
    // A tree rather than a list: the filter runs on every call, and the host
    // makes many looking at plug-in memory.
    if (seccomp_attr_set(ctx, SCMP_FLTATR_CTL_OPTIMIZE, 2) != 0) ++bad;
    const int memory = bad ? -1 : memfd_create("filter", MFD_CLOEXEC);
    if (bad) made.failed = "seccomp: " + std::to_string(bad) + " rules could not be added";
    else if (memory < 0 || seccomp_export_bpf(ctx, memory) != 0 || lseek(memory, 0, SEEK_SET) != 0)
        made.failed = "seccomp: the filter could not be made";
    for (sock_filter f; made.failed.empty() && read(memory, &f, sizeof f) == sizeof f;) made.program.push_back(f);
    if (memory >= 0) close(memory);
    seccomp_release(ctx);
    // The stand-in is found where the pid is compared, and nowhere else.
    std::size_t stands = 0;
    for (const sock_filter& f : made.program) stands += f.k == kSelf;
    if (made.failed.empty() && (made.program.empty() || stands == 0))
        made.failed = "seccomp: the filter could not be made";
    return made;
}

const Filter& filter() {
    static const Filter made = make();
    return made;
}

std::string seccomp() {
    const Filter& made = filter();
    if (!made.failed.empty()) return made.failed;
    std::vector<sock_filter> program = made.program;
    for (sock_filter& f : program)
        if (f.k == kSelf && BPF_CLASS(f.code) == BPF_JMP) f.k = static_cast<std::uint32_t>(getpid());
    sock_fprog loaded{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &loaded, 0, 0) != 0)
        return std::string("seccomp: the filter could not be loaded: ") + std::strerror(errno);
    return {};
}

// Memory the child has mapped now, from /proc/self/statm (in pages).
std::uint64_t mappedNow() {
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::string limit(int resource, std::uint64_t value, const char* what) {
    rlimit r{};
    r.rlim_cur = r.rlim_max = value >= RLIM_INFINITY ? RLIM_INFINITY : static_cast<rlim_t>(value);
    if (setrlimit(resource, &r) == 0) return {};
    return std::string("cannot limit ") + what + ": " + std::strerror(errno);
}

}  // namespace

std::vector<std::string> missing() {
    std::vector<std::string> out;
    const long abi = landlockVersion();
    if (abi < 1)
        out.push_back("Landlock is not available: a plug-in may read and write files wherever the user may");
    else if (abi < 3)
        out.push_back(std::string("Landlock ")
                          .append(std::to_string(abi))
                          .append(" cannot refuse truncating: a plug-in may truncate files wherever the user may"));
    if (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 || seccomp_api_get() < 1)
        out.push_back("seccomp is not available: a plug-in may signal other processes, start processes and "
                      "open sockets");
    return out;
}

void prepare() {
    (void)filter();
    (void)systemRules();
}

std::vector<std::string> confine(std::uint64_t memory, double seconds, const std::string& folder,
                                 const std::vector<std::string>& reads) {
    std::vector<std::string> failed;
    auto note = [&](std::string why) {
        if (!why.empty()) failed.push_back(std::move(why));
    };
    // Address space beyond what is mapped now (see isolation::Limits), in 32 bits at most.
    note(limit(RLIMIT_AS, std::min<std::uint64_t>(mappedNow() + memory, 0xFFFFFFFFull), "address space"));
    // CPU time beside the wall clock: a child spinning in several threads
    // ends within the timeout too.
    note(limit(RLIMIT_CPU, static_cast<std::uint64_t>(seconds) + 1, "CPU time"));
    // A file written past this fails rather than ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    note(limit(RLIMIT_FSIZE, std::uint64_t{256} << 20, "file size"));
    note(limit(RLIMIT_CORE, 0, "core files"));
    // RLIMIT_NPROC counts every process of the user, whatever group, and
    // does not bind root: new processes are refused by seccomp instead.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) note("cannot set no_new_privs");
    const bool landlockHere = landlockVersion() >= 1;
    if (landlockHere) note(landlock(folder, reads));
    const bool seccompHere = prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0 && seccomp_api_get() >= 1;
    if (seccompHere) note(seccomp());
    return failed;
}

}  // namespace isolation::sandbox
