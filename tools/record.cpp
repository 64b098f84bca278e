// The recording as a structured value and back, checked field by field.
#include "record.h"

#include <cstring>

#include "isolation.h"

namespace record {
namespace {

using namespace simhost;

// A record as handed over, as its words: its fields are only ever listed,
// never followed, so the parent needs their values and not their meaning.
template <class Record>
json words(const Record& r) {
    static_assert(sizeof(Record) % 4 == 0 && std::is_trivially_copyable_v<Record>);
    std::uint32_t w[sizeof(Record) / 4];
    std::memcpy(w, &r, sizeof r);
    return json(std::vector<std::uint32_t>(std::begin(w), std::end(w)));
}

template <class Record>
Record recordFrom(const json& value) {
    Record r{};
    const json& list = array(value);
    if (list.size() != sizeof(Record) / 4) throw Malformed("a record of the wrong size");
    std::uint32_t w[sizeof(Record) / 4];
    for (std::size_t i = 0; i < list.size(); ++i) w[i] = word(list[i]);
    std::memcpy(&r, w, sizeof r);
    return r;
}

json optional(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

json method(const RecordedMethod& m) {
    return {{"function", m.function}, {"setter", m.setter},       {"declarationAddress", m.declarationAddress},
            {"declaration", optional(m.declaration)}, {"flags", m.flags}, {"legacy", m.legacy}};
}

void methodFrom(const json& j, RecordedMethod& m) {
    m.function = word(field(j, "function"));
    m.setter = word(field(j, "setter"));
    m.declarationAddress = word(field(j, "declarationAddress"));
    m.declaration = optionalText(field(j, "declaration"));
    m.flags = word(field(j, "flags"));
    m.legacy = boolean(field(j, "legacy"));
}

template <class T, class Each>
json each(const std::vector<T>& items, Each f) {
    json out = json::array();
    for (const T& item : items) out.push_back(f(item));
    return out;
}

template <class T, class Each>
std::vector<T> eachFrom(const json& list, Each f) {
    std::vector<T> out;
    out.reserve(array(list).size());
    for (const json& item : list) out.push_back(f(item));
    return out;
}

std::vector<std::string> texts(const json& list) { return eachFrom<std::string>(list, text); }

json recordedClass(const RecordedClass& c) {
    return {
        {"address", c.address},
        {"record", words(c.record)},
        {"name", optional(c.name)},
        {"superName", optional(c.superName)},
        {"properties", each(c.properties,
                            [](const RecordedProperty& p) {
                                return json{{"record", words(p.record)}, {"name", optional(p.name)},
                                            {"type", optional(p.type)},  {"flags", p.flags},
                                            {"getter", p.getter},        {"setter", p.setter},
                                            {"accessorParameter", p.accessorParameter}};
                            })},
        {"methods", each(c.methods, method)},
        {"events", each(c.events,
                        [](const RecordedEvent& e) {
                            return json{{"record", words(e.record)}, {"declaration", optional(e.declaration)}};
                        })},
        {"constants", each(c.constants,
                           [](const RecordedConstant& k) {
                               return json{{"record", words(k.record)}, {"declaration", optional(k.declaration)}};
                           })},
        {"sharedMethods", each(c.sharedMethods, method)},
        {"problems", c.problems},
    };
}

RecordedMethod methodOf(const json& j) {
    RecordedMethod m;
    methodFrom(j, m);
    return m;
}

RecordedClass classFrom(const json& j) {
    RecordedClass c;
    c.address = word(field(j, "address"));
    c.record = recordFrom<ClassDefinition>(field(j, "record"));
    c.name = optionalText(field(j, "name"));
    c.superName = optionalText(field(j, "superName"));
    c.properties = eachFrom<RecordedProperty>(field(j, "properties"), [](const json& p) {
        RecordedProperty r;
        r.record = recordFrom<PropertyDefinition>(field(p, "record"));
        r.name = optionalText(field(p, "name"));
        r.type = optionalText(field(p, "type"));
        r.flags = word(field(p, "flags"));
        r.getter = word(field(p, "getter"));
        r.setter = word(field(p, "setter"));
        r.accessorParameter = word(field(p, "accessorParameter"));
        return r;
    });
    c.methods = eachFrom<RecordedMethod>(field(j, "methods"), methodOf);
    c.events = eachFrom<RecordedEvent>(field(j, "events"), [](const json& e) {
        return RecordedEvent{recordFrom<EventDefinition>(field(e, "record")), optionalText(field(e, "declaration"))};
    });
    c.constants = eachFrom<RecordedConstant>(field(j, "constants"), [](const json& k) {
        return RecordedConstant{recordFrom<ConstantDefinition>(field(k, "record")),
                                optionalText(field(k, "declaration"))};
    });
    c.sharedMethods = eachFrom<RecordedMethod>(field(j, "sharedMethods"), methodOf);
    c.problems = texts(field(j, "problems"));
    return c;
}

json event(const Event& e) {
    return {{"type", e.type == Event::Type::Lookup ? "lookup" : "call"},
            {"entry", e.entry ? json(static_cast<std::uint32_t>(*e.entry)) : json(nullptr)},
            {"asked", optional(e.asked)},
            {"answered", e.answered},
            {"argument", e.argument},
            {"problem", e.problem}};
}

// An event the listing can show: a call names an entry point, and a
// registration the class or global it registered.
Event eventFrom(const json& j, const Recording& r) {
    const std::string type = text(field(j, "type"));
    if (type != "lookup" && type != "call") throw Malformed("an event of no known type");
    Event e{type == "lookup" ? Event::Type::Lookup : Event::Type::Call, std::nullopt, std::nullopt, false, 0, ""};
    if (const json& entry = field(j, "entry"); !entry.is_null()) {
        const std::uint32_t n = word(entry);
        if (n >= std::size(kEntries)) throw Malformed("an event of no known entry point");
        e.entry = kEntries[n];
    }
    e.asked = optionalText(field(j, "asked"));
    e.answered = boolean(field(j, "answered"));
    e.argument = integer(field(j, "argument"));
    e.problem = text(field(j, "problem"));
    if (e.type == Event::Type::Call) {
        if (!e.entry) throw Malformed("a call of no entry point");
        auto within = [&](std::size_t size) { return e.argument >= 0 && static_cast<std::uint64_t>(e.argument) < size; };
        if ((*e.entry == Entry::PluginRegisterClass && !within(r.classes.size())) ||
            (*e.entry == Entry::PluginRegisterMethod && !within(r.globals.size())))
            throw Malformed("a registration of nothing recorded");
    }
    return e;
}

}  // namespace

std::string encode(const json& value) {
    std::vector<std::uint8_t> bytes = json::to_cbor(value);
    return {bytes.begin(), bytes.end()};
}

namespace {

// The DOM parser, refusing nesting deeper than any record has: the reader
// descends a level for each, and a made-up record of a million brackets
// would otherwise exhaust the parent's stack.
class Bounded : public nlohmann::json_sax<json> {
public:
    explicit Bounded(json& into) : dom_(into, false) {}
    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
    bool string(string_t& v) override { return dom_.string(v); }
    bool binary(binary_t& v) override { return dom_.binary(v); }
    bool start_object(std::size_t n) override { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
    bool key(string_t& v) override { return dom_.key(v); }
    bool end_object() override { return --depth_, dom_.end_object(); }
    bool start_array(std::size_t n) override { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
    bool end_array() override { return --depth_, dom_.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr int kMaxDepth = 16;
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
};

}  // namespace

std::optional<json> decode(const std::string& bytes) {
    if (bytes.size() > isolation::kMaxResult) return std::nullopt;
    json value;
    Bounded sax(value);
    if (!json::sax_parse(bytes, &sax, json::input_format_t::cbor, true)) return std::nullopt;
    return value;
}

const json& field(const json& object, const char* name) {
    if (!object.is_object()) throw Malformed("not an object where one belongs");
    auto found = object.find(name);
    if (found == object.end()) throw Malformed(std::string("no ") + name);
    return *found;
}

std::string text(const json& value) {
    if (!value.is_string()) throw Malformed("not a text where one belongs");
    return value.get<std::string>();
}

std::optional<std::string> optionalText(const json& value) {
    if (value.is_null()) return std::nullopt;
    return text(value);
}

std::uint32_t word(const json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) throw Malformed("not a word");
    return value.get<std::uint32_t>();
}

std::int64_t integer(const json& value) {
    if (!value.is_number_integer()) throw Malformed("not an integer");
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw Malformed("not an integer");
    return value.get<std::int64_t>();
}

bool boolean(const json& value) {
    if (!value.is_boolean()) throw Malformed("not true or false");
    return value.get<bool>();
}

const json& array(const json& value) {
    if (!value.is_array()) throw Malformed("not a list where one belongs");
    return value;
}

json toJson(const Recording& r) {
    return {{"classes", each(r.classes, recordedClass)},
            {"globals", each(r.globals,
                             [](const RecordedGlobal& g) {
                                 json out = method(g);
                                 out["read"] = g.read;
                                 out["problems"] = g.problems;
                                 return out;
                             })},
            {"log", each(r.log, event)},
            {"released", r.released}};
}

Recording recordingFrom(const json& value, const Profile& profile) {
    Recording r;
    r.profile = profile;
    r.classes = eachFrom<RecordedClass>(field(value, "classes"), classFrom);
    r.globals = eachFrom<RecordedGlobal>(field(value, "globals"), [](const json& j) {
        RecordedGlobal g;
        methodFrom(j, g);
        g.read = boolean(field(j, "read"));
        g.problems = texts(field(j, "problems"));
        return g;
    });
    r.log = eachFrom<Event>(field(value, "log"), [&](const json& j) { return eventFrom(j, r); });
    r.released = eachFrom<Address>(field(value, "released"), word);
    return r;
}

}  // namespace record
