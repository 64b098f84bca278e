// Shows what a host receives from plug-in libraries: loads each into the
// simulated host with a chosen host profile and prints the listing, the same
// as JSON, the violations of what hosts rely on, or an interface reference.
// Plug-in code runs in child processes, so that whatever it does comes back
// as a report.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "check.h"
#include "declaration.h"
#include "diff.h"
#include "inspection.h"
#include "interface.h"
#include "isolation.h"
#include "record.h"
#include "recording.h"
#include "text.h"
#include "usage.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* kVersion = PROJECT_VERSION;  // the project's one version number
using usage::kNotInspected;
using usage::kUsage;
using usage::kViolations;

struct Options {
    std::vector<std::string> paths;
    simhost::Profile profile;
    bool noLog = false, json = false, checking = false, reference = false, writeInterface = false;
    bool diff = false, markdown = false;
    isolation::Limits limits;
    std::vector<std::string> arguments;  // as given, for a child on Windows
};

using nlohmann::ordered_json;

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Class names a library registers and those its declarations use as types,
// as the terminal shows them (which keeps names apart that differ); the
// host's classes in the host's spelling.
void classNames(const simhost::Recording& host, ordered_json& registers, ordered_json& uses) {
    std::set<std::string> used;
    auto use = [&](const std::string& t) { used.insert(simhost::shown(std::string(decl::hostSpelling(t)))); };
    auto type = [&](const std::string& t) {
        if (simhost::kindOfType(t) == Kind::Object) use(t);
    };
    auto declaration = [&](const std::optional<std::string>& text, bool event) {
        if (!text) return;
        auto parsed = event ? simhost::parseEvent(*text) : simhost::parseMethod(*text);
        if (!parsed) return;
        for (const simhost::Parameter& p : parsed.value->parameters) type(p.type);
        if (parsed.value->resultType) type(*parsed.value->resultType);
    };
    for (const simhost::RecordedClass& c : host.classes) {
        if (c.name) registers.push_back(simhost::shown(*c.name));
        if (c.superName) use(*c.superName);
        for (const auto& p : c.properties)
            if (p.type) type(*p.type);
        for (const auto& m : c.methods) declaration(m.declaration, false);
        for (const auto& m : c.sharedMethods) declaration(m.declaration, false);
        for (const auto& e : c.events) declaration(e.declaration, true);
    }
    for (const auto& g : host.globals) declaration(g.declaration, false);
    for (const std::string& u : used) uses.push_back(u);
}

// The child's side: one library inspected in this process, what it found
// sent as one record, {"recording"}, {"check"} or {"reference"}, or
// {"error"} with why it could not be loaded. The status it returns is only
// the child's own: the parent decides its exit status from the record.
int inspect(const Options& o, const std::string& path, std::string& out) {
    simhost::Host::onBound = &isolation::bounded;
    record::json sent;
    std::string error;
    // The parent names the library itself: the path is taken off the reason.
    auto failed = [&] {
        const std::string prefix = path + ": ";
        sent["error"] = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
    };
    isolation::enter(path, "loading");
    if (o.reference) {
        record::json facts = inspection::referenceFacts(path, error);
        if (facts.is_null()) failed();
        else sent["reference"] = std::move(facts);
    } else if (o.checking) {
        isolation::enter(path, "REALPluginMain");
        // A member that crashed in an earlier run is not called again.
        auto report = simhost::checkLibrary(path, o.profile, error, [&](const std::string& member) {
            auto report = isolation::skipped(isolation::place(path, member));
            if (!report) isolation::enter(path, member);
            return report;
        });
        if (!report) {
            failed();
        } else {
            auto violations = [](const std::vector<simhost::Violation>& list) {
                record::json out = record::json::array();
                for (const simhost::Violation& v : list) out.push_back({v.owner, v.member, v.message});
                return out;
            };
            sent["check"] = {{"classes", report->classes},
                             {"globals", report->globals},
                             {"violations", violations(report->violations)},
                             {"notes", violations(report->notes)}};
        }
    } else {
        auto library = simhost::Library::load(path, error);
        if (!library) {
            failed();
        } else {
            simhost::Host host(o.profile);
            isolation::enter(path, "REALPluginMain");
            host.start(*library);
            sent["recording"] = record::toJson(simhost::recordingOf(host));
            // Held until the process ends, as a host holds its plug-ins: the
            // unload comes after the result, where a fault in it is its own report.
            (void)library.release();
        }
    }
    out = record::encode(sent);
    return 0;
}

std::vector<std::string> childArguments(const Options& o, std::size_t only,
                                        const std::map<std::string, std::string>& skips) {
    std::vector<std::string> args = o.arguments;
    args.insert(args.end(), {"--child-only", std::to_string(only)});
    for (const auto& [place, report] : skips) args.insert(args.end(), {"--child-skip", place + "\t" + report});
    return args;
}

// The message for work that did not end as it meant to. It names the path
// the parent started the child for: a report names a phase, never whom.
// Paths are the user's own and shown as given; all the child says is escaped.
std::string failure(const isolation::Outcome& outcome, const std::string& path, double timeout) {
    isolation::Report r = isolation::parse(outcome.report);
    const std::string where = r.phase.empty() ? "" : " in " + simhost::shown(r.phase);
    const std::string text = simhost::shown(r.text);
    switch (outcome.kind) {
        case isolation::Outcome::Kind::Crashed: return path + ": crashed" + where + ": " + text;
        case isolation::Outcome::Kind::Bounded: return path + ": stopped" + where + ": " + text;
        case isolation::Outcome::Kind::Ended:
            return path + ": ended the process (status " + std::to_string(outcome.exitStatus) + ")" + where;
        case isolation::Outcome::Kind::TimedOut: {
            std::ostringstream seconds;
            seconds << timeout;
            return path + ": timed out after " + seconds.str() + " s" + where;
        }
        default: return path + ": could not be inspected (the child process did not start)";
    }
}

// What a child printed, relayed a line at a time under the library's name,
// so that it can pass neither for the inspector's own messages nor reach
// the terminal raw.
void relay(const isolation::Outcome& outcome, const std::string& path, std::ostream& err) {
    std::istringstream lines(outcome.output);
    for (std::string line; std::getline(lines, line);)
        err << "inspector: " << path << ": printed: " << simhost::shown(line) << '\n';
    if (outcome.outputCut)
        err << "inspector: " << path << ": printed more, not shown (past " << isolation::kMaxOutput
            << " bytes)\n";
}

// A library that could not be inspected, or went wrong after its record:
// one line on stderr, kept as the first `reason` for that library.
void notInspected(const std::string& line, std::string& reason, int& status, std::ostream& err) {
    err << "inspector: " << line << '\n';
    if (reason.empty()) reason = line;
    status = kNotInspected;
}

// One library in a child of its own.
isolation::Task task(const Options& o, std::size_t index, const std::map<std::string, std::string>& skips) {
    return {[&o, index, skips](std::string& out) {
                for (const auto& [place, report] : skips) isolation::skip(place, report);
                return inspect(o, o.paths[index], out);
            },
            childArguments(o, index, skips)};
}

// What a library's child came to, and what its record says, checked; its
// messages go to `err`. Nothing, with the reason in `err` and `reason` and
// `status` set, when it could not be inspected; a fault after the record
// (at unload) is reported and the record stands.
std::optional<record::json> received(const Options& o, std::size_t index, const isolation::Outcome& outcome,
                                     const char* expected, int& status, std::string& reason, std::ostream& err) {
    const std::string& path = o.paths[index];
    relay(outcome, path, err);
    const bool finished = outcome.kind == isolation::Outcome::Kind::Finished;
    auto refused = [&](const std::string& why) {
        notInspected(path + ": " + why, reason, status, err);
        return std::nullopt;
    };
    if (!finished) notInspected(failure(outcome, path, o.limits.timeout), reason, status, err);
    std::optional<record::json> sent;
    if (outcome.result) {
        sent = record::decode(*outcome.result);
        if (!sent) return refused("could not be inspected (its record is malformed or too large)");
    }
    if (!sent) return std::nullopt;
    if (sent->is_object() && sent->contains("error") && (*sent)["error"].is_string())
        return refused(simhost::shown((*sent)["error"].get<std::string>()));
    if (!sent->is_object() || !sent->contains(expected))
        return refused("could not be inspected (its record is not what was asked for)");
    return (*sent)[expected];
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

// A record that does not hold together: that library was not inspected.
void malformed(const std::string& path, const record::Malformed& e, std::string& reason, int& status,
               std::ostream& err) {
    notInspected(path + ": could not be inspected (its record is malformed: " + e.what() + ")", reason, status, err);
}

std::string checkText(const std::string& name, const record::json& sent, const simhost::Profile& profile,
                      int& status) {
    auto violations = [](const record::json& list) {
        std::vector<simhost::Violation> out;
        for (const record::json& v : record::array(list)) {
            if (record::array(v).size() != 3) throw record::Malformed("a violation of the wrong shape");
            out.push_back({record::text(v[0]), record::text(v[1]), record::text(v[2])});
        }
        return out;
    };
    const std::size_t classes = record::word(record::field(sent, "classes"));
    const std::size_t globals = record::word(record::field(sent, "globals"));
    const auto found = violations(record::field(sent, "violations"));
    const auto notes = violations(record::field(sent, "notes"));
    const std::string shown = simhost::shown(name);
    std::string text;
    for (const simhost::Violation& v : found) text += shown + ": " + simhost::shown(v.text()) + '\n';
    for (const simhost::Violation& v : notes) text += shown + ": note: " + simhost::shown(v.text()) + '\n';
    text += shown + ": " + plural(classes, "class", "classes") + ", " +
            plural(globals, "global method", "global methods") + ", " +
            (found.empty() ? "no violations" : plural(found.size(), "violation", "violations")) +
            " (host: " + profile.describe() + ")\n";
    if (!found.empty()) status = std::max(status, kViolations);
    return text;
}

// The JSON of a run: one object whatever the number of libraries, an entry
// for each library given, in order (docs/inspector.schema.json).
constexpr int kJsonFormat = 1;

int list(const Options& o) {
    int status = 0;
    std::vector<ordered_json> envelopes;  // of the libraries inspected
    std::vector<std::string> names;
    std::vector<std::string> reasons(o.paths.size());
    std::vector<std::optional<std::size_t>> inspected(o.paths.size());  // its envelope
    // Each library as its child's outcome comes, in the order given.
    auto take = [&](std::size_t i, const isolation::Outcome& outcome) {
        const std::string& path = o.paths[i];
        const std::string name = inspection::libraryName(path);
        auto sent = received(o, i, outcome, "recording", status, reasons[i], std::cerr);
        if (!sent) return;
        try {
            const simhost::Recording recording = record::recordingFrom(*sent, o.profile);
            ordered_json envelope;
            if (o.writeInterface)
                std::cout << interfaces::writeRecorded(name, recording.classes, recording.globals) << std::flush;
            else if (o.json) envelope["json"] = inspection::jsonListing(name, recording, !o.noLog);
            else std::cout << inspection::textListing(name, recording, !o.noLog) << std::flush;
            envelope["registers"] = ordered_json::array();
            envelope["uses"] = ordered_json::array();
            classNames(recording, envelope["registers"], envelope["uses"]);
            inspected[i] = envelopes.size();
            envelopes.push_back(std::move(envelope));
            names.push_back(name);
        } catch (const record::Malformed& e) {
            malformed(path, e, reasons[i], status, std::cerr);
        }
    };
    isolation::runEach(o.paths.size(), [&](std::size_t i) { return task(o, i, {}); }, o.limits, take);
    if (o.writeInterface) return status;
    const bool several = o.paths.size() > 1;
    std::vector<ordered_json> need = several ? needs(envelopes, names) : std::vector<ordered_json>{};
    if (o.json) {
        ordered_json libraries = ordered_json::array();
        for (std::size_t i = 0; i < o.paths.size(); ++i) {
            const std::string name = inspection::libraryName(o.paths[i]);
            // Paths are the user's; JSON carries only UTF-8.
            auto text = [](const std::string& t) { return simhost::validUtf8(t) ? t : simhost::shown(t); };
            ordered_json entry = {{"library", text(name)}, {"status", inspected[i] ? "inspected" : "not inspected"}};
            if (!reasons[i].empty()) entry["reason"] = text(reasons[i]);
            if (inspected[i])
                for (auto& [key, value] : envelopes[*inspected[i]]["json"].items())
                    if (key != "library") entry[key] = std::move(value);
            entry["needs"] = several && inspected[i] ? need[*inspected[i]] : ordered_json::object();
            libraries.push_back(std::move(entry));
        }
        const ordered_json run = {{"format", kJsonFormat}, {"inspector", kVersion}, {"libraries", libraries}};
        std::cout << run.dump(2) << '\n';
    } else if (several) {
        for (std::size_t i = 0; i < envelopes.size(); ++i) std::cout << needsText(names[i], need[i]);
    }
    return status;
}

// Each library in children of its own, its record given to `accept` with
// where its output and messages go. A member that crashes or ends the
// process is reported, and the library inspected again with it skipped (the
// work reports it in its place), all libraries that need it in the next
// round; with `crashIsFinding`, that is the work's finding and no failure
// of the run. Output and messages are shown once a library and those before
// it are done, as they would come one library after another.
using Accept = std::function<void(std::size_t, record::json&, std::ostream& out, std::ostream& err)>;
void inspectSkipping(const Options& o, const char* expected, bool crashIsFinding, int& status,
                     const Accept& accept) {
    // A plug-in could forge a new place each time: the reruns are bounded.
    constexpr std::size_t kMaxSkips = 100;
    const std::size_t count = o.paths.size();
    std::vector<std::map<std::string, std::string>> skips(count);
    std::vector<std::ostringstream> outputs(count), messages(count);
    std::vector<bool> done(count);
    std::vector<std::size_t> round(count);
    for (std::size_t i = 0; i < count; ++i) round[i] = i;
    for (std::size_t shown = 0; !round.empty();) {
        std::vector<std::size_t> again;
        auto take = [&](std::size_t k, const isolation::Outcome& outcome) {
            const std::size_t i = round[k];
            std::string reason;  // in the messages already
            int failed = 0;
            std::ostringstream said;  // of a crash the next run reports, nothing
            auto sent = received(o, i, outcome, expected, failed, reason, said);
            done[i] = true;
            auto fails = [&] { status = std::max(status, failed), messages[i] << said.str(); };
            if (sent || outcome.result) fails();
            if (sent) return accept(i, *sent, outputs[i], messages[i]);
            if (outcome.result) return;  // its record said why, or was not believed
            using Kind = isolation::Outcome::Kind;
            isolation::Report r = isolation::parse(outcome.report);
            const std::string place = isolation::place(o.paths[i], r.phase);
            const bool member = (outcome.kind == Kind::Crashed || outcome.kind == Kind::Ended) && !r.phase.empty() &&
                                r.phase.rfind("REALPluginMain", 0) != 0 && r.phase != "loading" &&
                                r.phase != "unloading" && !skips[i].count(place) && skips[i].size() < kMaxSkips;
            if (!member || !crashIsFinding) fails();
            if (!member) return;
            skips[i][place] = outcome.kind == Kind::Ended
                                  ? "ended the process (status " + std::to_string(outcome.exitStatus) + ")"
                                  : "crashed: " + r.text;
            done[i] = false;
            again.push_back(i);
        };
        isolation::runEach(round.size(), [&](std::size_t k) { return task(o, round[k], skips[round[k]]); }, o.limits,
                           take);
        for (; shown < count && done[shown]; ++shown)
            std::cout << outputs[shown].str() << std::flush, std::cerr << messages[shown].str() << std::flush;
        round = std::move(again);
    }
}

// The reference: a library that cannot be inspected is left out, and the
// others' reference printed.
int reference(const Options& o) {
    int status = 0;
    std::vector<std::optional<record::json>> found(o.paths.size());
    inspectSkipping(o, "reference", false, status, [&](std::size_t i, record::json& sent, std::ostream&,
                                                       std::ostream& err) {
        try {
            inspection::checkFacts(sent);
            found[i] = std::move(sent);
        } catch (const record::Malformed& e) {
            std::string reason;
            malformed(o.paths[i], e, reason, status, err);
        }
    });
    std::vector<std::pair<std::string, record::json>> facts;
    for (std::size_t i = 0; i < o.paths.size(); ++i)
        if (found[i]) facts.emplace_back(inspection::libraryName(o.paths[i]), std::move(*found[i]));
    if (!facts.empty()) std::cout << inspection::referenceMarkdown(facts);
    return status;
}

// The check: each library's violations and its summary line, a member that
// crashes among them.
int check(const Options& o) {
    int status = 0;
    inspectSkipping(o, "check", true, status, [&](std::size_t i, record::json& sent, std::ostream& out,
                                                  std::ostream& err) {
        try {
            int found = 0;
            out << checkText(inspection::libraryName(o.paths[i]), sent, o.profile, found);
            status = std::max(status, found);
        } catch (const record::Malformed& e) {
            std::string reason;
            malformed(o.paths[i], e, reason, status, err);
        }
    });
    return status;
}

// A side of --diff is a library when it says so by its first bytes or its
// suffix (one that is no library then gets the loader's own message), and
// an interface file otherwise.
bool isLibrary(const std::string& path) {
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && simhost::lowered(path.substr(path.size() - suffix.size())) == suffix;
    };
    return std::string_view(magic, 4) == "\x7f" "ELF" || std::string_view(magic, 2) == "MZ" || ends(".so") ||
           ends(".dll");
}

// An interface file, read as the placeholder generator reads it; nothing,
// with one line on stderr, when it cannot be.
std::optional<interfaces::Interface> interfaceFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!(text << file.rdbuf())) {
        std::cerr << "inspector: " << path << ": cannot be read\n";
        return std::nullopt;
    }
    std::vector<interfaces::Error> errors;
    auto in = interfaces::read(text.str(), errors);
    if (!in) {
        const interfaces::Error& e = errors.front();
        std::cerr << "inspector: " << path << ":" << e.line << ": " << simhost::shown(e.message)
                  << (errors.size() > 1 ? " (and " + plural(errors.size() - 1, "more error", "more errors") + ")" : "")
                  << '\n';
    }
    return in;
}

// Two sides, each a library inspected in a child or an interface file,
// compared as the host of the profile receives them (tools/diff.h).
int compareTwo(const Options& o) {
    std::error_code ignored;
    if (o.paths[0] == o.paths[1] || std::filesystem::equivalent(o.paths[0], o.paths[1], ignored)) {
        std::cerr << "inspector: " << o.paths[0] << ": given as both sides of --diff\n";
        return kNotInspected;
    }
    int status = 0;
    std::optional<interfaces::Interface> sides[2];
    std::vector<std::size_t> libraries;
    bool library[2];
    for (std::size_t i = 0; i < 2; ++i) {
        if ((library[i] = isLibrary(o.paths[i]))) libraries.push_back(i);
        else if (!(sides[i] = interfaceFile(o.paths[i]))) status = kNotInspected;
    }
    auto take = [&](std::size_t k, const isolation::Outcome& outcome) {
        const std::size_t i = libraries[k];
        std::string reason;
        auto sent = received(o, i, outcome, "recording", status, reason, std::cerr);
        if (!sent) return;
        try {
            const simhost::Recording recording = record::recordingFrom(*sent, o.profile);
            std::string leftOut;
            sides[i] = interfaces::fromRecorded(inspection::libraryName(o.paths[i]), recording.classes,
                                                recording.globals, leftOut);
            std::istringstream lines(leftOut);
            for (std::string line; std::getline(lines, line);)
                std::cerr << "inspector: note: " << o.paths[i] << ": not compared: " << line.substr(line.find(':') + 2)
                          << '\n';
        } catch (const record::Malformed& e) {
            malformed(o.paths[i], e, reason, status, std::cerr);
        }
    };
    if (status == 0) isolation::runEach(libraries.size(), [&](std::size_t k) { return task(o, libraries[k], {}); },
                                        o.limits, take);
    if (status) return status;
    const auto changes = diff::compare(diff::received(*sides[0], o.profile), diff::received(*sides[1], o.profile));
    if (o.json) {
        auto side = [&](std::size_t i) {
            return ordered_json{{"path", inspection::jsonText(o.paths[i])},
                                {"kind", library[i] ? "library" : "interface"}};
        };
        ordered_json found = {{"old", side(0)}, {"new", side(1)}, {"host", inspection::hostObject(o.profile)}};
        found.update(diff::json(changes));
        const ordered_json run = {{"format", kJsonFormat}, {"inspector", kVersion}, {"diff", found}};
        std::cout << run.dump(2) << '\n';
    } else {
        std::cout << (o.markdown ? diff::markdown(changes, o.paths[0], o.paths[1]) : diff::text(changes));
    }
    return diff::status(changes);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on Linux, so that listings compare across targets.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    CLI::App app{"", "inspector"};
    usage::describe(app);
    app.allow_windows_style_options(false);  // "/tmp/x.dll" is a path, not an option
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("inspector ") + kVersion, "print the inspector's version and exit");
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
                            ->check(usage::form("V"));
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
    app.add_flag("--require-sandbox", o.limits.requireSandbox,
                 "refuse to run plug-in code where the system lacks a protection the sandbox uses");
    app.add_option("--timeout", o.limits.timeout, "the time one library's inspection may take")
        ->capture_default_str()
        ->type_name("SECONDS")
        ->check(usage::form("SECONDS"));
    auto* jsonFlag = app.add_flag("--json", o.json, "the listing as JSON: one object with an entry per library");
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
            childWhere, childResult);
    }
    // What the sandbox cannot do here, said once for the whole run.
    const std::vector<std::string> missing = isolation::missingProtections();
    for (const std::string& m : missing)
        std::cerr << "inspector: " << (o.limits.requireSandbox ? "" : "note: ") << m << '\n';
    if (!missing.empty() && o.limits.requireSandbox) return kNotInspected;
    return o.diff ? compareTwo(o) : o.reference ? reference(o) : o.checking ? check(o) : list(o);
}
