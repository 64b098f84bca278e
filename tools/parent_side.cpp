// The inspector's parent side: each library in a child of its own, the
// child's outcome and message read as untrusted, and what came back handed
// to the mode's printer, the reference or --diff.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "decl.h"
#include "diff.h"
#include "inspection.h"
#include "inspector.h"
#include "interface.h"
#include "interface_file.h"
#include "paths.h"
#include "reference.h"
#include "text.h"
#include "usage.h"

namespace inspector {
namespace {

using nlohmann::ordered_json;
using usage::kNotInspected;
using usage::kViolations;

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

// A library that could not be inspected, or went wrong after its message:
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

// What a library's child came to, and the message it sent of the kind
// asked for, checked; its messages go to `err`. Nothing, with the reason in
// `err` and `reason` and `status` set, when it could not be inspected; a
// fault after the message (at unload) is reported and the message stands.
template <class Message>
std::optional<Message> received(const Options& o, std::size_t index, const isolation::Outcome& outcome, int& status,
                                std::string& reason, std::ostream& err) {
    const std::string& path = o.paths[index];
    relay(outcome, path, err);
    if (outcome.kind != isolation::Outcome::Kind::Finished)
        notInspected(failure(outcome, path, o.limits.timeout), reason, status, err);
    if (!outcome.result) return std::nullopt;
    auto sent = wire::receive<Message>(*outcome.result, o.profile);
    if (auto* why = std::get_if<std::string>(&sent)) {
        notInspected(path + ": " + *why, reason, status, err);
        return std::nullopt;
    }
    return std::move(std::get<Message>(sent));
}

// With several libraries, as in a Plugins folder: each class a library's
// declarations use that neither the host nor any library given provides.
std::vector<simhost::Violation> missingClasses(const needs::Needs& need) {
    std::vector<simhost::Violation> out;
    for (const auto& [cls, by] : need) {
        if (by || decl::isHostClass(cls)) continue;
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

// Each library in children of its own, its message given to `accept` with
// where its output and messages go. A member that crashes or ends the
// process is reported, and the library inspected again with it skipped (the
// work reports it in its place), all libraries that need it in the next
// round; with `crashIsFinding`, that is the work's finding and no failure
// of the run. Output and messages are shown once a library and those before
// it are done, as they would come one library after another. `reasons`
// keeps why each library that was not inspected was not.
template <class Message>
using Accept = std::function<void(std::size_t, Message&, std::ostream& out, std::ostream& err)>;
template <class Message>
void inspectSkipping(const Options& o, bool crashIsFinding, int& status, std::vector<std::string>& reasons,
                     const Accept<Message>& accept) {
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
            auto sent = received<Message>(o, i, outcome, failed, reason, said);
            done[i] = true;
            auto fails = [&] {
                status = std::max(status, failed);
                messages[i] << said.str();
                if (reasons[i].empty()) reasons[i] = reason;
            };
            if (sent || outcome.result) fails();
            if (sent) return accept(i, *sent, outputs[i], messages[i]);
            if (outcome.result) return;  // its message said why, or was not believed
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
    interfaces::File file = interfaces::readFile(path);
    if (file.problem != interfaces::File::Problem::None) {
        std::cerr << "inspector: " << path << ": cannot be read\n";
        return std::nullopt;
    }
    const std::vector<interfaces::Error>& errors = file.errors;
    std::optional<interfaces::Interface>& in = file.interface;
    if (!in) {
        const interfaces::Error& e = errors.front();
        std::cerr << "inspector: " << path << ":" << e.line << ": " << simhost::shown(e.message)
                  << (errors.size() > 1 ? " (and " + plural(errors.size() - 1, "more error", "more errors") + ")" : "")
                  << '\n';
    }
    return in;
}

}  // namespace

int listOrCheck(const Options& o) {
    int status = 0;
    const std::unique_ptr<Printer> printer = printerFor(o);
    const std::vector<std::string> given = outputNames(o.paths);
    std::vector<Library> libraries(o.paths.size());
    for (std::size_t i = 0; i < o.paths.size(); ++i) libraries[i].name = given[i];
    std::vector<std::string> reasons(o.paths.size());
    if (printer->checks()) {
        // A member that crashes is a finding of the check, which goes on without it.
        inspectSkipping<wire::Check>(o, true, status, reasons,
                                     [&](std::size_t i, wire::Check& sent, std::ostream&, std::ostream&) {
                                         libraries[i].inspected = true;
                                         libraries[i].classNames = sent.classNames;
                                         libraries[i].check = std::move(sent);
                                     });
    } else {
        isolation::runEach(o.paths.size(), [&](std::size_t i) { return task(o, i, {}); }, o.limits,
                           [&](std::size_t i, const isolation::Outcome& outcome) {
                               auto sent = received<wire::Listing>(o, i, outcome, status, reasons[i], std::cerr);
                               if (!sent) return;
                               Library& l = libraries[i];
                               l.inspected = true;
                               l.classNames = needs::classNames(sent->recording);
                               l.recording = std::move(sent->recording);
                               printer->inspected(l, std::cout);
                           });
    }
    // With several libraries, as in a Plugins folder, what each needs of
    // those inspected.
    const bool several = o.paths.size() > 1;
    std::vector<std::size_t> inspected;
    std::vector<needs::ClassNames> names;
    for (std::size_t i = 0; i < libraries.size(); ++i) {
        libraries[i].reason = reasons[i];
        if (!libraries[i].inspected) continue;
        inspected.push_back(i);
        names.push_back(libraries[i].classNames);
    }
    if (several) {
        std::vector<needs::Needs> need = needs::needs(names);
        for (std::size_t k = 0; k < inspected.size(); ++k) {
            for (auto& [cls, by] : need[k])
                if (by) by = inspected[*by];
            libraries[inspected[k]].needs = std::move(need[k]);
        }
    }
    for (Library& l : libraries) {
        if (!l.check) continue;
        if (several)
            for (simhost::Violation& v : missingClasses(l.needs)) l.check->violations.push_back(std::move(v));
        if (!l.check->violations.empty()) status = std::max(status, kViolations);
    }
    printer->end(libraries, several, std::cout);
    return status;
}

// The reference: a library that cannot be inspected is left out, and the
// others' reference printed.
int reference(const Options& o) {
    int status = 0;
    std::vector<std::optional<inspection::LibraryFacts>> found(o.paths.size());
    std::vector<std::string> reasons(o.paths.size());
    inspectSkipping<wire::Reference>(o, false, status, reasons,
                                     [&](std::size_t i, wire::Reference& sent, std::ostream&, std::ostream&) {
                                         found[i] = std::move(sent.facts);
                                     });
    std::vector<inspection::LibraryFacts> facts;
    const std::vector<std::string> given = outputNames(o.paths);
    for (std::size_t i = 0; i < o.paths.size(); ++i) {
        if (!found[i]) continue;
        facts.push_back(std::move(*found[i]));
        facts.back().name = given[i];
    }
    if (!facts.empty()) std::cout << inspection::referenceMarkdown(facts);
    return status;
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
        auto sent = received<wire::Listing>(o, i, outcome, status, reason, std::cerr);
        if (!sent) return;
        const simhost::Recording& recording = sent->recording;
        std::vector<interfaces::Note> notes;
        sides[i] = interfaces::fromRecorded(inspection::libraryName(o.paths[i]), recording.classes,
                                            recording.globals, notes);
        // What the kit would refuse is compared all the same.
        for (const interfaces::Note& n : notes)
            if (n.leftOut) std::cerr << "inspector: note: " << o.paths[i] << ": not compared: " << simhost::shown(n.text) << '\n';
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

}  // namespace inspector
