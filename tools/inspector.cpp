// Shows what a host receives from plug-in libraries: loads each into the
// simulated host with a chosen host profile and prints the listing, the same
// as JSON, the violations of what hosts rely on, or an interface reference.
// Plug-in code runs in child processes, so that whatever it does comes back
// as a report. Here: the command line, and the console on Windows.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "inspector.h"
#include "isolation.h"
#include "paths.h"
#include "usage.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace inspector {
namespace {

using usage::kNotInspected;
using usage::kUsage;

#if defined(_WIN32)
// A console shows UTF-16 (WriteConsoleW), whatever its code page; a pipe or
// a file gets the UTF-8 bytes a Linux build writes.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            pending_ += static_cast<char>(c);
            if (c == '\n') write();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        write();
        return n;
    }
    int sync() override {
        write();
        return 0;
    }

private:
    // All but a sequence not yet complete at the end.
    void write() {
        std::size_t end = pending_.size(), lead = end;
        while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const unsigned char first = static_cast<unsigned char>(pending_[lead - 1]);
            const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (end - (lead - 1) < length) end = lead - 1;
        }
        const std::wstring text = simhost::wide(pending_.substr(0, end));
        DWORD written = 0;
        if (!text.empty()) WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        pending_.erase(0, end);
    }
    HANDLE console_;
    std::string pending_;
};

// msvcrt's own split of the wide command line, as it makes argv, from the
// one system library beside KERNEL32 that the inspector imports.
struct StartupInfo {
    int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards,
                              StartupInfo* startup);

// The arguments as UTF-8, from the wide command line: the narrow one has
// every character outside the ANSI code page as "?".
std::vector<std::string> commandLine() {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) == 0 && wide)
        for (int i = 0; i < count; ++i) out.push_back(simhost::utf8Of(wide[i], std::wcslen(wide[i])));
    return out;
}
#endif

int run(int argc, char** argv) {
    CLI::App app{"", "inspector"};
    usage::describe(app);
    app.allow_windows_style_options(false);  // "/tmp/x.dll" is a path, not an option
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("inspector ") + kVersion + "\n" + usage::kLegalNotice,
                         "print the inspector's version, copyright and licence, and exit");
    Options o;
    bool noVersion = false;
    std::vector<std::string> without;
    std::vector<std::size_t> childOnly;
    std::vector<std::string> childSkips;
    unsigned long childWhere = 0, childResult = 0;
    app.add_option("LIBRARY", o.paths,
                   std::string("plug-in libraries to inspect: ") + usage::kLibrarySuffix +
                       " files; with --diff the old side and the new, each a library or an interface file")
        ->required()
        ->option_text("...");
    const std::string versionEntry = simhost::entryName(simhost::Entry::REALGetRBVersion);
    auto* hostVersion = app.add_option("--host-version", o.profile.version, "the version " + versionEntry + " reports")
                            ->capture_default_str()
                            ->type_name("V")
                            ->transform(usage::form("V"));  // "2006r4" is read as 2006.04
    app.add_flag("--no-host-version", noVersion, "a host without " + versionEntry)->excludes(hostVersion);
    app.add_option("--without", without, "a host without this entry point (repeatable)")
        ->type_name("ENTRY")
        ->check(usage::form("ENTRY"))
        ->allow_extra_args(false);  // one name per --without, so libraries may follow
    app.add_flag("--no-log", o.noLog, "leave out the log of lookups and calls");
    app.add_option("--memory", o.limits.memory, "the memory one library's inspection may take")
        ->capture_default_str()
        ->type_name("BYTES")
        ->check(usage::form("BYTES"));
    auto* houseStyle = app.add_flag("--house-style", o.houseStyle,
                                    "with --check, also a note for each declaration this project would spell "
                                    "otherwise (for its own libraries)");
    app.add_flag("--require-sandbox", o.limits.requireSandbox,
                 "refuse to run plug-in code where the system lacks a protection the sandbox uses");
    app.add_option("--timeout", o.limits.timeout, "the time one library's inspection may take")
        ->capture_default_str()
        ->type_name("SECONDS")
        ->check(usage::form("SECONDS"));
    auto* jsonFlag = app.add_flag("--json", o.json,
                                  "the listing as JSON: one object with an entry per library; with --check, the "
                                  "check's findings in that shape");
    auto* checkFlag = app.add_flag("--check", o.checking,
                                   "instead of the listing, one line per thing that breaks a rule every host relies "
                                   "on, and a summary line per library; exit status 1 if anything does");
    auto* referenceFlag = app.add_flag("--reference", o.reference,
                                       "instead of the listing, an interface reference of the libraries together, "
                                       "in Markdown");
    auto* interfaceFlag = app.add_flag("--interface", o.writeInterface,
                                       "instead of the listing, the interface file of each library, for the "
                                       "placeholder generator");
    auto* diffFlag = app.add_flag("--diff", o.diff,
                                  "instead of the listing, what changed from the first to the second (each a "
                                  "library or an interface file), and whether a project built against the first "
                                  "still compiles and runs against the second");
    auto* markdownFlag =
        app.add_flag("--markdown", o.markdown, "with --diff, the changes as a release note in Markdown")->needs(diffFlag);
    diffFlag->excludes(checkFlag)->excludes(referenceFlag)->excludes(interfaceFlag);
    jsonFlag->excludes(markdownFlag);
    jsonFlag->excludes(referenceFlag)->excludes(interfaceFlag);
    checkFlag->excludes(referenceFlag)->excludes(interfaceFlag);
    houseStyle->needs(checkFlag);
    referenceFlag->excludes(interfaceFlag);
    // A child on Windows: the libraries to inspect, and places to skip.
    app.add_option("--child-only", childOnly)->group("")->allow_extra_args(false);
    app.add_option("--child-skip", childSkips)->group("")->allow_extra_args(false);
    app.add_option("--child-where", childWhere)->group("");
    app.add_option("--child-result", childResult)->group("");
    try {
        // The build's own: the completion script installed beside the manual page.
        if (argc == 2 && std::string(argv[1]) == "--bash-completion") {
            std::cout << usage::bashCompletion(app);
            return 0;
        }
        app.parse(argc, argv);
        // The version entry withheld by name leaves a given version unused.
        if (hostVersion->count() && std::count(without.begin(), without.end(), versionEntry))
            throw CLI::ExcludesError("--host-version", "--without " + versionEntry);
        if (o.diff && o.paths.size() != 2)
            throw CLI::ValidationError("--diff", "takes two paths, the old side and the new, not " +
                                                     std::to_string(o.paths.size()));
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "inspector: " << usage::explain(app, e) << "\ninspector: run with --help for usage\n";
        return kUsage;
    }

    // Standard input holds no library that a host could load.
    if (std::count(o.paths.begin(), o.paths.end(), "-")) {
        std::cerr << "inspector: -: a library is read from its file, not from standard input; name the file\n"
                     "inspector: run with --help for usage\n";
        return kUsage;
    }
    for (simhost::Entry e : simhost::kEntries)
        for (const std::string& name : without)
            if (name == simhost::entryName(e)) o.profile.withheld.insert(e);
    if (noVersion) o.profile.withheld.insert(simhost::Entry::REALGetRBVersion);
    for (int i = 1; i < argc; ++i) o.arguments.push_back(argv[i]);

    if (!childOnly.empty()) {
        // This program run again by itself on Windows, for the library named.
        const std::size_t only = childOnly.front();
        for (const std::string& s : childSkips) {
            std::size_t tab = s.rfind('\t');
            isolation::skip(s.substr(0, tab), s.substr(tab + 1));
        }
        return isolation::childMain(
            [&](std::string& out) { return only < o.paths.size() ? inspect(o, o.paths[only], out) : kNotInspected; },
            childWhere, childResult, o.limits);
    }
    // A system that cannot give a child its folder fails every library
    // alike: that is the inspector's own failure, said once.
    if (std::string why = isolation::cannotRun(); !why.empty()) {
        std::cerr << "inspector: cannot run: " << why << '\n';
        return usage::kCannotRun;
    }
    // What the sandbox cannot do here, said once for the whole run.
    const std::vector<std::string> missing = isolation::missingProtections();
    for (const std::string& m : missing)
        std::cerr << "inspector: " << (o.limits.requireSandbox ? "" : "note: ") << m << '\n';
    if (!missing.empty() && o.limits.requireSandbox) return kNotInspected;
    return o.diff ? compareTwo(o) : o.reference ? reference(o) : listOrCheck(o);
}

}  // namespace

int program(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux, so that listings compare across targets.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    struct Console {
        std::ostream* stream;
        std::streambuf* before;
        std::unique_ptr<ConsoleBuffer> buffer;
    };
    std::vector<Console> consoles;
    for (auto [stream, handle] : {std::pair{&std::cout, STD_OUTPUT_HANDLE}, std::pair{&std::cerr, STD_ERROR_HANDLE}}) {
        HANDLE h = GetStdHandle(handle);
        DWORD mode = 0;
        if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
            auto buffer = std::make_unique<ConsoleBuffer>(h);
            consoles.push_back({stream, stream->rdbuf(buffer.get()), std::move(buffer)});
        }
    }
    std::vector<std::string> arguments = commandLine();
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    if (!pointers.empty()) argc = static_cast<int>(pointers.size()), argv = pointers.data();
#endif
    int status = run(argc, argv);
    // Output that did not all reach its file is a failure, not a listing.
    errno = 0;
    std::cout.flush();
    if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::cerr << "inspector: cannot write the output" << (error ? std::string(": ") + std::strerror(error) : "")
                  << '\n';
        status = usage::kCannotRun;
    }
#if defined(_WIN32)
    for (Console& c : consoles) c.stream->flush(), c.stream->rdbuf(c.before);
#endif
    return status;
}

}  // namespace inspector
