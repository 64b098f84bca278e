// The child's box on Linux, from the kernel's own mechanisms.
//
// The order matters. Limits come first, as they need nothing. Landlock
// next: its rules are made from a descriptor on the private folder, opened
// before anything is refused. The seccomp filter last, as it refuses
// setrlimit and the like that the steps before it use. Nothing here refuses
// reading or mapping files, so the loader maps the library and what it
// needs after the filter is in place, and no library is loaded before it.
// Refused calls fail with EPERM (ENOSYS for clone3, so that the C library
// falls back to clone for threads) rather than killing the child, so that
// a plug-in that tries is reported as whatever it then does.
#include "sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace isolation::sandbox {
namespace {

// Landlock's calls, which the C library does not wrap.
long landlockVersion() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// The rights that change the file system: all Landlock of this ABI knows,
// but reading and executing, which the loader needs everywhere.
std::uint64_t writeRights(long abi) {
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                           LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                           LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                           LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2) rights |= 1ull << 13;  // REFER: linking or renaming across folders
    if (abi >= 3) rights |= 1ull << 14;  // TRUNCATE
    return rights;
}

std::string landlock(const std::string& folder) {
    const long abi = landlockVersion();
    if (abi < 1) return "Landlock is not available";
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = writeRights(abi);
    int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0) return std::string("Landlock: cannot make a ruleset: ") + std::strerror(errno);
    std::string failed;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = attr.handled_access_fs;
    beneath.parent_fd = open(folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
    if (beneath.parent_fd < 0) failed = "Landlock: cannot open the private folder";
    else if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
        failed = std::string("Landlock: cannot add the private folder: ") + std::strerror(errno);
    else if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        failed = std::string("Landlock: cannot restrict: ") + std::strerror(errno);
    if (beneath.parent_fd >= 0) close(beneath.parent_fd);
    close(ruleset);
    return failed;
}

std::string seccomp() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return "seccomp: cannot make a filter";
    const auto self = static_cast<scmp_datum_t>(getpid());
    const std::uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
    int bad = 0;
    auto rule = [&](std::uint32_t action, int call, unsigned count = 0, scmp_arg_cmp arg = {}) {
        if (call < 0) return;  // not a call of this architecture
        if ((count ? seccomp_rule_add(ctx, action, call, 1, arg) : seccomp_rule_add(ctx, action, call, 0)) != 0)
            ++bad;
    };
    // libseccomp's SCMP_A0 and kin are C compound literals, which C++ lacks.
    auto argument = [](unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
        return scmp_arg_cmp{index, op, a, b};
    };
    // Signals only to itself: the parent and any other process are out of reach.
    for (int call : {SCMP_SYS(kill), SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
                     SCMP_SYS(rt_tgsigqueueinfo)})
        rule(refuse, call, 1, argument(0, SCMP_CMP_NE, self));
    // Threads, but no new processes, and none can leave the group.
    rule(refuse, SCMP_SYS(clone), 1, argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(ptrace),
                     SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd),
                     SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(socket), SCMP_SYS(socketpair),
                     SCMP_SYS(setrlimit), SCMP_SYS(unshare), SCMP_SYS(setns), SCMP_SYS(mount),
                     SCMP_SYS(umount2), SCMP_SYS(chroot), SCMP_SYS(pivot_root), SCMP_SYS(reboot),
                     SCMP_SYS(kexec_load), SCMP_SYS(init_module), SCMP_SYS(finit_module),
                     SCMP_SYS(delete_module), SCMP_SYS(swapon), SCMP_SYS(swapoff), SCMP_SYS(keyctl),
                     SCMP_SYS(add_key), SCMP_SYS(bpf), SCMP_SYS(perf_event_open), SCMP_SYS(userfaultfd)})
        rule(refuse, call);
    // Limits may be read, not changed.
    rule(refuse, SCMP_SYS(prlimit64), 1, argument(2, SCMP_CMP_NE, 0));
    std::string failed;
    if (bad) failed = "seccomp: " + std::to_string(bad) + " rules could not be added";
    else if (seccomp_load(ctx) != 0) failed = "seccomp: the filter could not be loaded";
    seccomp_release(ctx);
    return failed;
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
    if (landlockVersion() < 1)
        out.push_back("Landlock is not available: a plug-in may write files wherever the user may");
    if (prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0 || seccomp_api_get() < 1)
        out.push_back("seccomp is not available: a plug-in may signal other processes, start processes and "
                      "open sockets");
    return out;
}

std::vector<std::string> confine(const Limits& limits, const std::string& folder) {
    std::vector<std::string> failed;
    auto note = [&](std::string why) {
        if (!why.empty()) failed.push_back(std::move(why));
    };
    // Address space beyond what is mapped now (see Limits), in 32 bits at most.
    note(limit(RLIMIT_AS, std::min<std::uint64_t>(mappedNow() + limits.memory, 0xFFFFFFFFull), "address space"));
    // CPU time beside the wall clock: a child spinning in several threads
    // ends within the timeout too.
    note(limit(RLIMIT_CPU, static_cast<std::uint64_t>(limits.timeout) + 1, "CPU time"));
    // A file written past this fails rather than ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    note(limit(RLIMIT_FSIZE, std::uint64_t{256} << 20, "file size"));
    note(limit(RLIMIT_CORE, 0, "core files"));
    // RLIMIT_NPROC counts every process of the user, whatever group, and
    // does not bind root: new processes are refused by seccomp instead.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) note("cannot set no_new_privs");
    const bool landlockHere = landlockVersion() >= 1;
    if (landlockHere) note(landlock(folder));
    const bool seccompHere = prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0 && seccomp_api_get() >= 1;
    if (seccompHere) note(seccomp());
    return failed;
}

}  // namespace isolation::sandbox
