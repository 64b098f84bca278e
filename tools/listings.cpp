// The text and JSON listings of what a host received.
#include <filesystem>

#include "inspection.h"
#include "listing.h"
#include "text.h"

namespace inspection {
namespace {

using nlohmann::ordered_json;
using namespace simhost;

// JSON escapes what JSON must; a text that is not valid UTF-8, which JSON
// cannot carry, is given in the terminal's escape form (simhost::shown)
// rather than with its bytes replaced, so nothing of it is lost.
ordered_json text(const std::string& t) { return validUtf8(t) ? ordered_json(t) : ordered_json(shown(t)); }
ordered_json text(const std::optional<std::string>& t) { return t ? text(*t) : ordered_json(nullptr); }
ordered_json texts(const std::vector<std::string>& list) {
    ordered_json out = ordered_json::array();
    for (const std::string& t : list) out.push_back(text(t));
    return out;
}

// A routine by its listing name; null when there is none.
ordered_json routine(const RoutineNames& names, Address a) {
    return a ? ordered_json(names(a)) : ordered_json(nullptr);
}

template <class T, class Each>
ordered_json array(const std::vector<T>& items, Each each) {
    ordered_json out = ordered_json::array();
    for (const T& item : items) out.push_back(each(item));
    return out;
}

ordered_json method(const RecordedMethod& m, const RoutineNames& names) {
    return {{"declaration", text(m.declaration)},
            {"legacy", m.legacy},
            {"flags", m.legacy ? ordered_json(nullptr) : ordered_json(m.flags)},
            {"function", routine(names, m.function)},
            {"setter", routine(names, m.setter)}};
}

ordered_json host(const Profile& profile) {
    ordered_json withheld = ordered_json::array();
    for (Entry e : kEntries)
        if (!profile.offers(e)) withheld.push_back(entryName(e));
    ordered_json late = ordered_json::object();
    for (const auto& [e, n] : profile.offeredFromLookup) late[entryName(e)] = n;
    const bool versioned = profile.offers(Entry::REALGetRBVersion);
    return {{"description", profile.describe()},
            // As the text listing gives it, so that NaN and infinities have a form too.
            {"version", versioned ? ordered_json(simhost::versionText(profile.version)) : ordered_json(nullptr)},
            {"withheld", withheld},
            {"offeredFromLookup", late}};
}

// Reserved words by number.
ordered_json reserved(const std::vector<ReservedWord>& words) {
    ordered_json out = ordered_json::object();
    for (const ReservedWord& w : words) out[std::to_string(w.number)] = w.value;
    return out;
}

ordered_json recordedClass(const RecordedClass& c, const RoutineNames& names) {
    const ClassDefinition& r = c.record;
    // An array the record leaves null is null here too; one it gives is
    // listed as far as it could be followed.
    auto members = [&](const void* array, ordered_json list) { return array ? list : ordered_json(nullptr); };
    auto each = [&](const RecordedMethod& m) { return method(m, names); };
    return {
        {"name", text(c.name)},
        {"superclass", text(c.superName)},
        {"version", c.version()},
        {"instanceDataSize", c.dataSize()},
        {"flags", c.flags()},
        {"constructor", routine(names, c.constructor())},
        {"destructor", routine(names, c.destructor())},
        {"reserved", reserved(reservedWords(r))},
        {"counts",
         {{"properties", r.propertyCount},
          {"methods", r.methodCount},
          {"events", r.eventCount},
          {"constants", r.constantCount},
          {"sharedMethods", r.sharedMethodCount}}},
        {"properties", members(r.properties, array(c.properties,
                                        [&](const RecordedProperty& p) {
                                            return ordered_json{
                                                {"name", text(p.name)},
                                                {"type", text(p.type)},
                                                {"flags", p.flags},
                                                {"getter", routine(names, p.getter)},
                                                {"setter", routine(names, p.setter)},
                                                {"accessorParameter", p.accessorParameter},
                                                {"reserved", reserved(reservedWords(p.record))}};
                                        }))},
        {"methods", members(r.methods, array(c.methods, each))},
        {"events", members(r.events, array(c.events,
                                           [](const RecordedEvent& e) {
                                               return ordered_json{{"declaration", text(e.declaration)},
                                                                   {"reserved", e.record.reserved}};
                                           }))},
        {"constants", members(r.constants, array(c.constants,
                                                 [](const RecordedConstant& k) {
                                                     return ordered_json{{"declaration", text(k.declaration)},
                                                                         {"reserved", k.record.reserved}};
                                                 }))},
        {"sharedMethods", members(r.sharedMethods, array(c.sharedMethods, each))},
        {"problems", texts(c.problems)},
    };
}

ordered_json event(const Event& e, const Recording& h) {
    if (e.type == Event::Type::Lookup) return {{"event", "lookup"}, {"name", text(e.name())}, {"answered", e.answered}};
    ordered_json out = {{"event", "call"}, {"name", e.name()}};
    const auto at = static_cast<std::size_t>(e.argument);
    switch (*e.entry) {
        case Entry::RegisterPluginVersion: out["version"] = e.argument; break;
        case Entry::PluginRegisterClass: out["class"] = text(h.classes[at].name); break;
        case Entry::PluginRegisterMethod: out["method"] = text(h.globals[at].declaration); break;
        case Entry::REALUnlockObject: out["object"] = e.argument; break;
        case Entry::REALGetRBVersion: break;
    }
    return out;
}

}  // namespace

std::string libraryName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

std::string textListing(const std::string& library, const Recording& host, bool log) {
    return "library: " + shown(library) + "\n" + listing(host, {.log = log});
}

ordered_json jsonListing(const std::string& library, const Recording& h, bool log) {
    const RoutineNames names(h);
    ordered_json out = {
        {"library", text(library)},
        {"host", host(h.profile)},
        {"classes", array(h.classes, [&](const RecordedClass& c) { return recordedClass(c, names); })},
        {"globals", array(h.globals,
                          [&](const RecordedGlobal& g) {
                              ordered_json out = method(g, names);
                              out["problems"] = texts(g.problems);
                              return out;
                          })},
    };
    if (log) out["log"] = array(h.log, [&](const Event& e) { return event(e, h); });
    return out;
}

}  // namespace inspection
