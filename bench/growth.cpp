// How the inspector's time and memory grow with a library's classes and
// members: the growth fixture (tests/fixtures/growth.c) registers as many as
// its environment says, and each form of the inspection runs on it as a user
// runs it. Time is wall-clock; memory the largest resident size of the
// inspector or any of its children. Prints two Markdown sections, each under
// its "###" heading: the forms of inspection by shape, then --diff against
// the library's own interface file.
//
//   growth INSPECTOR GROWTH_LIBRARY
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// `out`: where the inspector's output goes.
Run inspect(const std::string& inspector, const std::vector<std::string>& options, const std::string& library,
            const char* out = "/dev/null") {
    std::vector<std::string> args = {inspector};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(library);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, inspector.c_str(), &quiet, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // The inspector's own use with its children's, which it waited for.
        wait4(pid, &status, 0, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakKiB = usage.ru_maxrss;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&quiet);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: growth INSPECTOR GROWTH_LIBRARY\n");
        return 2;
    }
    const std::vector<std::pair<const char*, std::vector<std::string>>> forms = {
        {"listing", {}}, {"--json", {"--json"}}, {"--check", {"--check"}}, {"--reference", {"--reference"}}};
    // Members in one class, classes side by side, and classes each a
    // subclass of the one before.
    struct Shape {
        const char *classes, *members, *chain;
    };
    std::vector<Shape> shapes;
    for (const char* n : {"1", "100", "10000"}) shapes.push_back({"1", n, "0"});
    for (const char* n : {"100", "10000"}) shapes.push_back({n, "1", "0"});
    shapes.push_back({"10000", "1", "1"});
    std::printf("### The inspector by classes and members (one core, 32-bit Linux)\n\n"
                "| Classes | Members each | Form | Seconds | Peak MiB | Status |\n|---|---|---|---|---|---|\n");
    for (const Shape& shape : shapes) {
        setenv("GROWTH_CLASSES", shape.classes, 1);
        setenv("GROWTH_MEMBERS", shape.members, 1);
        setenv("GROWTH_CHAIN", shape.chain, 1);
        for (const auto& [form, options] : forms) {
            Run r = inspect(argv[1], options, argv[2]);
            std::printf("| %s%s | %s | %s | %.2f | %.1f | %d |\n", shape.classes,
                        *shape.chain == '1' ? ", chained" : "", shape.members, form, r.seconds, r.peakKiB / 1024.0,
                        r.status);
        }
    }
    // --diff of the library against its own interface file (written by
    // --interface), beside the listing of the same library as the baseline:
    // what comparing adds to inspecting, by members.
    std::printf("\n### --diff of a library against its own interface file (one core, 32-bit Linux)\n\n"
                "| Classes | Members each | Listing seconds | --diff seconds | Peak MiB | Status |\n"
                "|---|---|---|---|---|---|\n");
    char folder[] = "/tmp/growth-diff-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string interface = std::string(folder) + "/Grown.interface";
    // What comparing adds to inspecting, at the fewest and the most members.
    double added[2] = {};
    const int members[] = {1, 10, 100};
    for (int m : members) {
        setenv("GROWTH_CLASSES", "1000", 1);
        setenv("GROWTH_MEMBERS", std::to_string(m).c_str(), 1);
        setenv("GROWTH_CHAIN", "0", 1);
        if (inspect(argv[1], {"--interface"}, argv[2], interface.c_str()).status != 0) return 1;
        Run listing = inspect(argv[1], {}, argv[2]);
        Run r = inspect(argv[1], {"--diff", argv[2]}, interface);
        std::printf("| 1000 | %d | %.2f | %.2f | %.1f | %d |\n", m, listing.seconds, r.seconds, r.peakKiB / 1024.0,
                    r.status);
        if (m == members[0]) added[0] = r.seconds - listing.seconds;
        if (m == members[2]) added[1] = r.seconds - listing.seconds;
    }
    std::printf("\nComparing adds %.1f µs per member to inspecting.\n",
                (added[1] - added[0]) / (1000.0 * (members[2] - members[0])) * 1e6);
    unlink(interface.c_str());
    rmdir(folder);
    return 0;
}
