// Shows what a host receives from a plug-in library: load it into the
// simulated host with a chosen host profile and print the listing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "listing.h"
#include "simhost.h"

int main(int argc, char** argv) {
    CLI::App app{"Loads a REALbasic plug-in library into a simulated host and lists what it registers."};
    std::string path;
    double version = 2020.0;
    bool noVersion = false, noLog = false;
    std::vector<std::string> without;
    app.add_option("library", path, "the plug-in library (.dll or .so)")->required();
    app.add_option("--version", version, "the host version REALGetRBVersion reports")->capture_default_str();
    app.add_flag("--no-version", noVersion, "offer no REALGetRBVersion");
    std::vector<std::string> names;
    for (simhost::Entry e : simhost::kEntries) names.push_back(simhost::entryName(e));
    app.add_option("--without", without, "an entry point the host does not offer (repeatable)")
        ->check(CLI::IsMember(names));
    app.add_flag("--no-log", noLog, "leave out the log of lookups and calls");
    CLI11_PARSE(app, argc, argv);

    simhost::Profile profile;
    profile.version = version;
    for (simhost::Entry e : simhost::kEntries)
        for (const std::string& name : without)
            if (name == simhost::entryName(e)) profile.withheld.insert(e);
    if (noVersion) profile.withheld.insert(simhost::Entry::REALGetRBVersion);

    std::string error;
    auto library = simhost::Library::load(path, error);
    if (!library) {
        std::cerr << "inspector: " << error << '\n';
        return 1;
    }
    simhost::Host host(profile);
    host.start(*library);
    std::cout << "library: " << path << '\n' << simhost::listing(host, {.log = !noLog});
    return 0;
}
