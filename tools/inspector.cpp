// Shows what a host receives from plug-in libraries: loads each into the
// simulated host with a chosen host profile and prints the listing, the same
// as JSON, the violations of what hosts rely on, or an interface reference.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "check.h"
#include "inspection.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// One line per library; false when something is wrong.
bool check(const std::string& path, const simhost::Profile& profile) {
    const std::string name = inspection::libraryName(path);
    std::string error;
    auto report = simhost::checkLibrary(path, profile, error);
    if (!report) {
        std::cout << name << ": " << error << '\n';
        return false;
    }
    for (const simhost::Violation& v : report->violations) std::cout << name << ": " << v.text() << '\n';
    auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::cout << name << ": " << count(report->classes, "class", "classes") << ", "
              << count(report->globals, "global method", "global methods") << ", "
              << (report->violations.empty() ? "no violations"
                                              : count(report->violations.size(), "violation", "violations"))
              << " (host: " << profile.describe() << ")\n";
    return report->violations.empty();
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux, so that listings compare across targets.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    CLI::App app{"Loads REALbasic plug-in libraries into a simulated host and shows what they register."};
    std::vector<std::string> paths;
    double version = 2020.0;
    bool noVersion = false, noLog = false, json = false, checking = false, reference = false;
    std::vector<std::string> without;
    app.add_option("library", paths, "plug-in libraries (.dll or .so)")->required();
    const std::string versionEntry = simhost::entryName(simhost::Entry::REALGetRBVersion);
    app.add_option("--version", version, "the host version " + versionEntry + " reports")->capture_default_str();
    app.add_flag("--no-version", noVersion, "offer no " + versionEntry);
    std::vector<std::string> names;
    for (simhost::Entry e : simhost::kEntries) names.push_back(simhost::entryName(e));
    app.add_option("--without", without, "an entry point the host does not offer (repeatable)")
        ->check(CLI::IsMember(names))
        ->allow_extra_args(false);  // one name per --without, so libraries may follow
    app.add_flag("--no-log", noLog, "leave out the log of lookups and calls");
    auto* jsonFlag = app.add_flag("--json", json, "the listing as JSON: an object per library, an array for several");
    auto* checkFlag = app.add_flag("--check", checking,
                                   "report what breaks the rules every host relies on; exit 1 if anything does");
    auto* referenceFlag =
        app.add_flag("--reference", reference, "an interface reference of the libraries together, as Markdown");
    jsonFlag->excludes(checkFlag)->excludes(referenceFlag);
    checkFlag->excludes(referenceFlag);
    CLI11_PARSE(app, argc, argv);

    simhost::Profile profile;
    profile.version = version;
    for (simhost::Entry e : simhost::kEntries)
        for (const std::string& name : without)
            if (name == simhost::entryName(e)) profile.withheld.insert(e);
    if (noVersion) profile.withheld.insert(simhost::Entry::REALGetRBVersion);

    if (checking) {
        bool sound = true;
        for (const std::string& path : paths) sound = check(path, profile) && sound;
        return sound ? 0 : 1;
    }
    std::string error;
    if (reference) {
        std::string markdown = inspection::reference(paths, error);
        if (markdown.empty()) {
            std::cerr << "inspector: " << error << '\n';
            return 1;
        }
        std::cout << markdown;
        return 0;
    }
    nlohmann::ordered_json listings = nlohmann::ordered_json::array();
    for (const std::string& path : paths) {
        auto library = simhost::Library::load(path, error);
        if (!library) {
            std::cerr << "inspector: " << error << '\n';
            return 1;
        }
        simhost::Host host(profile);
        host.start(*library);
        const std::string name = inspection::libraryName(path);
        if (json) listings.push_back(inspection::jsonListing(name, host, !noLog));
        else std::cout << inspection::textListing(name, host, !noLog);
    }
    if (json)
        std::cout << (paths.size() == 1 ? listings[0] : listings)
                         .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    return 0;
}
