// Shows what a host receives from plug-in libraries: loads each into the
// simulated host with a chosen host profile and prints the listing, the same
// as JSON, the violations of what hosts rely on, or an interface reference.
// Plug-in code runs in child processes, so that whatever it does comes back
// as a report.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include "check.h"
#include "declaration.h"
#include "inspection.h"
#include "interface.h"
#include "isolation.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* kVersion = PROJECT_VERSION;  // the project's one version number
constexpr int kViolations = 1;
constexpr int kUsage = 2;
constexpr int kNotInspected = 3;  // a library could not be loaded, crashed, or ran out of time or bounds

struct Options {
    std::vector<std::string> paths;
    simhost::Profile profile;
    bool noLog = false, json = false, checking = false, reference = false, writeInterface = false;
    double timeout = 30.0;
    std::vector<std::string> arguments;  // as given, for a child on Windows
};

using nlohmann::ordered_json;

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Class names a library registers and those its declarations use as types.
void classNames(const simhost::Host& host, ordered_json& registers, ordered_json& uses) {
    std::set<std::string> used;
    auto type = [&](const std::string& t) {
        if (simhost::kindOfType(t) == Kind::Object) used.insert(t);
    };
    auto declaration = [&](const std::optional<std::string>& text, bool event) {
        if (!text) return;
        auto parsed = event ? simhost::parseEvent(*text) : simhost::parseMethod(*text);
        if (!parsed) return;
        for (const simhost::Parameter& p : parsed.value->parameters) type(p.type);
        if (parsed.value->resultType) type(*parsed.value->resultType);
    };
    for (const simhost::RecordedClass& c : host.classes()) {
        if (c.name) registers.push_back(*c.name);
        if (c.superName) used.insert(*c.superName);
        for (const auto& p : c.properties)
            if (p.type) type(*p.type);
        for (const auto& m : c.methods) declaration(m.declaration, false);
        for (const auto& m : c.sharedMethods) declaration(m.declaration, false);
        for (const auto& e : c.events) declaration(e.declaration, true);
    }
    for (const auto& g : host.globals()) declaration(g.declaration, false);
    for (const std::string& u : used) uses.push_back(u);
}

// One library in this process: the envelope {"text" or "json", "registers",
// "uses"} in `out`, messages on stderr.
int inspect(const Options& o, const std::string& path, std::string& out) {
    simhost::Host::onBound = &isolation::bounded;
    const std::string name = inspection::libraryName(path);
    ordered_json envelope;
    std::string error;
    int status = 0;
    isolation::enter(path, "loading");
    if (o.checking) {
        isolation::enter(path, "REALPluginMain");
        auto report = simhost::checkLibrary(path, o.profile, error,
                                            [&](const std::string& member) { isolation::enter(path, member); });
        if (!report) {
            std::cerr << "inspector: " << error << '\n';
            return kNotInspected;
        }
        std::string text;
        for (const simhost::Violation& v : report->violations) text += name + ": " + v.text() + '\n';
        for (const simhost::Violation& v : report->notes) text += name + ": note: " + v.text() + '\n';
        text += name + ": " + plural(report->classes, "class", "classes") + ", " +
                plural(report->globals, "global method", "global methods") + ", " +
                (report->violations.empty() ? "no violations" : plural(report->violations.size(), "violation", "violations")) +
                " (host: " + o.profile.describe() + ")\n";
        envelope["text"] = text;
        status = report->violations.empty() ? 0 : kViolations;
    } else {
        auto library = simhost::Library::load(path, error);
        if (!library) {
            std::cerr << "inspector: " << error << '\n';
            return kNotInspected;
        }
        simhost::Host host(o.profile);
        isolation::enter(path, "REALPluginMain");
        host.start(*library);
        if (o.writeInterface) envelope["text"] = interfaces::writeRecorded(name, host.classes(), host.globals());
        else if (o.json) envelope["json"] = inspection::jsonListing(name, host, !o.noLog);
        else envelope["text"] = inspection::textListing(name, host, !o.noLog);
        envelope["registers"] = ordered_json::array();
        envelope["uses"] = ordered_json::array();
        classNames(host, envelope["registers"], envelope["uses"]);
        // Held until the process ends, as a host holds its plug-ins: the
        // unload comes after the result, where a fault in it is its own report.
        (void)library.release();
    }
    out = envelope.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    return status;
}

// The reference of the libraries together in this process.
int referenceWork(const std::vector<std::string>& paths, std::string& out) {
    simhost::Host::onBound = &isolation::bounded;
    std::string error;
    out = inspection::reference(paths, error);
    if (out.empty()) std::cerr << "inspector: " << error << '\n';
    return out.empty() ? kNotInspected : 0;
}

std::vector<std::string> childArguments(const Options& o, const std::vector<std::size_t>& only,
                                        const std::map<std::string, std::string>& skips) {
    std::vector<std::string> args = o.arguments;
    for (std::size_t i : only) args.insert(args.end(), {"--child-only", std::to_string(i)});
    for (const auto& [place, report] : skips) args.insert(args.end(), {"--child-skip", place + "\t" + report});
    return args;
}

// The message for work that did not end as it meant to, naming the user's path.
std::string failure(const isolation::Outcome& outcome, const std::string& path, double timeout) {
    isolation::Report r = isolation::parse(outcome.report);
    if (r.path.empty()) r.path = path;
    std::string where = r.phase.empty() ? "" : " in " + r.phase;
    switch (outcome.kind) {
        case isolation::Outcome::Kind::Crashed: return r.path + ": crashed" + where + ": " + r.text;
        case isolation::Outcome::Kind::Bounded: return r.path + ": stopped" + where + ": " + r.text;
        case isolation::Outcome::Kind::Ended:
            return r.path + ": ended the process (status " + std::to_string(outcome.exitStatus) + ")" + where;
        case isolation::Outcome::Kind::TimedOut: {
            std::ostringstream seconds;
            seconds << timeout;
            return r.path + ": timed out after " + seconds.str() + " s" + where;
        }
        default: return path + ": could not be inspected (the child process did not start)";
    }
}

// Which of the given libraries registers each class name another's
// declarations use; null for names left to the host.
std::vector<ordered_json> needs(const std::vector<ordered_json>& envelopes, const std::vector<std::string>& names) {
    std::map<std::string, std::string> registeredBy;
    for (std::size_t i = 0; i < envelopes.size(); ++i)
        for (const auto& c : envelopes[i]["registers"]) registeredBy.emplace(simhost::lowered(c.get<std::string>()), names[i]);
    std::vector<ordered_json> out;
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        std::set<std::string> own;
        for (const auto& c : envelopes[i]["registers"]) own.insert(simhost::lowered(c.get<std::string>()));
        ordered_json need = ordered_json::object();
        for (const auto& u : envelopes[i]["uses"]) {
            std::string key = simhost::lowered(u.get<std::string>());
            if (!own.insert(key).second) continue;  // its own, or already listed in another letter case
            auto by = registeredBy.find(key);
            need[u.get<std::string>()] = by == registeredBy.end() ? ordered_json(nullptr) : ordered_json(by->second);
        }
        out.push_back(need);
    }
    return out;
}

std::string needsText(const std::string& name, const ordered_json& need) {
    std::string given, host;
    for (const auto& [cls, by] : need.items()) {
        if (by.is_null()) host += (host.empty() ? "" : ", ") + cls;
        else given += (given.empty() ? "" : ", ") + cls + " (" + by.get<std::string>() + ")";
    }
    std::string out = "needs: " + name + ": " + (given.empty() ? "nothing from the other libraries" : given);
    if (!host.empty()) out += "; left to the host: " + host;
    return out + '\n';
}

int listOrCheck(const Options& o) {
    int status = 0;
    std::vector<ordered_json> envelopes;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < o.paths.size(); ++i) {
        const std::string& path = o.paths[i];
        auto outcome = isolation::run([&](std::string& out) { return inspect(o, path, out); }, o.timeout,
                                      childArguments(o, {i}, {}));
        if (outcome.kind != isolation::Outcome::Kind::Finished) {
            std::cerr << "inspector: " << failure(outcome, path, o.timeout) << '\n';
            status = kNotInspected;
        }
        if (!outcome.result) continue;  // a fault at unload leaves the result standing
        if (outcome.status != 0) status = std::max(status, outcome.status);
        if (outcome.result->empty()) continue;  // the child said why on stderr
        ordered_json envelope = ordered_json::parse(*outcome.result, nullptr, false);
        if (envelope.is_discarded()) {
            std::cerr << "inspector: " << path << ": could not be inspected (unreadable result)\n";
            status = kNotInspected;
            continue;
        }
        if (envelope.contains("text")) std::cout << envelope["text"].get<std::string>() << std::flush;
        envelopes.push_back(std::move(envelope));
        names.push_back(inspection::libraryName(path));
    }
    if (o.checking || o.writeInterface) return status;
    const bool several = o.paths.size() > 1;
    std::vector<ordered_json> need = several ? needs(envelopes, names) : std::vector<ordered_json>{};
    if (o.json) {
        ordered_json listings = ordered_json::array();
        for (std::size_t i = 0; i < envelopes.size(); ++i) {
            ordered_json listing = envelopes[i]["json"];
            if (several) listing["needs"] = need[i];
            listings.push_back(std::move(listing));
        }
        if (!listings.empty())
            std::cout << (several ? listings : listings[0]).dump(2, ' ', false, ordered_json::error_handler_t::replace)
                      << '\n';
    } else if (several) {
        for (std::size_t i = 0; i < envelopes.size(); ++i) std::cout << needsText(names[i], need[i]);
    }
    return status;
}

// The reference, of the libraries together. A member that crashes is
// reported, and the run repeated with it skipped; a library whose start
// crashes is left out.
int reference(const Options& o) {
    int status = 0;
    std::vector<std::size_t> only;
    for (std::size_t i = 0; i < o.paths.size(); ++i) only.push_back(i);
    std::map<std::string, std::string> skips;
    for (;;) {
        std::vector<std::string> paths;
        for (std::size_t i : only) paths.push_back(o.paths[i]);
        if (paths.empty()) return status;
        auto outcome = isolation::run(
            [&](std::string& out) {
                for (const auto& [place, report] : skips) isolation::skip(place, report);
                return referenceWork(paths, out);
            },
            o.timeout, childArguments(o, only, skips));
        if (outcome.kind != isolation::Outcome::Kind::Finished) {
            std::cerr << "inspector: " << failure(outcome, paths.front(), o.timeout) << '\n';
            status = kNotInspected;
        }
        if (outcome.result) {
            std::cout << *outcome.result;
            return outcome.status ? outcome.status : status;
        }
        isolation::Report r = isolation::parse(outcome.report);
        using Kind = isolation::Outcome::Kind;
        bool member = (outcome.kind == Kind::Crashed || outcome.kind == Kind::Ended) &&
                      r.phase.rfind("REALPluginMain", 0) != 0 && r.phase != "loading" && r.phase != "unloading" &&
                      !r.path.empty() && !skips.count(isolation::place(r.path, r.phase));
        if (member) {
            skips[isolation::place(r.path, r.phase)] =
                outcome.kind == Kind::Ended ? "ended the process (status " + std::to_string(outcome.exitStatus) + ")"
                                            : "crashed: " + r.text;
            continue;
        }
        // Not a member: leave the library out, or give up when it is unknown.
        auto gone = std::find_if(only.begin(), only.end(), [&](std::size_t i) { return o.paths[i] == r.path; });
        if (gone == only.end()) return status;
        only.erase(gone);
    }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux, so that listings compare across targets.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    CLI::App app{"Loads REALbasic plug-in libraries into a simulated host and shows what they register.", "inspector"};
    app.allow_windows_style_options(false);  // "/tmp/x.dll" is a path, not an option
    app.set_version_flag("--version", std::string("inspector ") + kVersion, "print the inspector's version");
    Options o;
    bool noVersion = false;
    std::vector<std::string> without;
    std::vector<std::size_t> childOnly;
    std::vector<std::string> childSkips;
    unsigned long childWhere = 0, childResult = 0;
    app.add_option("library", o.paths, "plug-in libraries (.dll or .so)")->required();
    const std::string versionEntry = simhost::entryName(simhost::Entry::REALGetRBVersion);
    app.add_option("--host-version", o.profile.version, "the host version " + versionEntry + " reports")
        ->capture_default_str();
    app.add_flag("--no-host-version", noVersion, "offer no " + versionEntry);
    std::vector<std::string> names;
    for (simhost::Entry e : simhost::kEntries) names.push_back(simhost::entryName(e));
    app.add_option("--without", without, "an entry point the host does not offer (repeatable)")
        ->check(CLI::IsMember(names))
        ->allow_extra_args(false);  // one name per --without, so libraries may follow
    app.add_flag("--no-log", o.noLog, "leave out the log of lookups and calls");
    app.add_option("--timeout", o.timeout, "seconds one library's inspection may take")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 1e6));  // a bound the clock can hold
    auto* jsonFlag = app.add_flag("--json", o.json, "the listing as JSON: an object per library, an array for several");
    auto* checkFlag = app.add_flag("--check", o.checking,
                                   "report what breaks the rules every host relies on; exit 1 if anything does");
    auto* referenceFlag =
        app.add_flag("--reference", o.reference, "an interface reference of the libraries together, as Markdown");
    auto* interfaceFlag = app.add_flag("--interface", o.writeInterface,
                                       "the interface file of each library, for the placeholder generator");
    jsonFlag->excludes(checkFlag)->excludes(referenceFlag)->excludes(interfaceFlag);
    checkFlag->excludes(referenceFlag)->excludes(interfaceFlag);
    referenceFlag->excludes(interfaceFlag);
    // A child on Windows: the libraries to inspect, and places to skip.
    app.add_option("--child-only", childOnly)->group("")->allow_extra_args(false);
    app.add_option("--child-skip", childSkips)->group("")->allow_extra_args(false);
    app.add_option("--child-where", childWhere)->group("");
    app.add_option("--child-result", childResult)->group("");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "inspector: " << e.what() << "\ninspector: run with --help for usage\n";
        return kUsage;
    }

    for (simhost::Entry e : simhost::kEntries)
        for (const std::string& name : without)
            if (name == simhost::entryName(e)) o.profile.withheld.insert(e);
    if (noVersion) o.profile.withheld.insert(simhost::Entry::REALGetRBVersion);
    for (int i = 1; i < argc; ++i) o.arguments.push_back(argv[i]);

    if (!childOnly.empty()) {
        // This program run again by itself on Windows, for the work named.
        std::vector<std::string> paths;
        for (std::size_t i : childOnly)
            if (i < o.paths.size()) paths.push_back(o.paths[i]);
        for (const std::string& s : childSkips) {
            std::size_t tab = s.rfind('\t');
            isolation::skip(s.substr(0, tab), s.substr(tab + 1));
        }
        return isolation::childMain(
            [&](std::string& out) {
                if (o.reference) return referenceWork(paths, out);
                return paths.empty() ? kNotInspected : inspect(o, paths.front(), out);
            },
            childWhere, childResult);
    }
    return o.reference ? reference(o) : listOrCheck(o);
}
