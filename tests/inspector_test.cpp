// The inspector as a user runs it: against libraries that crash, loop, hand
// over wild pointers or old layouts, files that are no libraries, and
// command lines that are wrong. Whatever it is given, it answers with a
// report and a status, and leaves nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "checked_in.h"
#include "deliverables.h"
#include "golden_hosts.h"
#include "plugin_path.h"
#include "readable.h"
#include "wire.h"
#include "simhost.h"
#if !defined(_WIN32)
#include "sandbox.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif
#endif

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Inspector : public ::testing::Test {
protected:
    // A temporary folder of the test's own, so that what the inspector leaves
    // there shows.
    void SetUp() override {
        static const fs::path base = fs::temp_directory_path();  // before the tests change it
#if defined(_WIN32)
        const auto process = GetCurrentProcessId();
#else
        const auto process = getpid();
#endif
        static int serial = 0;  // a folder per test, and per run: the process id
        scratch_ = base / ("inspector-test-" + std::to_string(process) + "-" + std::to_string(++serial));
        fs::create_directories(scratch_ / "tmp");
        for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
#if defined(_WIN32)
            _putenv_s(name, (scratch_ / "tmp").string().c_str());
#else
            setenv(name, (scratch_ / "tmp").c_str(), 1);
#endif
        }
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(scratch_ / "tmp")) << "left behind in " << (scratch_ / "tmp");
        fs::remove_all(scratch_);
    }

    static std::string library(const char* name) { return pluginBesideProgram(name); }
    // Any deliverable, where a test needs a library that loads and lists.
    static std::string deliverable() { return library(kDeliverables[0]); }

    fs::path file(const char* name, const std::string& bytes) {
        std::ofstream(scratch_ / name, std::ios::binary) << bytes;
        return scratch_ / name;
    }

    static std::string program() {
        return fs::path(pluginBesideProgram("inspector"))
            .replace_extension(
#if defined(_WIN32)
                ".exe"
#else
                ""
#endif
                )
            .string();
    }

    Outcome inspector(const std::string& arguments) {
        const std::string program = Inspector::program();
        // A file of each run's own: runs may go side by side.
        const fs::path err = scratch_ / ("stderr-" + std::to_string(++runs_));
        std::string command = "\"" + program + "\" " + arguments + " 2>\"" + err.string() + "\"";
#if defined(_WIN32)
        command = "\"" + command + "\"";  // cmd /c takes the outer quotes off
        FILE* pipe = _popen(command.c_str(), "rb");
#else
        FILE* pipe = popen(command.c_str(), "r");
#endif
        Outcome run;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
#if defined(_WIN32)
        run.status = _pclose(pipe);
#else
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
        run.err = slurp(err);
        keepJson(arguments, run);
        return run;
    }

    // Each JSON a test gets is left for the json_schema test to validate
    // (ctest empties the folder first: the program runs in parts side by side).
    static void keepJson(const std::string& arguments, const Outcome& run) {
        if (arguments.find("--json") == std::string::npos || run.status == 2) return;
        static int serial = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::create_directories(JSON_OUTPUTS);
        std::ofstream(fs::path(JSON_OUTPUTS) / (std::string(test->name()) + "-" + std::to_string(++serial) + ".json"),
                      std::ios::binary)
            << run.out;
    }

    fs::path scratch_;
    std::atomic<int> runs_ = 0;
};

std::string q(const std::string& path) { return "\"" + path + "\""; }

// The path as a Unix shell gives it, with a leading "/" (under Wine, Z: is the Unix root).
std::string slashed(std::string path) {
#if defined(_WIN32)
    if (path.rfind("Z:", 0) == 0) path.erase(0, 2);
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
#else
    return fs::absolute(path).string();
#endif
}

// Every line on stderr is the inspector's own.
void expectOwnMessages(const Outcome& run) {
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("inspector: ", 0), 0u) << line;
}

TEST_F(Inspector, ReportsFaultsInPluginCodeWithPhaseAndPlace) {
    struct Case {
        const char* fixture;
        const char* options;
        int status;
        std::vector<std::string> err;  // each found in stderr
        std::vector<std::string> out;  // each found in stdout
    } cases[] = {
        {"crashing_start", "", 3, {": crashed in REALPluginMain: ", " 0x00000000 at crashing_start"}, {}},
        {"crashing_start", "--check", 3, {": crashed in REALPluginMain: "}, {}},
        {"looping_resolver", "--json", 3, {": stopped in REALPluginMain: more than 10000 lookups"}, {}},
        {"wild_pointers", "--check", 1, {},
         {"Wild: method 1 declaration: not readable", "Wild: constant: not readable with count 3",
          "class 2: name: not readable", "global 1: record: not readable", "global 2: declaration: not readable",
          "lookup 1: name: not readable", "lookup 2: name: no end within 256 bytes (and 4999 more lookups)"}},
        {"copious_texts", "", 3, {": stopped in REALPluginMain: more than 16777216 bytes of texts and records"}, {}},
        // Members of a class declaring more instance data than a host gives are not called.
        {"huge_instance", "--check", 1, {},
         {"Wrapping: instance data of 4294967288 bytes, more than a host gives (16777216)",
          "Huge: instance data of 2147483632 bytes"}},
        {"huge_instance", "--reference", 0, {},
         {"`writes as integer` | not called: instance data of 4294967288 bytes",
          "`sound as integer` | not called: instance data of 2147483632 bytes"}},
        {"four_word_list", "--check", 1, {}, {"Unconverted: ", "three-word"}},
        // No returned value is taken for a register left unset; standard
        // properties outside the data or over each other are violations.
        {"fill_and_layout", "--check", 1, {},
         {"Filled: property 2 \"Over\": standard property Over (offset 2, 4 bytes) overlaps Handle (offset 0, 4 bytes)",
          "Filled: property 3 \"Past\": standard property Past (offset 100, 8 bytes) lies beyond the instance data "
          "(8 bytes)",
          "2 violations"}},
        // Results in edx:eax are results the reference shows.
        {"Everything", "--reference", 0, {}, {"`Total As Int64`", "`Serial As UInt64`", "As Currency`"}},
        {"spellings", "--check --house-style", 0, {}, {"no violations", "note: Spelled: method 1 \"Draw(x As Integer)\""}},
        // A member that crashes is reported and shown as crashed; the others
        // are called, with a real object and arguments of their types.
        // --check calls every member as the host does; one that crashes is a
        // finding of its own, and the others are still called.
        {"members", "--check", 1, {},
         {"Member: method 2 \"broken as integer\": crashed: ", "Member: method 4 \"alsoBroken as integer\": crashed: ",
          "violations (host: "}},
        {"members", "--reference", 3, {": crashed in method Member.broken as integer: "},
         {"`broken as integer`", "crashed: ", "`sound as integer`", "`compare(other as Member) as integer`"}},
        // A plug-in that ends the process is no success, whatever its status.
        {"exiting_start", "", 3, {": ended the process (status 0) in REALPluginMain"}, {}},
        {"exiting_72", "", 3, {": ended the process (status 72) in REALPluginMain"}, {}},
        {"exiting_member", "--reference", 3, {": ended the process (status 1) in method Leaving.leave as integer"},
         {"| `leave as integer` | ended the process (status 1) |", "`sound as integer`"}},
        // The unload comes after the result: memory kept is no fault, a crash
        // is one of its own.
        {"leaking_start", "", 0, {}, {"library: leaking_start"}},
        {"crashing_unload", "", 3, {": crashed in unloading: ", " 0x00000000 at crashing_unload"},
         {"library: crashing_unload"}},
        // The host's copy keeps the file's name: a library finds itself by it.
        {"finding_itself", "", 0, {"printed: by name: found; its file: finding_itself."}, {}},
        // Its result pipe closed, a child is still bound by the deadline.
        {"closing_start", "--timeout 0.5", 3, {": timed out after 0.5 s in REALPluginMain"}, {}},
    };
    for (const Case& c : cases) {
        const std::string path = library(c.fixture);
        Outcome run = inspector(std::string(c.options) + " " + q(path));
        EXPECT_EQ(run.status, c.status) << c.fixture << " " << c.options << "\n" << run.err << run.out;
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find("inspector: " + path + ": "), std::string::npos) << run.err;
        }
        for (const std::string& text : c.err)
            EXPECT_NE(run.err.find(text), std::string::npos) << c.fixture << ": " << text << "\n" << run.err;
        for (const std::string& text : c.out)
            EXPECT_NE(run.out.find(text), std::string::npos) << c.fixture << ": " << text << "\n" << run.out;
        expectOwnMessages(run);
    }
}

// Notes on this project's own spelling are asked for; anyone's library
// written in REALbasic's spelling gets none.
TEST_F(Inspector, NotesHouseStyleOnlyWhenAsked) {
    Outcome run = inspector("--check " + q(library("spellings")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("note:"), std::string::npos) << run.out;
}

TEST_F(Inspector, KeepsWhatAPluginPrintsOutOfTheOutput) {
    Outcome run = inspector("--json --no-log " + q(library("printing_start")));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\n  \"format\": 1,", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("printed"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("printed by the plug-in"), std::string::npos) << run.err;
}

// One object whatever the count: an entry per library given, in order, the
// one that could not be inspected with the reason stderr gave, and `needs`
// for every entry (the schema test checks the rest of the shape).
TEST_F(Inspector, GivesJsonOfOneShape) {
    const std::string crashing = q(library("crashing_start"));
    struct Case {
        std::string arguments;
        int status;
        std::vector<const char*> statuses;
    } cases[] = {
        {q(deliverable()), 0, {"inspected"}},
        {q(library(kDeliverables[0])) + " " + q(library(kDeliverables[1])), 0, {"inspected", "inspected"}},
        {crashing + " " + q(deliverable()), 3, {"not inspected", "inspected"}},
        {crashing, 3, {"not inspected"}},
    };
    for (const Case& c : cases) {
        Outcome run = inspector("--json --no-log " + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        auto json = nlohmann::ordered_json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << run.out;
        EXPECT_EQ(json.value("format", 0), 1);
        EXPECT_EQ(json.value("inspector", ""), PROJECT_VERSION);
        ASSERT_TRUE(json["libraries"].is_array()) << run.out;
        ASSERT_EQ(json["libraries"].size(), c.statuses.size()) << run.out;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            const auto& entry = json["libraries"][i];
            EXPECT_EQ(entry.value("status", ""), c.statuses[i]) << run.out;
            EXPECT_TRUE(entry["needs"].is_object()) << run.out;
            if (entry["status"] == "inspected") {
                EXPECT_TRUE(entry["host"]["version"].is_string()) << run.out;
                continue;
            }
            const std::string reason = entry.value("reason", "");
            EXPECT_NE(reason.find(": crashed in REALPluginMain: "), std::string::npos) << run.out;
            EXPECT_NE(run.err.find("inspector: " + reason + "\n"), std::string::npos) << run.err;
        }
    }
}

TEST_F(Inspector, GoesOnWithTheOtherLibrariesAfterOneFails) {
    Outcome run = inspector("--check " + q(library("crashing_start")) + " " + q(deliverable()));
    EXPECT_EQ(run.status, 3);
    // Its summary, with the counts the simulated host receives.
    std::string error;
    auto loaded = simhost::Library::load(deliverable(), error);
    ASSERT_TRUE(loaded) << error;
    simhost::Host host;
    host.start(*loaded);
    auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    const std::string summary = std::string(kDeliverables[0]) + ": " +
                                count(host.classes().size(), "class", "classes") + ", " +
                                count(host.globals().size(), "global method", "global methods") +
                                ", no violations (host: ";
    EXPECT_NE(run.out.find(summary), std::string::npos) << summary << "\n" << run.out;
}

TEST_F(Inspector, TimesOutAPluginThatNeverReturns) {
    // Long enough for a child to start under Wine on a loaded machine.
    Outcome run = inspector("--timeout 2 " + q(library("spinning_start")) + " " + q(deliverable()));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "inspector: " + library("spinning_start") + ": timed out after 2 s in REALPluginMain\n");
    EXPECT_NE(run.out.find(std::string("library: ") + kDeliverables[0] + "\n"), std::string::npos);
}

TEST_F(Inspector, LooksAtAFileBeforeTheLoaderDoes) {
    const std::string whole = slurp(deliverable());
    std::string otherArchitecture = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0');  // 64-bit
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {scratch_.string(), "a directory, not a library"},
        {(scratch_ / "missing.so").string(), "no such file"},
        {file("empty.so", "").string(), "an empty file"},
        {file("truncated.so", whole.substr(0, 700)).string(), "truncated (700 bytes)"},
        {file("text.so", "not a library at all\n").string(), "not a library (neither ELF nor PE)"},
        {file("wide.so", otherArchitecture).string(), "built for another architecture (64-bit ELF)"},
    };
    for (const Case& c : cases) {
        Outcome run = inspector(q(c.path));
        EXPECT_EQ(run.status, 3) << c.path;
        EXPECT_EQ(run.err, "inspector: " + c.path + ": " + c.says + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(Inspector, FollowsCommandLineConventions) {
    struct Case {
        std::string arguments;
        int status;
        std::string out;  // found in stdout
        const char* err;  // found in stderr
    } cases[] = {
        {"--help", 0, "--host-version", ""},
        {"--version", 0, "inspector ", ""},
        {"", 2, "", "inspector: no library given"},
        {"--bogus " + q(deliverable()), 2, "", "--help"},
        {"--host-version x " + q(deliverable()), 2, "", "inspector: "},
        {"--json --check " + q(deliverable()), 0, "\"check\": {", ""},
        {"--json --reference " + q(deliverable()), 2, "", "contradict each other"},
        {"--interface --check " + q(deliverable()), 2, "", "contradict each other"},
        {"--interface " + q(deliverable()), 0, std::string("library ") + kDeliverables[0] + "\n\nclass ", ""},
        {"--timeout 0 " + q(deliverable()), 2, "", "inspector: "},
        {"--timeout 1e300 " + q(deliverable()), 2, "", "inspector: --timeout: "},
        {"--timeout inf " + q(deliverable()), 2, "", "inspector: --timeout: "},
        // An absolute path is a path, also where options may start with "/".
        {q(fs::absolute(deliverable()).string()), 0, std::string("library: ") + kDeliverables[0] + "\n", ""},
        {q(slashed(deliverable())), 0, std::string("library: ") + kDeliverables[0] + "\n", ""},
        {"--json --host-version nan " + q(deliverable()), 0, "\"version\": \"nan\"", ""},
        {"--host-version 2006.0399999999 " + q(deliverable()), 0, "version 2006.0399999999, all", ""},
        // This kernel, like Windows, has every protection the sandbox uses.
        {"--require-sandbox --memory 67108864 " + q(deliverable()), 0, std::string("library: ") + kDeliverables[0], ""},
        {"--memory 4096 " + q(deliverable()), 2, "", "inspector: --memory: "},
    };
    for (const Case& c : cases) {
        Outcome run = inspector(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments << "\n" << run.err;
        expectOwnMessages(run);
    }
}

// Which deliverable needs which is a fact of theirs, pinned in
// tests/golden/needs.txt; the JSON says the same as the text.
TEST_F(Inspector, SaysWhichLibraryNeedsWhich) {
    std::string all;
    for (const char* name : kDeliverables) all += q(library(name)) + " ";
    Outcome run = inspector("--no-log " + all);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string needs;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("needs: ")) needs += line + "\n";
    expectAsCheckedIn("tests/golden/needs.txt", needs);
    const std::string golden = checkedIn("tests/golden/needs.txt");

    Outcome json = inspector("--json --no-log " + all);
    EXPECT_EQ(json.status, 0) << json.err;
    auto given = nlohmann::ordered_json::parse(json.out, nullptr, false);
    ASSERT_TRUE(given.is_object()) << json.out;
    std::string fromJson;
    for (const auto& listing : given.at("libraries")) {
        std::string given, host;
        for (const auto& [cls, by] : listing.at("needs").items()) {
            if (by.is_null()) host += (host.empty() ? "" : ", ") + cls;
            else given += (given.empty() ? "" : ", ") + cls + " (" + by.get<std::string>() + ")";
        }
        fromJson += "needs: " + listing.at("library").get<std::string>() + ": " +
                    (given.empty() ? "nothing from the other libraries" : given) +
                    (host.empty() ? "" : "; left to the host: " + host) + "\n";
    }
    EXPECT_EQ(fromJson, golden);
}

// A Plugins folder that lacks one of our libraries: --check names each
// class a library given uses and none given provides, with the library
// that does, in every combination of two or more of the four (which needs
// which from tests/golden/needs.txt).
TEST_F(Inspector, ChecksForTheLibrariesAFolderLacks) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> needs;  // class, provider
    std::istringstream golden(checkedIn("tests/golden/needs.txt"));
    for (std::string line; std::getline(golden, line);) {
        const std::string name = line.substr(7, line.find(':', 7) - 7);
        const std::string given = line.substr(line.find(": ", 7) + 2, line.find(';') - line.find(": ", 7) - 2);
        if (given.starts_with("nothing")) continue;
        std::istringstream entries(given);  // "CLASS (LIBRARY), ..."
        for (std::string cls, by; entries >> cls >> by;) needs[name].emplace_back(cls, by.substr(1, by.find(')') - 1));
    }
    ASSERT_FALSE(needs.empty());
    const std::size_t count = std::size(kDeliverables);
    for (unsigned subset = 0; subset < (1u << count); ++subset) {
        if (std::popcount(subset) < 2) continue;
        std::string arguments, expected;
        std::set<std::string> present;
        for (std::size_t i = 0; i < count; ++i)
            if (subset & (1u << i)) present.insert(kDeliverables[i]), arguments += " " + q(library(kDeliverables[i]));
        for (const std::string& name : present)
            for (const auto& [cls, by] : needs[name])
                if (!present.count(by))
                    expected += name + ": " + cls +
                                ": used in its declarations, but neither the host nor any library given provides it; " +
                                fs::path(library(by.c_str())).filename().string() + " does\n";
        Outcome run = inspector("--check" + arguments);
        EXPECT_EQ(run.status, expected.empty() ? 0 : 1) << arguments << "\n" << run.err;
        std::string found;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(": used in its declarations") != std::string::npos) found += line + "\n";
        EXPECT_EQ(found, expected) << arguments;
    }
}

// Bytes a terminal acts on, but the newlines between lines.
bool rawControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\n') || u == 0x7f;
    });
}

#if defined(_WIN32)
// Wine names itself through an export of its ntdll.
bool underWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }
#endif

// Processes a hostile fixture starts, by the names it gives them.
std::vector<std::string> leftRunning() {
    std::vector<std::string> found;
#if defined(_WIN32)
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(all, &e); more; more = Process32Next(all, &e))
        if (_stricmp(e.szExeFile, "ping.exe") == 0) found.push_back(e.szExeFile);
    CloseHandle(all);
#else
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string comm = slurp(entry.path() / "comm"), cmdline = slurp(entry.path() / "cmdline");
        if (comm == "hostile-fork\n" || cmdline == std::string("sleep\0" "61\0", 9)) found.push_back(comm);
    }
#endif
    return found;
}

void setVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// A plug-in that attacks the inspector running it: whatever it does, the
// inspector lives and answers with a status of its own, lists a good library
// given beside it in full and says nothing about that one, leaves nothing
// running or written outside its temporary folder, and the next inspection
// is as the first.
TEST_F(Inspector, KeepsAHostilePluginInItsBox) {
    const std::string good = deliverable();
    const Outcome alone = inspector("--no-log " + q(good));
    ASSERT_EQ(alone.status, 0) << alone.err;
    const fs::path outside = scratch_ / "outside.txt";
    setVariable("HOSTILE_TARGET", outside.string());
    setVariable("HOSTILE_SECRET", file("secret.txt", "the user's secret\n").string());
    struct Case {
        const char* attack;
        const char* wineAllows;  // what Wine does not prevent, where a test shows it
        std::vector<std::string> said = {};  // lines about it on stderr, after its path: what it got
        int timeout = 0;  // seconds, where not the default
    } cases[] = {
        {"signal", "a process may end its parent: Wine enforces no access rights between a user's processes"},
        // It then waits for ever: the timeout holds, also where the
        // inspector could be suspended (Wine), through the child's own watch.
#if defined(_WIN32)
        {"suspend", nullptr, {}, 1},
#else
        {"suspend", nullptr, {"printed: suspended: no"}, 1},
#endif
        {"fork", nullptr},
        {"forge", nullptr},
        // Its bound comes before the timeout.
        {"result", nullptr, {"stopped in REALPluginMain: more than 67108864 bytes of result"}, 10},
        {"memory", nullptr},
        {"write", "writing outside the temporary folder: Windows has no such bound for a process"},
        {"plant", "planting files in the shared temporary folder, which a later run avoids but cannot refuse"},
        {"names", nullptr},
#if !defined(_WIN32)
        // A file of the user's, and its folder's list.
        {"read", nullptr, {"printed: read: refused", "printed: listed: refused"}},
        // The same from a library whose run paths name "/" and folders above it.
        {"runpath", nullptr, {"printed: read: refused", "printed: listed: refused"}},
        // The terminal by name and through the standard descriptors
        // (LeavesTheTerminalAlone gives it one to find).
        {"terminal", nullptr, {"printed: opened /dev/tty: no", "printed: typed: 0, terminals opened: 0"}},
        // Each call of the filter's refused list, io_uring's among them.
        {"calls", nullptr, {"printed: refused: all"}},
#endif
    };
    for (const Case& c : cases) {
        const std::string hostile = library(("hostile_" + std::string(c.attack)).c_str());
        const auto began = std::chrono::steady_clock::now();
        const std::string options = c.timeout ? "--timeout " + std::to_string(c.timeout) : "";
        Outcome run = inspector(options + " --no-log " + q(hostile) + " " + q(good));
        // Not a measure: the timeout given holds, with room for the child's
        // end, its own watch's and Wine's start and end.
        if (c.timeout) {
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(c.timeout + 5)) << c.attack;
        }
        const std::string what = std::string(c.attack) + "\n" + run.err;
#if defined(_WIN32)
        if (c.wineAllows && underWine()) {
            RecordProperty(std::string("wine_allows_") + c.attack, c.wineAllows);
            std::error_code ec;
            fs::remove(outside, ec);
            for (const auto& e : fs::directory_iterator(scratch_ / "tmp", ec)) fs::remove_all(e.path(), ec);
            continue;
        }
#endif
        EXPECT_GE(run.status, 0) << what;
        EXPECT_LE(run.status, 3) << what;
        EXPECT_NE(run.out.find(alone.out), std::string::npos) << what << run.out;
        EXPECT_EQ(run.err.find(good + ":"), std::string::npos) << what;
        EXPECT_FALSE(rawControl(run.out) || rawControl(run.err)) << what;
        expectOwnMessages(run);
        EXPECT_FALSE(fs::exists(outside)) << what;
        EXPECT_THAT(leftRunning(), ::testing::IsEmpty()) << what;
        for (const std::string& line : c.said)
            EXPECT_NE(run.err.find("inspector: " + hostile + ": " + line + "\n"), std::string::npos) << what;
        Outcome next = inspector("--no-log " + q(good));
        EXPECT_EQ(next.out, alone.out) << what << next.err;
    }
}

#if !defined(_WIN32)
// The user's terminal, which a library types a command into (TIOCSTI) for
// the shell to run once the inspector exits: with a pseudo-terminal as the
// inspector's controlling terminal and its input, nothing waits in the
// terminal's input queue when the inspector has ended.
TEST_F(Inspector, LeavesTheTerminalAlone) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master) | unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string command = q(program()) + " --no-log " + q(library("hostile_terminal")) + " >" +
                                q((scratch_ / "out").string()) + " 2>" + q((scratch_ / "err").string());
    std::fflush(nullptr);
    const pid_t leader = fork();
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        // A session led by this process, as by a login shell, with the
        // terminal as its controlling terminal and input.
        setsid();
        const int tty = open(terminal.c_str(), O_RDWR);
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0 || dup2(tty, STDIN_FILENO) < 0) _exit(101);
        // Raw, so that the queue counts what waits before a newline too.
        termios mode{};
        tcgetattr(tty, &mode);
        cfmakeraw(&mode);
        tcsetattr(tty, TCSANOW, &mode);
        // What this process types waits in the queue: the test would see the plug-in's.
        int waiting = 0;
        const char typed = 'x';
        if (ioctl(tty, TIOCSTI, &typed) != 0 || ioctl(tty, FIONREAD, &waiting) != 0 || waiting != 1) _exit(102);
        tcflush(tty, TCIFLUSH);
        const int status = std::system(command.c_str());
        if (ioctl(tty, FIONREAD, &waiting) != 0) _exit(103);
        _exit(waiting ? std::min(waiting, 100) : WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 104);
    }
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, 0), leader);
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 102) GTEST_SKIP() << "this kernel refuses TIOCSTI to everyone";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1-100: bytes left in the input queue; 101: no terminal; 103: no count; "
                                         "104: the inspector failed\n"
                                      << slurp(scratch_ / "err");
    EXPECT_NE(slurp(scratch_ / "err").find(": printed: typed: 0,"), std::string::npos) << slurp(scratch_ / "err");
}
#endif

// Libraries are inspected side by side, and come out as one after another
// would: each one's lines on stdout and stderr whole and in the order given,
// whichever child ends first (the one that never returns ends last), also
// with more libraries than run at once.
TEST_F(Inspector, GivesEachLibraryInTurnWhicheverEndsFirst) {
    std::vector<std::string> paths;
    for (const char* fixture : {"waiting_start", "hostile_names", "printing_start", "members", "crashing_start",
                                "exiting_start", "crashing_unload"})
        paths.push_back(library(fixture));
    for (const char* name : kDeliverables) paths.insert(paths.begin() + 2, library(name));
    struct Runs {
        Outcome alone;  // the libraries one at a time, what they gave joined
        Outcome together;
    };
    // The three modes side by side, each one's runs in turn.
    auto runs = [&](const std::string& mode) {
        const std::string options = "--timeout 1 " + mode;
        Runs r;
        r.alone.status = 0;
        std::string all;
        for (const std::string& path : paths) {
            // Its superclass is no one's: with others, --check says so too.
            if (mode == "--check" && path == library("hostile_names")) continue;
            Outcome alone = inspector(options + " " + q(path));
            r.alone.out += alone.out;
            r.alone.err += alone.err;
            r.alone.status = std::max(r.alone.status, alone.status);
            all += " " + q(path);
        }
        r.together = inspector(options + all);
        return r;
    };
    std::vector<std::pair<std::string, std::future<Runs>>> modes;
    for (const std::string mode : {"--check", "--no-log", "--reference"})
        modes.emplace_back(mode, std::async(std::launch::async, runs, mode));
    for (auto& [mode, future] : modes) {
        const Runs r = future.get();
        EXPECT_EQ(r.together.status, r.alone.status) << mode;
        EXPECT_EQ(r.together.err, r.alone.err) << mode;
        // The listing ends with what each needs of the others; the reference is one document.
        if (mode == "--check") {
            EXPECT_EQ(r.together.out, r.alone.out);
        } else if (mode == "--no-log") {
            EXPECT_EQ(r.together.out.substr(0, r.alone.out.size()), r.alone.out);
        }
    }

    const Outcome one = inspector("--check " + q(deliverable()));
    std::string many, expected;
    for (unsigned i = 0; i < 3 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
        many += " " + q(deliverable());
        expected += one.out;
    }
    const Outcome run = inspector("--check" + many);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

// What the system refuses a plug-in, as it says itself: a process of its
// own, and memory past --memory.
TEST_F(Inspector, RefusesProcessesAndMemoryPastTheBound) {
    Outcome fork = inspector(q(library("hostile_fork")));
    Outcome memory = inspector("--memory 268435456 " + q(library("hostile_memory")));
    const bool spawned = fork.err.find("printed: spawned: yes") != std::string::npos;
    // A sanitizer build ends the child when its allocator is refused.
    int mib = 0;
    const std::size_t at = memory.err.find("printed: allocated: ");
    if (at != std::string::npos) mib = std::atoi(memory.err.c_str() + at + 20);
    EXPECT_TRUE(at != std::string::npos || memory.err.find("out of memory") != std::string::npos) << memory.err;
#if defined(_WIN32)
    // Wine keeps neither bound of a job object; the job still ends
    // whatever the child started (KeepsAHostilePluginInItsBox).
    if (underWine()) {
        RecordProperty("wine_allows_processes", spawned ? "yes" : "no");
        RecordProperty("wine_allows_memory_mib", mib);
        return;
    }
#endif
    EXPECT_NE(fork.err.find("printed: spawned: no"), std::string::npos) << fork.err;
    EXPECT_FALSE(spawned);
    EXPECT_LE(mib, 256) << memory.err;
}

// A plug-in that prints without end is stopped at its timeout, what it
// printed relayed up to the bound, and the library after it listed in full.
TEST_F(Inspector, StopsAPluginThatPrintsWithoutEnd) {
    const std::string good = deliverable(), flood = library("hostile_flood");
    const Outcome alone = inspector("--no-log " + q(good));
    Outcome run = inspector("--timeout 0.5 --no-log " + q(flood) + " " + q(good));
    EXPECT_EQ(run.status, 3) << run.err.substr(run.err.size() - std::min<std::size_t>(run.err.size(), 400));
    EXPECT_NE(run.out.find(alone.out), std::string::npos) << run.out;
    for (const std::string said : {": printed more, not shown", ": timed out after 0.5 s"})
        EXPECT_NE(run.err.find("inspector: " + flood + said), std::string::npos) << said;
    EXPECT_LT(run.err.size(), 2u << 20);
}

// Names carrying ESC, BEL, BS, CR, a newline, `|`, backticks, `<script>`
// and bytes that are not UTF-8: escaped in the listing, --check and stderr,
// valid JSON, and a reference whose tables stay tables.
TEST_F(Inspector, ShowsHostileNamesAsText) {
    const std::string path = library("hostile_names");
    for (const char* options : {"", "--check"}) {
        Outcome run = inspector(std::string(options) + " " + q(path));
        EXPECT_FALSE(rawControl(run.out) || rawControl(run.err)) << options << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("Esc\\x1b[31mBel\\x07Bs\\x08Cr\\x0dNl\\x0aBar|Tick"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("printed: printed Esc\\x1b"), std::string::npos) << run.err;
    }
    Outcome json = inspector("--json " + q(path));
    auto listing = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(listing.is_discarded()) << json.out;
    EXPECT_NE(listing["libraries"][0]["classes"][0]["name"].get<std::string>().find("<script>"), std::string::npos);

    Outcome reference = inspector("--reference " + q(path));
    EXPECT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(reference.out.find("<script>alert(1)</script>\n"), std::string::npos);
    // Another author's library: nothing of this project's own page about it.
    for (const char* ours : {"regenerate-golden", "Windows"})
        EXPECT_EQ(reference.out.find(ours), std::string::npos) << ours << "\n" << reference.out;
    // Each table row is one line, of as many cells as its table's header.
    std::istringstream lines(reference.out);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '|') continue;
        ++rows;
        EXPECT_EQ(line.back(), '|') << line;
    }
#if !defined(_WIN32)
    // As a Markdown renderer sees it: the same rows, and no HTML of the plug-in's.
    const fs::path page = file("reference.md", reference.out);
    FILE* pipe = popen(("cmark-gfm -e table " + q(page.string())).c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string html;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) html.append(chunk, n);
    ASSERT_EQ(pclose(pipe), 0) << "cmark-gfm is missing: scripts/setup.sh installs it";
    std::size_t htmlRows = 0;
    for (std::size_t at = 0; (at = html.find("<tr>", at)) != std::string::npos; ++at) ++htmlRows;
    EXPECT_EQ(htmlRows + 2, rows) << html;  // each of its two tables' separator lines is no row
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
#endif
}

// The reference goes on past a library that cannot be inspected, and shows
// what the host could not read rather than reading it.
TEST_F(Inspector, ReferenceKeepsGoingAndHidesNothing) {
    // A library that crashes, closes its descriptors, ends the process, or
    // crashes as it is unloaded: the other's reference is given all the same.
    for (const char* fixture : {"crashing_start", "closing_start", "exiting_start", "crashing_unload"}) {
        Outcome run = inspector("--timeout 0.5 --reference " + q(library(fixture)) + " " + q(deliverable()));
        EXPECT_EQ(run.status, 3) << fixture;
        EXPECT_NE(run.err.find("inspector: " + library(fixture) + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(std::string("\n## ") + kDeliverables[0] + "\n"), std::string::npos)
            << fixture << "\n" << run.out;
        expectOwnMessages(run);
    }

    Outcome wild = inspector("--reference " + q(library("wild_pointers")));
    EXPECT_EQ(wild.status, 0) << wild.err;
    for (const char* problem : {"- method 1 declaration: not readable", "- name: not readable",
                                "- global 2: declaration: not readable"})
        EXPECT_NE(wild.out.find(problem), std::string::npos) << problem << "\n" << wild.out;
}

// A message the parent reads from a child is believed only whole and of its
// shape; what does not hold together is refused, never followed.
TEST(Wire, RefusesWhatDoesNotHoldTogether) {
    using wire::json;
    simhost::Host host;
    const json sound = wire::toJson(simhost::recordingOf(host));
    EXPECT_NO_THROW(wire::recordingFrom(*wire::decode(wire::encode(sound)), {}));
    json registersNothing = sound;
    registersNothing["log"].push_back(
        {{"type", "call"}, {"entry", 1}, {"asked", nullptr}, {"answered", false}, {"argument", 7}, {"problem", ""}});
    json negative = sound;
    negative["released"].push_back(-1);
    json noEntry = registersNothing;
    noEntry["log"][0]["entry"] = 99;
    for (const json& bad : {registersNothing, negative, noEntry, json::object(), json(json::array())})
        EXPECT_THROW(wire::recordingFrom(bad, {}), wire::Malformed) << bad.dump();
    // Nesting a reader would descend without end, and bytes that are no value.
    EXPECT_FALSE(wire::decode(std::string(100000, '\x81')));
    EXPECT_FALSE(wire::decode("\xa1"));
    EXPECT_FALSE(wire::decode(""));
}

// Two pages, the second not readable: what a wild pointer meets at worst.
// The cases readable() gets wrong, each as "address size".
std::vector<std::string> misread() {
    const std::size_t page = 4096;
#if defined(_WIN32)
    auto* two = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!two || !VirtualProtect(two + page, page, PAGE_NOACCESS, &old)) return {"no pages to test with"};
#else
    auto* two = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (two == MAP_FAILED || mprotect(two + page, page, PROT_NONE) != 0) return {"no pages to test with"};
#endif
    char local[16] = {};
    struct Case {
        const void* address;
        std::size_t size;
        bool readable;
    } cases[] = {
        {local, sizeof local, true},
        {two, page, true},
        {two + page - 1, 1, true},
        {two + page - 1, 2, false},  // runs into the unreadable page
        {two + page, 1, false},
        {nullptr, 1, false},
        {nullptr, 0, true},  // nothing to read
        {reinterpret_cast<const void*>(0x1234), 4, false},
        {two, ~std::size_t{0}, false},  // wraps around the address space
    };
    std::vector<std::string> wrong;
    for (const Case& c : cases) {
        if (simhost::readable(c.address, c.size) == c.readable) continue;
        std::ostringstream out;
        out << c.address << " " << c.size;
        wrong.push_back(out.str());
    }
#if defined(_WIN32)
    VirtualFree(two, 0, MEM_RELEASE);
#else
    munmap(two, 2 * page);
#endif
    return wrong;
}

TEST(Readable, AsksTheSystemAboutEveryPageOfARange) { EXPECT_THAT(misread(), ::testing::IsEmpty()); }

#if !defined(_WIN32)
// A sandbox that refuses the kernel copy readable() asks for first: it must
// still tell readable memory from the rest.
TEST(Readable, AnswersAlikeWhereASandboxRefusesTheKernelCopy) {
    // Memcheck takes the pipe's probes of unreadable pages for errors.
    if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "under valgrind";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter refuse[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program)) _exit(2);
        char byte;
        iovec local{&byte, 1}, remote{&byte, 1};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != -1 || errno != EPERM) _exit(3);
        _exit(misread().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: misread, 2: no sandbox, 3: the sandbox lets the copy through";
}

// The documentation lists the calls the filter allows, as the filter has them.
TEST(Sandbox, IsDocumentedAsItIs) {
    const std::string page = checkedIn("docs/SANDBOX.md");
    const std::size_t from = page.find("<!-- calls -->"), to = page.find("<!-- /calls -->");
    ASSERT_LT(from, to);
    std::vector<std::string> documented, allowed;
    for (std::size_t at = page.find('`', from); at < to; at = page.find('`', at + 1)) {
        const std::size_t end = page.find('`', at + 1);
        documented.push_back(page.substr(at + 1, end - at - 1));
        at = end;
    }
    for (const char* call : isolation::sandbox::allowedCalls()) allowed.emplace_back(call);
    std::sort(documented.begin(), documented.end());
    std::sort(allowed.begin(), allowed.end());
    EXPECT_EQ(documented, allowed);
}
#endif

// --diff over docs/DIFF.md's classes of change: each row's pair of interface
// files (tests/diff/PAIR/) gives the row's class as the exit status bits,
// exactly the row's line and summary, and the same change in JSON.
TEST_F(Inspector, DiffGivesEachDocumentedClassOfChange) {
    const std::string doc = checkedIn("docs/DIFF.md");
    const std::size_t from = doc.find("<!-- classes of change"), to = doc.find("<!-- end of the classes of change");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // A cell's text: `\|` is a `|` of the text, a code span's backticks go.
    auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        std::string cell;
        for (std::size_t i = 1; i < row.size(); ++i) {
            if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') cell += row[++i];
            else if (row[i] != '|') cell += row[i];
            else {
                cell.erase(0, std::min(cell.find_first_not_of(' '), cell.size()));
                cell.erase(cell.find_last_not_of(' ') + 1);
                if (cell.size() > 1 && cell.front() == '`' && cell.back() == '`')
                    cell = cell.substr(1, cell.size() - 2);
                out.push_back(cell);
                cell.clear();
            }
        }
        return out;
    };
    auto hasLine = [](const std::string& text, const std::string& line) {
        std::istringstream lines(text);
        for (std::string l; std::getline(lines, l);)
            if (l.substr(std::min(l.find_first_not_of(' '), l.size())) == line) return true;
        return false;
    };
    std::istringstream rows(doc.substr(from, to - from));
    std::set<std::string> classes;
    int count = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.rfind("| `", 0) != 0) continue;
        const auto c = cells(row);
        ASSERT_EQ(c.size(), 8u) << row;
        const std::string &pair = c[0], &effect = c[2], &host = c[3], &before = c[4], &after = c[5], &line = c[6];
        const std::string folder = std::string(SOURCE_ROOT) + "/tests/diff/" + pair + "/";
        EXPECT_TRUE(before == "(none)" || hasLine(checkedIn("tests/diff/" + pair + "/old.interface"), before)) << pair;
        EXPECT_TRUE(after == "(none)" || hasLine(checkedIn("tests/diff/" + pair + "/new.interface"), after)) << pair;
        const std::string arguments = "--diff --host-version " + host + " " + q(folder + "old.interface") + " " +
                                      q(folder + "new.interface");
        const int status = effect == "incompatible" ? 12 : effect == "compatible" ? 4 : 0;
        ASSERT_TRUE(status || effect == "no effect") << pair << ": " << effect;
        const std::string summary = std::string(status == 12 ? "1" : "0") + " incompatible, " +
                                    (status == 4 ? "1" : "0") + " compatible\n";
        Outcome text = inspector(arguments);
        EXPECT_EQ(text.status, status) << pair << "\n" << text.err;
        EXPECT_EQ(text.out, (status ? line + "\n" : "") + summary) << pair;
        EXPECT_EQ(text.err, "") << pair;
        Outcome json = inspector("--json " + arguments);
        EXPECT_EQ(json.status, status) << pair;
        const auto diff = nlohmann::json::parse(json.out).at("diff");
        ASSERT_EQ(diff.at("changes").size(), status ? 1u : 0u) << pair;
        if (status) {
            const auto& change = diff["changes"][0];
            auto side = [](const nlohmann::json& t) {
                return t.is_null() ? std::string("(none)") : t.get<std::string>();
            };
            const std::string owner = change["class"].is_null() ? "global " : change["class"].get<std::string>();
            const std::string member = change["member"].is_null() ? "" : change["member"].get<std::string>();
            EXPECT_EQ(owner + (member.empty() || change["class"].is_null() ? "" : ".") + member + ": " +
                          change["effect"].get<std::string>() + ": " + change["change"].get<std::string>() + ": " +
                          side(change["old"]) + " -> " + side(change["new"]),
                      line)
                << pair;
        }
        classes.insert(effect);
        ++count;
    }
    EXPECT_EQ(classes, (std::set<std::string>{"incompatible", "compatible", "no effect"}));
    EXPECT_GT(count, 0);
}

// The interface file a deliverable's mirror is built from is the
// deliverable's own: no change at any golden host, and none between two
// builds (the mirror, the tracing twin); one member taken out of the file
// is that member alone, incompatible.
TEST_F(Inspector, DiffFindsEachDeliverableAsItsInterfaceFileSays) {
    for (const char* name : kDeliverables) {
        const std::string interfaceFile = std::string(MIRROR_INTERFACES) + "/" + name + ".interface";
        for (const GoldenHost& host : kGoldenHosts) {
            const std::string profile = std::string("--host-version ") + host.name + " ";
            Outcome run = inspector("--diff " + profile + q(library(name)) + " " + q(interfaceFile));
            EXPECT_EQ(run.status, 0) << name << " at " << host.name << "\n" << run.out << run.err;
            EXPECT_EQ(run.out, "0 incompatible, 0 compatible\n");
            if (std::string_view(host.name) == "5.9") continue;  // builds at 2020 and 5.8
            const std::string mirror = library((std::string("mirror/") + name).c_str());
            const std::string twin = (fs::path(TRACING_DIR) / fs::path(library(name)).filename()).string();
            for (const std::string& other : {mirror, twin}) {
                run = inspector("--diff " + profile + q(library(name)) + " " + q(other));
                EXPECT_EQ(run.status, 0) << name << " and " << other << " at " << host.name << "\n" << run.err;
                EXPECT_EQ(run.out, "0 incompatible, 0 compatible\n");
            }
        }
    }
    std::string rostavo = slurp(std::string(MIRROR_INTERFACES) + "/Rostavo.interface");
    const std::string removed = "  method searchElementForProperty(";
    const std::size_t at = rostavo.find(removed);
    ASSERT_NE(at, std::string::npos);
    const std::string line = rostavo.substr(at + 2, rostavo.find('\n', at) - at - 2);
    const std::size_t classLine = rostavo.rfind("\nclass ", at) + 7;
    const std::string owner = rostavo.substr(classLine, rostavo.find_first_of(" \n", classLine) - classLine);
    rostavo.erase(at, line.size() + 3);
    Outcome run = inspector("--diff " + q(library("Rostavo")) + " " + q(file("Less.interface", rostavo).string()));
    EXPECT_EQ(run.status, 12) << run.err;
    EXPECT_EQ(run.out, owner + ".searchElementForProperty: incompatible: method removed: method " + line.substr(7) +
                           " -> (none)\n1 incompatible, 0 compatible\n");
}

// A standard property has StandardAccessor in both accessors, as --check
// holds it: one in the getter alone is a fault the check names, and the
// interface file and the reference take the property for one with routines.
TEST_F(Inspector, TakesAStandardPropertyAsTheCheckDoes) {
    const std::string broken = q(library("Broken"));
    struct Case {
        const char* options;
        const char* found;
    } cases[] = {
        {"--check", "Accessors: property 2 \"HalfStandard\": StandardAccessor in the getter but not in the setter"},
        {"--interface", "\n  property HalfStandard as Integer | read-write\n"},
        {"--reference", "| `HalfStandard` | Integer | read-write | gives "},
    };
    for (const Case& c : cases) {
        Outcome run = inspector(std::string(c.options) + " " + broken);
        EXPECT_NE(run.out.find(c.found), std::string::npos) << c.options << "\n" << run.out;
    }
}

// A library's side notes what no interface line holds, and only that: a
// class the kit would refuse is compared all the same.
TEST_F(Inspector, DiffNotesOnlyWhatItLeavesOut) {
    const std::string other = q(std::string(SOURCE_ROOT) + "/tests/diff/order/old.interface");
    struct Case {
        const char* fixture;
        std::vector<std::string> notes;  // the "not compared" lines, each after the library's path
    } cases[] = {
        {"Broken", {"Accessors property 5, a null text", "Overloads method 7, a null text"}},
        {"fill_and_layout", {}},
    };
    for (const Case& c : cases) {
        Outcome run = inspector("--diff " + q(library(c.fixture)) + " " + other);
        std::string expected;
        for (const std::string& note : c.notes)
            expected += "inspector: note: " + library(c.fixture) + ": not compared: " + note + "\n";
        EXPECT_EQ(run.err, expected) << c.fixture;
    }
}

// Whatever stands in the way gives one line and "could not run".
TEST_F(Inspector, DiffSaysInOneLineWhyItCannotCompare) {
    const std::string good = q(std::string(SOURCE_ROOT) + "/tests/diff/order/old.interface");
    const fs::path faulty = file("faulty.interface", "library Faulty\nclass A\n  method (\n  bogus line\n");
    const fs::path text = file("text.so", "not a library at all\n");
    const fs::path empty = file("empty.interface", "");
    struct Case {
        std::string arguments;
        std::string err;  // the one line, from its start
    } cases[] = {
        {q(text.string()) + " " + good, "inspector: " + text.string() + ": not a library"},
        {q(faulty.string()) + " " + good, "inspector: " + faulty.string() + ":3: "},
        // Read, and found to hold no library line.
        {good + " " + q(empty.string()), "inspector: " + empty.string() + ":1: "},
        {good + " " + q(library("crashing_start")),
         "inspector: " + library("crashing_start") + ": crashed in REALPluginMain"},
        {good + " " + q((scratch_ / "missing.interface").string()),
         "inspector: " + (scratch_ / "missing.interface").string() + ": cannot be read"},
        {q(library("Faultra")) + " " + q(library("Faultra")),
         "inspector: " + library("Faultra") + ": given as both sides of --diff"},
    };
    for (const Case& c : cases) {
        Outcome run = inspector("--diff " + c.arguments);
        EXPECT_EQ(run.status, 3) << c.arguments << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.arguments << "\n" << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    Outcome run = inspector("--diff " + q(faulty.string()) + " " + good);
    EXPECT_NE(run.err.find("(and 1 more error)"), std::string::npos) << run.err;
}

// What the files say reaches the terminal, the JSON and the release note
// escaped, as in every other mode.
TEST_F(Inspector, DiffEscapesWhatTheSidesSay) {
    const std::string before = "library L\nclass A\n  constant kText = \"plain\"\n";
    const std::string after = "library L\nclass A\n  constant kText = \"\x1b[2J<b>|`x`\xff\"\n";
    const std::string arguments =
        q(file("old.interface", before).string()) + " " + q(file("new.interface", after).string());
    Outcome text = inspector("--diff " + arguments);
    EXPECT_EQ(text.status, 12);
    EXPECT_NE(text.out.find("constant kText = \"\\x1b[2J<b>|`x`\\xff\""), std::string::npos) << text.out;
    Outcome json = inspector("--diff --json " + arguments);
    EXPECT_EQ(nlohmann::json::parse(json.out)["diff"]["changes"][0]["new"],
              "constant kText = \"\\x1b[2J<b>|`x`\\xff\"");
    Outcome markdown = inspector("--diff --markdown " + arguments);
    EXPECT_EQ(markdown.status, 12);
    EXPECT_NE(markdown.out.find("``constant kText = \"\\x1b[2J<b>\\|`x`\\xff\"``"), std::string::npos) << markdown.out;
}

// Offsets a plug-in names (an accessor's parameter) and sizes it declares
// are not trusted to stay inside 32 bits.
TEST(Instance, KeepsItsDataWithinWhatItMade) {
    simhost::Instance instance(8);
    for (std::uint32_t offset : {5u, 0xFFFFFFFDu}) {
        instance.store(offset, 1);
        EXPECT_EQ(instance.load(offset), 0u) << offset;
    }
    EXPECT_TRUE(instance.untouched());
    instance.store(4, 7);
    EXPECT_EQ(instance.load(4), 7u);
    EXPECT_THROW(simhost::Instance(0xFFFFFFF8u), std::length_error);
    EXPECT_THROW(simhost::Instance(simhost::kMaxInstanceData + 1), std::length_error);
}

}  // namespace
