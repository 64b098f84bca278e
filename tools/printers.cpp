// The output modes of the listing and the check, each a printer: the text
// listing, its JSON, the interface files, and the check as text or JSON.
#include <iostream>

#include "decl.h"
#include "deliverables.h"
#include "inspection.h"
#include "inspector.h"
#include "interface.h"
#include "text.h"
#include "usage.h"

namespace inspector {
namespace {

using nlohmann::ordered_json;

// Paths and names are the user's; JSON carries only UTF-8.
std::string jsonSafe(const std::string& t) { return simhost::validUtf8(t) ? t : simhost::shown(t); }

// Each need goes to one of three lists. An index in `by` comes first, so a class that a library in
// `all` supplies counts as given even when isHostClass would accept its name. The rest split into
// the host's classes and those nobody gives. The indices must come from this same `all`, since
// they are used without a bounds test.
std::string needsText(const Library& l, const std::vector<Library>& all) {
    std::string given, host, none;
    for (const auto& [cls, by] : l.needs) {
        std::string& list = by ? given : decl::isHostClass(cls) ? host : none;
        list += (list.empty() ? "" : ", ") + cls;
        // The address tells which list was chosen above, so only a class from no given library
        // gets a hint of where to find it. When providerOf knows none, the name stands alone.
        if (by) list += " (" + all[*by].name + ")";
        else if (&list == &none)
            if (const std::string from = providerOf(cls); !from.empty()) list += " (" + from + ")";
    }
    // The first part is written even when nothing is given, the other two only when they hold
    // something: "needs: A: nothing from the other libraries; from no library given: X".
    std::string out = "needs: " + l.name + ": " + (given.empty() ? "nothing from the other libraries" : given);
    if (!none.empty()) out += "; from no library given: " + none;
    if (!host.empty()) out += "; left to the host: " + host;
    return out + '\n';
}

// A class left to the host and one that no library gives both become null; only the text form
// tells them apart.
ordered_json needsJson(const Library& l, const std::vector<Library>& all) {
    ordered_json need = ordered_json::object();
    for (const auto& [cls, by] : l.needs) need[cls] = by ? ordered_json(all[*by].name) : ordered_json(nullptr);
    return need;
}

// The run as one JSON object: an entry per library given, each with what
// its mode kept of it.
void printJson(const std::vector<Library>& libraries, bool several, std::ostream& out) {
    // Made an array at once, so that a run without libraries prints [] and not null.
    ordered_json entries = ordered_json::array();
    for (const Library& l : libraries) {
        ordered_json entry = {{"library", jsonSafe(l.name)}, {"status", l.inspected ? "inspected" : "not inspected"}};
        if (!l.reason.empty()) entry["reason"] = jsonSafe(l.reason);
        // What the printer stored in l.json is merged into the entry. Its "library" key is skipped
        // because the entry already has the name in its escaped form.
        if (l.inspected)
            for (auto& [key, value] : l.json.items())
                if (key != "library") entry[key] = value;
        // The key is present in every entry, as an empty object for a single library or one not
        // inspected.
        entry["needs"] = several && l.inspected ? needsJson(l, libraries) : ordered_json::object();
        entries.push_back(std::move(entry));
    }
    const ordered_json run = {{"format", kJsonFormat}, {"inspector", kVersion}, {"libraries", entries}};
    // With its default error handler dump throws on a string that is not UTF-8, so texts must be
    // made valid before they get here.
    out << run.dump(2) << '\n';
}

// Each listing goes out as soon as its library is inspected, but the needs wait for end, since
// they name other libraries of the run.
class TextListing : public Printer {
public:
    explicit TextListing(const Options& o) : o_(o) {}
    void inspected(Library& l, std::ostream& out) override {
        out << inspection::textListing(l.name, *l.recording, !o_.noLog) << std::flush;
    }
    void end(std::vector<Library>& libraries, bool several, std::ostream& out) override {
        if (several)
            for (const Library& l : libraries)
                if (l.inspected) out << needsText(l, libraries);
    }

private:
    // Held by reference, here and in the other printers that take options: the Options must
    // outlive the printer.
    const Options& o_;
};

class JsonListing : public Printer {
public:
    explicit JsonListing(const Options& o) : o_(o) {}
    void inspected(Library& l, std::ostream&) override {
        l.json = inspection::jsonListing(l.name, *l.recording, !o_.noLog);
    }
    void end(std::vector<Library>& libraries, bool several, std::ostream& out) override {
        printJson(libraries, several, out);
    }

private:
    const Options& o_;
};

class InterfaceFiles : public Printer {
public:
    void inspected(Library& l, std::ostream& out) override {
        out << interfaces::writeRecorded(l.name, l.recording->classes, l.recording->globals) << std::flush;
    }
    void end(std::vector<Library>&, bool, std::ostream&) override {}
};

// A library's --check lines and its summary.
class CheckText : public Printer {
public:
    explicit CheckText(const Options& o) : o_(o) {}
    bool checks() const override { return true; }
    void end(std::vector<Library>& libraries, bool, std::ostream& out) override {
        for (const Library& l : libraries) {
            // A library not inspected gets no line here, while the JSON form lists it with its
            // status.
            if (!l.inspected) continue;
            const wire::Check& c = *l.check;
            const std::string shown = simhost::shown(l.name);
            for (const simhost::Violation& v : c.violations) out << shown << ": " << simhost::shown(v.text()) << '\n';
            // Notes appear only under houseStyle and leave the summary alone: two notes and no
            // violation still end in "no violations".
            if (o_.houseStyle)
                for (const simhost::Violation& v : c.notes)
                    out << shown << ": note: " << simhost::shown(v.text()) << '\n';
            out << shown << ": " << plural(c.classes, "class", "classes") << ", "
                << plural(c.globals, "global method", "global methods") << ", "
                << (c.violations.empty() ? "no violations" : plural(c.violations.size(), "violation", "violations"))
                << " (host: " << o_.profile.describe() << ")\n";
        }
    }

private:
    const Options& o_;
};

// The same as a library's JSON `check`; a text that is not UTF-8 in its
// escaped form, as everywhere in the JSON.
class CheckJson : public Printer {
public:
    explicit CheckJson(const Options& o) : o_(o) {}
    bool checks() const override { return true; }
    void end(std::vector<Library>& libraries, bool several, std::ostream& out) override {
        auto list = [&](const std::vector<simhost::Violation>& all) {
            ordered_json items = ordered_json::array();
            for (const simhost::Violation& v : all)
                items.push_back(
                    {{"owner", jsonSafe(v.owner)}, {"member", jsonSafe(v.member)}, {"message", jsonSafe(v.message)}});
            return items;
        };
        for (Library& l : libraries) {
            if (!l.inspected) continue;
            const wire::Check& c = *l.check;
            ordered_json check = {{"host", o_.profile.describe()},
                                  {"classes", c.classes},
                                  {"globals", c.globals},
                                  {"violations", list(c.violations)}};
            if (o_.houseStyle) check["notes"] = list(c.notes);
            // Replaces whatever l.json held; printJson then copies "check" into the library's
            // entry, beside its name and status.
            l.json = {{"check", std::move(check)}};
        }
        printJson(libraries, several, out);
    }

private:
    const Options& o_;
};

}  // namespace

// The first class that sameWord matches decides. An empty result means the class is unknown, which
// needsText takes as no hint.
std::string providerOf(const std::string& name) {
    for (const auto& c : kDeliverableClasses)
        if (decl::sameWord(c.name, name)) return std::string(c.deliverable) + usage::kLibrarySuffix;
    return "";
}

// The order of the tests settles combined options: checking wins over writeInterface, and
// writeInterface over json, which then has no effect.
std::unique_ptr<Printer> printerFor(const Options& o) {
    if (o.checking) return o.json ? std::unique_ptr<Printer>(new CheckJson(o)) : std::make_unique<CheckText>(o);
    if (o.writeInterface) return std::make_unique<InterfaceFiles>();
    if (o.json) return std::make_unique<JsonListing>(o);
    return std::make_unique<TextListing>(o);
}

}  // namespace inspector
