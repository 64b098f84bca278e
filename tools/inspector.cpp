// Shows what a host receives from plug-in libraries: loads each into the
// simulated host with a chosen host profile and prints the listing, the same
// as JSON, the violations of what hosts rely on, or an interface reference.
// Plug-in code runs in child processes, so that whatever it does comes back
// as a report.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "check.h"
#include "decl.h"
#include "declaration.h"
#include "deliverables.h"
#include "diff.h"
#include "inspection.h"
#include "interface.h"
#include "isolation.h"
#include "paths.h"
#include "record.h"
#include "recording.h"
#include "text.h"
#include "usage.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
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
    bool houseStyle = false;  // --check notes this project's own spelling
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
template <class Json>
void classNames(const simhost::Recording& host, Json& registers, Json& uses) {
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
            record::json registers = record::json::array(), uses = record::json::array();
            classNames(report->received, registers, uses);
            sent["check"] = {{"classes", report->classes},
                             {"globals", report->globals},
                             {"violations", violations(report->violations)},
                             {"notes", violations(report->notes)},
                             {"registers", std::move(registers)},
                             {"uses", std::move(uses)}};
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
            childArguments(o, index, skips), {o.paths[index]}};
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

// Which of our own libraries registers a class, as its file ("Lumivex.dll");
// empty for a class of no library we know.
std::string providerOf(const std::string& name) {
    for (const auto& c : kDeliverableClasses)
        if (decl::sameWord(c.name, name)) return std::string(c.deliverable) + usage::kLibrarySuffix;
    return "";
}

std::string needsText(const std::string& name, const ordered_json& need) {
    std::string given, host, none;
    for (const auto& [cls, by] : need.items()) {
        std::string& list = !by.is_null() ? given : decl::isHostClass(cls) ? host : none;
        list += (list.empty() ? "" : ", ") + cls;
        if (!by.is_null()) list += " (" + by.get<std::string>() + ")";
        else if (&list == &none)
            if (const std::string from = providerOf(cls); !from.empty()) list += " (" + from + ")";
    }
    std::string out = "needs: " + name + ": " + (given.empty() ? "nothing from the other libraries" : given);
    if (!none.empty()) out += "; from no library given: " + none;
    if (!host.empty()) out += "; left to the host: " + host;
    return out + '\n';
}

// With several libraries, as in a Plugins folder: each class a library's
// declarations use that neither the host nor any library given provides.
std::vector<simhost::Violation> missingClasses(const ordered_json& need) {
    std::vector<simhost::Violation> out;
    for (const auto& [cls, by] : need.items()) {
        if (!by.is_null() || decl::isHostClass(cls)) continue;
        const std::string from = providerOf(cls);
        out.push_back({cls, "",
                       "used in its declarations, but neither the host nor any library given provides it" +
                           (from.empty() ? "" : "; " + from + " does")});
    }
    return out;
}

// Each library's name in the output: its file name less the extension, so
// that a .so and a .dll list alike, or the path as given where two of the
// run would share a name, so that no two lines pass for one library.
std::vector<std::string> outputNames(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    std::map<std::string, std::set<std::string>> pathsNamed;
    for (const std::string& p : paths) pathsNamed[simhost::lowered(inspection::libraryName(p))].insert(p);
    for (const std::string& p : paths) {
        std::string name = inspection::libraryName(p);
        names.push_back(pathsNamed[simhost::lowered(name)].size() > 1 ? p : name);
    }
    return names;
}

// A record that does not hold together: that library was not inspected.
void malformed(const std::string& path, const record::Malformed& e, std::string& reason, int& status,
               std::ostream& err) {
    notInspected(path + ": could not be inspected (its record is malformed: " + e.what() + ")", reason, status, err);
}

// What a child's check found, read from its record (record::Malformed when
// it does not hold together).
struct Checked {
    std::size_t classes = 0, globals = 0;
    std::vector<simhost::Violation> found, notes;
};

Checked checkedFrom(const record::json& sent) {
    auto violations = [](const record::json& list) {
        std::vector<simhost::Violation> out;
        for (const record::json& v : record::array(list)) {
            if (record::array(v).size() != 3) throw record::Malformed("a violation of the wrong shape");
            out.push_back({record::text(v[0]), record::text(v[1]), record::text(v[2])});
        }
        return out;
    };
    Checked c;
    c.classes = record::word(record::field(sent, "classes"));
    c.globals = record::word(record::field(sent, "globals"));
    c.found = violations(record::field(sent, "violations"));
    c.notes = violations(record::field(sent, "notes"));
    return c;
}

// A library's --check lines and its summary.
std::string checkText(const std::string& name, const Checked& c, const Options& o) {
    const std::string shown = simhost::shown(name);
    std::string text;
    for (const simhost::Violation& v : c.found) text += shown + ": " + simhost::shown(v.text()) + '\n';
    if (o.houseStyle)
        for (const simhost::Violation& v : c.notes) text += shown + ": note: " + simhost::shown(v.text()) + '\n';
    return text + shown + ": " + plural(c.classes, "class", "classes") + ", " +
           plural(c.globals, "global method", "global methods") + ", " +
           (c.found.empty() ? "no violations" : plural(c.found.size(), "violation", "violations")) +
           " (host: " + o.profile.describe() + ")\n";
}

// The same as a library's JSON `check`; a text that is not UTF-8 in its
// escaped form, as everywhere in the JSON.
ordered_json checkJson(const Checked& c, const Options& o) {
    auto text = [](const std::string& t) { return simhost::validUtf8(t) ? t : simhost::shown(t); };
    auto list = [&](const std::vector<simhost::Violation>& all) {
        ordered_json out = ordered_json::array();
        for (const simhost::Violation& v : all)
            out.push_back({{"owner", text(v.owner)}, {"member", text(v.member)}, {"message", text(v.message)}});
        return out;
    };
    ordered_json out = {{"host", o.profile.describe()},
                        {"classes", c.classes},
                        {"globals", c.globals},
                        {"violations", list(c.found)}};
    if (o.houseStyle) out["notes"] = list(c.notes);
    return out;
}

// The JSON of a run: one object whatever the number of libraries, an entry
// for each library given, in order (docs/inspector.schema.json).
constexpr int kJsonFormat = 1;

// Each library in children of its own, its record given to `accept` with
// where its output and messages go. A member that crashes or ends the
// process is reported, and the library inspected again with it skipped (the
// work reports it in its place), all libraries that need it in the next
// round; with `crashIsFinding`, that is the work's finding and no failure
// of the run. Output and messages are shown once a library and those before
// it are done, as they would come one library after another. `reasons`
// keeps why each library that was not inspected was not.
using Accept = std::function<void(std::size_t, record::json&, std::ostream& out, std::ostream& err)>;
void inspectSkipping(const Options& o, const char* expected, bool crashIsFinding, int& status,
                     std::vector<std::string>& reasons, const Accept& accept) {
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
            std::string reason;
            int failed = 0;
            std::ostringstream said;  // of a crash the next run reports, nothing
            auto sent = received(o, i, outcome, expected, failed, reason, said);
            done[i] = true;
            auto fails = [&] {
                status = std::max(status, failed);
                messages[i] << said.str();
                if (reasons[i].empty()) reasons[i] = reason;
            };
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

int listOrCheck(const Options& o) {
    int status = 0;
    std::vector<ordered_json> envelopes;  // of the libraries inspected
    std::vector<std::string> names;
    std::vector<std::string> reasons(o.paths.size());
    std::vector<std::optional<std::size_t>> inspected(o.paths.size());  // its envelope
    std::vector<Checked> checks(o.paths.size());
    const std::vector<std::string> given = outputNames(o.paths);
    // Each library's record as its child's outcome comes, in the order given.
    auto accept = [&](std::size_t i, record::json* sent, std::ostream& err) {
        const std::string& path = o.paths[i];
        const std::string& name = given[i];
        if (!sent) return;
        try {
            if (o.checking) {
                checks[i] = checkedFrom(*sent);
                ordered_json envelope = {{"registers", ordered_json::array()}, {"uses", ordered_json::array()}};
                for (const char* key : {"registers", "uses"})
                    for (const record::json& c : record::array(record::field(*sent, key)))
                        envelope[key].push_back(record::text(c));
                inspected[i] = envelopes.size();
                envelopes.push_back(std::move(envelope));
                names.push_back(name);
                return;
            }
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
            malformed(path, e, reasons[i], status, err);
        }
    };
    if (o.checking) {
        // A member that crashes is a finding of the check, which goes on without it.
        inspectSkipping(o, "check", true, status, reasons,
                        [&](std::size_t i, record::json& sent, std::ostream&, std::ostream& err) {
                            accept(i, &sent, err);
                        });
    } else {
        isolation::runEach(o.paths.size(), [&](std::size_t i) { return task(o, i, {}); }, o.limits,
                           [&](std::size_t i, const isolation::Outcome& outcome) {
                               auto sent = received(o, i, outcome, "recording", status, reasons[i], std::cerr);
                               accept(i, sent ? &*sent : nullptr, std::cerr);
                           });
    }
    if (o.writeInterface) return status;
    const bool several = o.paths.size() > 1;
    std::vector<ordered_json> need = several ? needs(envelopes, names) : std::vector<ordered_json>{};
    if (o.checking) {
        for (std::size_t i = 0; i < o.paths.size(); ++i) {
            if (!inspected[i]) continue;
            if (several)
                for (simhost::Violation& v : missingClasses(need[*inspected[i]])) checks[i].found.push_back(std::move(v));
            if (!checks[i].found.empty()) status = std::max(status, kViolations);
            if (o.json) envelopes[*inspected[i]]["json"] = {{"check", checkJson(checks[i], o)}};
            else std::cout << checkText(given[i], checks[i], o);
        }
        if (!o.json) return status;
    }
    if (o.json) {
        ordered_json libraries = ordered_json::array();
        for (std::size_t i = 0; i < o.paths.size(); ++i) {
            const std::string& name = given[i];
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

// The reference: a library that cannot be inspected is left out, and the
// others' reference printed.
int reference(const Options& o) {
    int status = 0;
    std::vector<std::optional<record::json>> found(o.paths.size());
    std::vector<std::string> reasons(o.paths.size());
    inspectSkipping(o, "reference", false, status, reasons, [&](std::size_t i, record::json& sent, std::ostream&,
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
    const std::vector<std::string> given = outputNames(o.paths);
    for (std::size_t i = 0; i < o.paths.size(); ++i)
        if (found[i]) facts.emplace_back(given[i], std::move(*found[i]));
    if (!facts.empty()) std::cout << inspection::referenceMarkdown(facts);
    return status;
}

// A side of --diff is a library when it says so by its first bytes or its
// suffix (one that is no library then gets the loader's own message), and
// an interface file otherwise.
bool isLibrary(const std::string& path) {
    char magic[4] = {};
    std::ifstream(simhost::pathOf(path), std::ios::binary).read(magic, sizeof magic);
    auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && simhost::lowered(path.substr(path.size() - suffix.size())) == suffix;
    };
    return std::string_view(magic, 4) == "\x7f" "ELF" || std::string_view(magic, 2) == "MZ" || ends(".so") ||
           ends(".dll");
}

// An interface file, read as the placeholder generator reads it; nothing,
// with one line on stderr, when it cannot be.
std::optional<interfaces::Interface> interfaceFile(const std::string& path) {
    std::ifstream file(simhost::pathOf(path), std::ios::binary);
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
    if (o.paths[0] == o.paths[1] ||
        std::filesystem::equivalent(simhost::pathOf(o.paths[0]), simhost::pathOf(o.paths[1]), ignored)) {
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

int main(int argc, char** argv) {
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
