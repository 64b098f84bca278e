// The recording as a structured value and back, checked field by field.
#include "record.h"

#include <cstring>

#include "isolation.h"

namespace record {
namespace {

using namespace simhost;

// The records as handed over, as their words: their fields are only ever
// listed, never followed, so the parent needs their values, not their meaning.
template <class R>
concept Raw = std::same_as<R, ClassDefinition> || std::same_as<R, PropertyDefinition> ||
              std::same_as<R, EventDefinition> || std::same_as<R, ConstantDefinition>;

// Each recorded type's fields, named once: writing (T const) and reading
// both walk them, so the two cannot disagree.
template <class T, class U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// The names are the keys of the encoded object, and get throws on a missing key, so a field added
// here is at once both written and required.
template <class T, class F>
    requires Is<T, RecordedMethod>
void fields(T& m, F&& f) {
    f("function", m.function);
    f("setter", m.setter);
    f("declarationAddress", m.declarationAddress);
    f("declaration", m.declaration);
    f("flags", m.flags);
    f("legacy", m.legacy);
}

template <class T, class F>
    requires Is<T, RecordedGlobal>
void fields(T& g, F&& f) {
    using Method = std::conditional_t<std::is_const_v<T>, const RecordedMethod, RecordedMethod>;
    // The cast to the base picks the method's overload; without it the call would come back to
    // this function. Method carries T's constness, so that the cast also compiles when writing.
    // The method's keys end up in the same object as "read" and "problems".
    fields(static_cast<Method&>(g), f);
    f("read", g.read);
    f("problems", g.problems);
}

template <class T, class F>
    requires Is<T, RecordedProperty>
void fields(T& p, F&& f) {
    f("record", p.record);
    f("name", p.name);
    f("type", p.type);
    f("flags", p.flags);
    f("getter", p.getter);
    f("setter", p.setter);
    f("accessorParameter", p.accessorParameter);
}

template <class T, class F>
    requires Is<T, RecordedEvent> || Is<T, RecordedConstant>
void fields(T& e, F&& f) {
    f("record", e.record);
    f("declaration", e.declaration);
}

template <class T, class F>
    requires Is<T, RecordedClass>
void fields(T& c, F&& f) {
    f("address", c.address);
    f("record", c.record);
    f("name", c.name);
    f("superName", c.superName);
    f("properties", c.properties);
    f("methods", c.methods);
    f("events", c.events);
    f("constants", c.constants);
    f("sharedMethods", c.sharedMethods);
    f("problems", c.problems);
}

template <class T, class F>
    requires Is<T, Event>
void fields(T& e, F&& f) {
    f("type", e.type);
    f("entry", e.entry);
    f("asked", e.asked);
    f("answered", e.answered);
    f("argument", e.argument);
    f("problem", e.problem);
}

// What the listing shows; the profile is the parent's own.
template <class T, class F>
    requires Is<T, Recording>
void fields(T& r, F&& f) {
    f("classes", r.classes);
    f("globals", r.globals);
    f("log", r.log);
    f("released", r.released);
}

// --- writing ---

json put(std::uint32_t v) { return v; }
json put(std::int64_t v) { return v; }
json put(bool v) { return v; }
json put(const std::string& v) { return v; }
// An absent text becomes null, which keeps it apart from an empty one.
json put(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json put(Event::Type t) { return t == Event::Type::Lookup ? "lookup" : "call"; }
// Written as the enum's number, which get uses as an index into kEntries: the two agree only while
// kEntries[n] is the entry of value n.
json put(const std::optional<Entry>& e) { return e ? json(static_cast<std::uint32_t>(*e)) : json(nullptr); }
template <Raw R>
json put(const R& r) {
    // The record is copied as whole 32-bit words, so its size must divide by four and its bytes
    // must be copyable as they are. In a 32-bit build a ClassDefinition of 100 bytes becomes a
    // list of 25 numbers.
    static_assert(sizeof(R) % 4 == 0 && std::is_trivially_copyable_v<R>);
    std::uint32_t w[sizeof(R) / 4];
    std::memcpy(w, &r, sizeof r);
    return json(std::vector<std::uint32_t>(std::begin(w), std::end(w)));
}
// Declared ahead of the template below, whose call for a vector field must find it:
// argument-dependent lookup would search std and the element's namespace, not this one.
template <class T>
json put(const std::vector<T>& items);
// Matches only types that have a fields overload, and recurses through them: a recording writes
// its classes, and these their methods.
template <class T>
    requires requires(const T& t) { fields(t, [](const char*, const auto&) {}); }
json put(const T& value) {
    json out = json::object();
    fields(value, [&](const char* name, const auto& v) { out[name] = put(v); });
    return out;
}
template <class T>
json put(const std::vector<T>& items) {
    // An empty vector must become [] and not null, which array() would refuse on reading.
    json out = json::array();
    for (const T& item : items) out.push_back(put(item));
    return out;
}

// --- reading, each field only of its type ---

void get(const json& j, std::uint32_t& v) { v = word(j); }
void get(const json& j, std::int64_t& v) { v = integer(j); }
void get(const json& j, bool& v) { v = boolean(j); }
void get(const json& j, std::string& v) { v = text(j); }
void get(const json& j, std::optional<std::string>& v) { v = optionalText(j); }
void get(const json& j, Event::Type& t) {
    const std::string type = text(j);
    if (type != "lookup" && type != "call") throw Malformed("an event of no known type");
    t = type == "lookup" ? Event::Type::Lookup : Event::Type::Call;
}
void get(const json& j, std::optional<Entry>& e) {
    e.reset();
    if (j.is_null()) return;
    const std::uint32_t n = word(j);
    // Checked before the number is used as an index, as it comes from the child.
    if (n >= std::size(kEntries)) throw Malformed("an event of no known entry point");
    e = kEntries[n];
}
template <Raw R>
void get(const json& j, R& r) {
    const json& list = array(j);
    std::uint32_t w[sizeof(R) / 4];
    // The count must match exactly before the loop runs, since w has room for just one record:
    // where a record has 25 words, a list of 24 or 26 is refused.
    if (list.size() != std::size(w)) throw Malformed("a record of the wrong size");
    for (std::size_t i = 0; i < list.size(); ++i) w[i] = word(list[i]);
    std::memcpy(&r, w, sizeof r);
}
template <class T>
void get(const json& j, std::vector<T>& items);
template <class T>
    requires requires(T& t) { fields(t, [](const char*, auto&) {}); }
// A missing key throws through field; a key that fields does not name is ignored.
void get(const json& j, T& value) {
    fields(value, [&](const char* name, auto& v) { get(field(j, name), v); });
}
template <class T>
void get(const json& j, std::vector<T>& items) {
    items.clear();
    // array also guards the loop below, which would otherwise walk the values of an object just as
    // readily.
    items.reserve(array(j).size());
    for (const json& item : j) get(item, items.emplace_back());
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
    // The false turns off the DOM parser's exceptions, so that a failure comes back as a false
    // result.
    explicit Bounded(json& into) : dom_(into, false) {}
    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
    bool string(string_t& v) override { return dom_.string(v); }
    bool binary(binary_t& v) override { return dom_.binary(v); }
    // Sixteen open containers are accepted and the seventeenth stops the parse. A recording needs
    // six: the recording, its classes, a class, its properties, a property and that property's
    // record.
    bool start_object(std::size_t n) override { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
    bool key(string_t& v) override { return dom_.key(v); }
    // The comma operator lowers the depth first and then returns the DOM parser's answer, so
    // siblings do not add up.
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
    // Tested before parsing, so that no work or memory goes into a result over the limit.
    if (bytes.size() > isolation::kMaxResult) return std::nullopt;
    json value;
    Bounded sax(value);
    // The last argument asks for strict parsing: bytes left over after the value make it fail.
    if (!json::sax_parse(bytes, &sax, json::input_format_t::cbor, true)) return std::nullopt;
    return value;
}

// The reference points into `object`, which must outlive its use.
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

// Only null means absent; a missing key has already been refused by field.
std::optional<std::string> optionalText(const json& value) {
    if (value.is_null()) return std::nullopt;
    return text(value);
}

std::uint32_t word(const json& value) {
    // The type test comes first, so a negative or fractional number never reaches the conversion.
    // 0xFFFFFFFF is the largest value taken; one more is refused.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) throw Malformed("not a word");
    return value.get<std::uint32_t>();
}

std::int64_t integer(const json& value) {
    if (!value.is_number_integer()) throw Malformed("not an integer");
    // is_number_integer holds for unsigned numbers too, and one above INT64_MAX would not survive
    // the conversion: 9223372036854775807 passes, 9223372036854775808 throws.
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

json toJson(const Recording& r) { return put(r); }

// The recording, and what the listing relies on besides the types: a call
// names an entry point, and a registration the class or global it registered.
Recording recordingFrom(const json& value, const Profile& profile) {
    Recording r;
    get(value, r);
    // The profile is not among the fields read, so it is set from the caller's.
    r.profile = profile;
    for (const Event& e : r.log) {
        if (e.type != Event::Type::Call) continue;
        if (!e.entry) throw Malformed("a call of no entry point");
        // With two classes recorded, a class registration may carry 0 or 1, while 2 and -1 throw.
        // Arguments of calls to other entry points are not checked.
        auto within = [&](std::size_t size) { return e.argument >= 0 && static_cast<std::uint64_t>(e.argument) < size; };
        if ((*e.entry == Entry::PluginRegisterClass && !within(r.classes.size())) ||
            (*e.entry == Entry::PluginRegisterMethod && !within(r.globals.size())))
            throw Malformed("a registration of nothing recorded");
    }
    return r;
}

}  // namespace record
