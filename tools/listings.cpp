// The text and JSON listings of what a host received.
#include <filesystem>

#include "inspection.h"
#include "listing.h"
#include "paths.h"
#include "text.h"

namespace inspection {
namespace {

using nlohmann::ordered_json;
using namespace simhost;

// JSON escapes what JSON must; a text that is not valid UTF-8, which JSON
// cannot carry, is given in the terminal's escape form (simhost::shown)
// rather than with its bytes replaced, so nothing of it is lost.
ordered_json text(const std::string& t) { return validUtf8(t) ? ordered_json(t) : ordered_json(shown(t)); }
// An absent text becomes null while an empty one stays "", so a reader can tell the two apart.
ordered_json text(const std::optional<std::string>& t) { return t ? text(*t) : ordered_json(nullptr); }

// A routine by its listing name; null when there is none.
ordered_json routine(const RoutineName& r) { return r ? ordered_json(*r) : ordered_json(nullptr); }

}  // namespace

// Gives other files the conversion that is local to this one, under the same rules for null and
// for invalid UTF-8.
ordered_json jsonText(const std::optional<std::string>& t) { return text(t); }

ordered_json hostObject(const Profile& profile) {
    ordered_json withheld = ordered_json::array();
    for (Entry e : kEntries)
        if (!profile.offers(e)) withheld.push_back(entryName(e));
    ordered_json late = ordered_json::object();
    // Keyed by entry name, with the number the profile holds for that entry as the value; with no
    // such entries the result is an empty object, not null.
    for (const auto& [e, n] : profile.offeredFromLookup) late[entryName(e)] = n;
    const bool versioned = profile.offers(Entry::REALGetRBVersion);
    // A braced list whose items are all pairs starting with a string becomes a JSON object, with
    // its keys in the order written here.
    return {{"description", profile.describe()},
            // As the text listing gives it, so that NaN and infinities have a form too.
            {"version", versioned ? ordered_json(simhost::versionText(profile.version)) : ordered_json(nullptr)},
            {"withheld", withheld},
            {"offeredFromLookup", late}};
}

namespace {

// Reserved words by number.
ordered_json reserved(const std::vector<ReservedWord>& words) {
    // Made an object up front, so that no words at all gives {} and not null.
    ordered_json out = ordered_json::object();
    // JSON keys are strings, so a word numbered 3 is listed under "3". A number that occurs twice
    // keeps its first position but takes the later value.
    for (const ReservedWord& w : words) out[std::to_string(w.number)] = w.value;
    return out;
}

// Builds one JSON document from the calls walk() makes. Members and problems carry no reference to
// their owner: they go to whatever was added last, so the order of calls decides where they land.
class JsonPrinter final : public ListingPrinter {
public:
    explicit JsonPrinter(const std::string& library) { out_["library"] = text(library); }
    // Moves the document out, so it is to be called once, after the walk.
    ordered_json take() { return std::move(out_); }

    // Creates both lists before anything is registered, so a host that received nothing still
    // shows them as empty arrays.
    void host(const Profile& profile) override {
        out_["host"] = hostObject(profile);
        out_["classes"] = ordered_json::array();
        out_["globals"] = ordered_json::array();
    }
    void beginClass(const ListedClass& l) override {
        const RecordedClass& c = l.recorded;
        const ClassDefinition& r = c.record;
        // An array the record leaves null is null here too; one it gives is
        // listed as far as it could be followed.
        auto members = [](const void* array) { return array ? ordered_json::array() : ordered_json(nullptr); };
        // The counts are the record's own claims, while the arrays hold only the members handed
        // over later, so the two can differ: a record with a method count of 3 and a null array
        // gives 3 beside null.
        out_["classes"].push_back({
            {"name", text(c.name)},
            {"superclass", text(c.superName)},
            {"version", c.version()},
            {"instanceDataSize", c.dataSize()},
            {"flags", c.flags()},
            {"constructor", routine(l.constructor)},
            {"destructor", routine(l.destructor)},
            {"reserved", reserved(l.reserved)},
            {"counts",
             {{"properties", r.propertyCount},
              {"methods", r.methodCount},
              {"events", r.eventCount},
              {"constants", r.constantCount},
              {"sharedMethods", r.sharedMethodCount}}},
            {"properties", members(r.properties)},
            {"methods", members(r.methods)},
            {"events", members(r.events)},
            {"constants", members(r.constants)},
            {"sharedMethods", members(r.sharedMethods)},
            {"problems", ordered_json::array()},
        });
        // A global seen earlier may have left this pointing at "globals"; problems from here on
        // belong to the new class.
        problems_ = "classes";
    }
    void property(const ListedProperty& l) override {
        const RecordedProperty& p = l.recorded;
        member("properties", {{"name", text(p.name)},
                              {"type", text(p.type)},
                              {"flags", p.flags},
                              {"getter", routine(l.getter)},
                              {"setter", routine(l.setter)},
                              {"accessorParameter", p.accessorParameter},
                              {"reserved", reserved(l.reserved)}});
    }
    void method(const ListedMethod& l) override {
        const RecordedMethod& m = l.recorded;
        // A legacy method has null for its flags rather than a number, so that it is not mistaken
        // for one whose flags are 0.
        ordered_json out = {{"declaration", text(m.declaration)},
                            {"legacy", m.legacy},
                            {"flags", m.legacy ? ordered_json(nullptr) : ordered_json(m.flags)},
                            {"function", routine(l.function)},
                            {"setter", routine(l.setter)}};
        using Kind = ListedMethod::Kind;
        // Methods and shared methods go into the current class and have no problem list of their
        // own; what is wrong with them is listed under the class. Only a global goes on to the
        // lines below.
        if (l.kind != Kind::Global) return member(l.kind == Kind::Method ? "methods" : "sharedMethods", std::move(out));
        out["problems"] = ordered_json::array();
        out_["globals"].push_back(std::move(out));
        problems_ = "globals";
    }
    void event(const RecordedEvent& e) override {
        member("events", {{"declaration", text(e.declaration)}, {"reserved", e.record.reserved}});
    }
    void constant(const RecordedConstant& k) override {
        member("constants", {{"declaration", text(k.declaration)}, {"reserved", k.record.reserved}});
    }
    // Needs a class or global to have been added already, since back() on an empty array is
    // undefined.
    void problem(const std::string& p) override { out_[problems_].back()["problems"].push_back(text(p)); }
    // The "log" key exists only if this is called, so a listing without a log differs from one
    // whose log is empty.
    void beginLog() override { out_["log"] = ordered_json::array(); }
    void logged(const LogEntry& l) override {
        const Event& e = l.event;
        // A lookup has its own shape, with whether it was answered in place of an argument.
        if (e.type == Event::Type::Lookup) {
            out_["log"].push_back({{"event", "lookup"}, {"name", text(e.name())}, {"answered", e.answered}});
            return;
        }
        ordered_json out = {{"event", "call"}, {"name", e.name()}};
        using A = LogEntry::Argument;
        // Adds at most one key, named after the kind of argument; a call without one keeps just
        // "event" and "name".
        switch (l.argument) {
            case A::Version: out["version"] = e.argument; break;
            case A::Class: out["class"] = text(l.registered); break;
            case A::Method: out["method"] = text(l.registered); break;
            case A::Object: out["object"] = e.argument; break;
            case A::None: break;
        }
        out_["log"].push_back(std::move(out));
    }

private:
    // Into the class given last, unless the record left that array null.
    void member(const char* list, ordered_json item) {
        // The list name must be one that beginClass() wrote: any other would be created here as
        // null, and the item silently dropped.
        ordered_json& members = out_["classes"].back()[list];
        if (members.is_array()) members.push_back(std::move(item));
    }

    ordered_json out_ = ordered_json::object();
    // Names the array in out_ whose last element takes the problem; beginClass() and a global
    // method() switch it.
    const char* problems_ = "classes";  // where the next problem belongs
};

}  // namespace

// Drops the folders and only the last extension: "dir/a.b.so" gives "a.b".
std::string libraryName(const std::string& path) { return simhost::utf8Of(simhost::pathOf(path).stem()); }

std::string textListing(const std::string& library, const Recording& host, bool log) {
    return "library: " + shown(library) + "\n" + listing(host, {.log = log});
}

// The printer must exist before the walk, as its constructor writes "library" and so makes it the
// first key.
ordered_json jsonListing(const std::string& library, const Recording& h, bool log) {
    JsonPrinter printer(library);
    walk(h, printer, {.log = log});
    return printer.take();
}

}  // namespace inspection
