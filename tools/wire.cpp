// The messages a child sends as structured values and back, checked field
// by field.
#include "wire.h"

#include <cstring>

#include "isolation.h"
#include "text.h"

namespace wire {
namespace {

using namespace simhost;

// Readers that take a field only when it is exactly of its type.
const json& field(const json& object, const char* name) {
    // The reference returned points into the object handed in, so it lasts only as long as that
    // json does. A wrong shape and a missing key throw the same type with different words, and the
    // text of what was thrown ends up in the message receive() returns.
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

// The range is tested on the 64-bit value because reading straight into 32 bits would cut it
// silently: 4294967296 would arrive as 0. A negative number is refused by the first test, since
// the library holds it as signed.
std::uint32_t word(const json& value) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) throw Malformed("not a word");
    return value.get<std::uint32_t>();
}

// is_number_integer() accepts both signed and unsigned values, so the upper half of the unsigned
// range needs its own test: 9223372036854775808 would otherwise turn into the lowest negative
// number.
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

// Hands back the same reference it was given, so it can wrap field() in a range-for without
// copying the list or leaving a dangling temporary.
const json& array(const json& value) {
    if (!value.is_array()) throw Malformed("not a list where one belongs");
    return value;
}



// The records as handed over, as their words: their fields are only ever
// listed, never followed, so the parent needs their values, not their meaning.
template <class R>
concept Raw = std::same_as<R, ClassDefinition> || std::same_as<R, PropertyDefinition> ||
              std::same_as<R, EventDefinition> || std::same_as<R, ConstantDefinition>;

// Each recorded type's fields, named once: writing (T const) and reading
// both walk them, so the two cannot disagree.
template <class T, class U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// T is deduced as const when writing and as non-const when reading, and Is strips that const so
// one body serves both. The strings are the keys on the wire: within one object they have to
// differ, or put() would overwrite one value with another.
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

// The method's fields land in the same object as the global's own, not in a nested one, so "read"
// and "problems" must stay distinct from the keys listed for RecordedMethod.
template <class T, class F>
    requires Is<T, RecordedGlobal>
void fields(T& g, F&& f) {
    using Method = std::conditional_t<std::is_const_v<T>, const RecordedMethod, RecordedMethod>;
    // The cast picks the overload for RecordedMethod: Is matches the exact type, so passing g as
    // it stands would call this function again without end. Method carries T's constness so that
    // the cast also works when writing.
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

// Both types share this list because each has just these two members to send; a member added to
// only one of them would need an overload of its own.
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
// The number and bool overloads are chosen by exact type. A field of plain int would be ambiguous
// among them and fail to compile, which keeps each field paired with a get() of the same type.
json put(std::int64_t v) { return v; }
json put(bool v) { return v; }
json put(const std::string& v) { return v; }
// An absent text becomes null, so it stays distinct from a text that is present but empty.
json put(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json put(Event::Type t) { return t == Event::Type::Lookup ? "lookup" : "call"; }
// The entry travels as its enumerator's number, and get() uses that number as an index into
// kEntries. The round trip holds only while each entry stands in that table at the position of its
// own value.
json put(const std::optional<Entry>& e) { return e ? json(static_cast<std::uint32_t>(*e)) : json(nullptr); }
template <Raw R>
json put(const R& r) {
    // The record is copied whole as 32-bit words, which needs a size that is a multiple of 4 and a
    // type memcpy may copy. A record of 20 bytes becomes a list of 5 numbers. The words keep the
    // machine's own layout, so writer and reader must agree on the struct.
    static_assert(sizeof(R) % 4 == 0 && std::is_trivially_copyable_v<R>);
    std::uint32_t w[sizeof(R) / 4];
    std::memcpy(w, &r, sizeof r);
    return json(std::vector<std::uint32_t>(std::begin(w), std::end(w)));
}
// Declared ahead of its body because the next template calls put() on fields that are vectors; for
// a vector of strings, argument-dependent lookup would search only std and not find it.
template <class T>
json put(const std::vector<T>& items);
template <class T>
    requires requires(const T& t) { fields(t, [](const char*, const auto&) {}); }
// Takes whatever type has a fields() overload. For each member the lambda calls put() again, so a
// class reaches its methods through the vector overload and comes back here for each of them.
json put(const T& value) {
    json out = json::object();
    fields(value, [&](const char* name, const auto& v) { out[name] = put(v); });
    return out;
}
template <class T>
json put(const std::vector<T>& items) {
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
// Compares the whole word before choosing, so an unknown text throws instead of falling through to
// Call.
void get(const json& j, Event::Type& t) {
    const std::string type = text(j);
    if (type != "lookup" && type != "call") throw Malformed("an event of no known type");
    t = type == "lookup" ? Event::Type::Lookup : Event::Type::Call;
}
void get(const json& j, std::optional<Entry>& e) {
    // Cleared first so that null leaves no entry behind even if the caller's optional already held
    // one.
    e.reset();
    if (j.is_null()) return;
    const std::uint32_t n = word(j);
    // Tested before the lookup in kEntries: with n equal to the table's size the index would
    // already be one past its end.
    if (n >= std::size(kEntries)) throw Malformed("an event of no known entry point");
    e = kEntries[n];
}
template <Raw R>
void get(const json& j, R& r) {
    const json& list = array(j);
    std::uint32_t w[sizeof(R) / 4];
    // The count must match exactly before the loop runs, since the loop is bounded by the list's
    // length and writes into the fixed array w. A list one too long would write past it; one too
    // short would leave words unset.
    if (list.size() != std::size(w)) throw Malformed("a record of the wrong size");
    for (std::size_t i = 0; i < list.size(); ++i) w[i] = word(list[i]);
    std::memcpy(&r, w, sizeof r);
}
template <class T>
void get(const json& j, std::vector<T>& items);
template <class T>
    requires requires(T& t) { fields(t, [](const char*, auto&) {}); }
// Each listed field must be present, even one that may be null, or field() throws. Keys not listed
// are ignored. A throw can leave the value partly filled, so a caller must discard it then.
void get(const json& j, T& value) {
    fields(value, [&](const char* name, auto& v) { get(field(j, name), v); });
}
template <class T>
void get(const json& j, std::vector<T>& items) {
    items.clear();
    // array() guards the loop below as well as the size: a json object can be iterated too, and
    // its values would otherwise pass for list items.
    items.reserve(array(j).size());
    // Each item is filled in place in its new slot, and the reference to that slot is finished
    // with before the next emplace_back.
    for (const json& item : j) get(item, items.emplace_back());
}

}  // namespace

// The result is binary CBOR held in a string: it can contain zero bytes, so its length must come
// from size() and not from a terminator.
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
    // The depth is counted before the DOM parser sees the container. The 16th open level is still
    // built; at the 17th the && stops short and the false ends the parse. The reference message,
    // for comparison, reaches level 6 at a method: message, facts, classes, class, methods,
    // method.
    bool start_object(std::size_t n) override { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
    bool key(string_t& v) override { return dom_.key(v); }
    // The comma lowers the depth and then returns the DOM parser's answer. Without the decrement
    // the count would be of containers in total, and a flat list of 20 objects would be refused.
    bool end_object() override { return --depth_, dom_.end_object(); }
    bool start_array(std::size_t n) override { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
    bool end_array() override { return --depth_, dom_.end_array(); }
    // Returning false makes sax_parse() fail, which decode() turns into an empty optional; the
    // details of the error are dropped.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr int kMaxDepth = 16;
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
};

}  // namespace

std::optional<json> decode(const std::string& bytes) {
    // Checked before parsing, so an oversized message costs no work and builds no tree.
    if (bytes.size() > isolation::kMaxResult) return std::nullopt;
    json value;
    Bounded sax(value);
    // The last argument asks for strict parsing: bytes left over after the first complete value
    // make the whole message fail. Whatever was built in value by then is discarded.
    if (!json::sax_parse(bytes, &sax, json::input_format_t::cbor, true)) return std::nullopt;
    return value;
}

json toJson(const Recording& r) { return put(r); }

// The recording, and what the listing relies on besides the types: a call
// names an entry point, and a registration the class or global it registered.
Recording recordingFrom(const json& value, const Profile& profile) {
    Recording r;
    get(value, r);
    r.profile = profile;
    for (const Event& e : r.log) {
        // Lookups skip the checks below, so an event in the log of a returned recording may still
        // have no entry if it is a lookup.
        if (e.type != Event::Type::Call) continue;
        if (!e.entry) throw Malformed("a call of no entry point");
        // The sign is tested before the cast to unsigned. With 3 classes recorded, arguments 0 to
        // 2 pass, while 3 and -1 are refused. For entry points other than the two registrations
        // the argument is not checked.
        auto within = [&](std::size_t size) { return e.argument >= 0 && static_cast<std::uint64_t>(e.argument) < size; };
        if ((*e.entry == Entry::PluginRegisterClass && !within(r.classes.size())) ||
            (*e.entry == Entry::PluginRegisterMethod && !within(r.globals.size())))
            throw Malformed("a registration of nothing recorded");
    }
    return r;
}

namespace {

// --- the reference's facts ---

json optional(const std::optional<std::string>& t) { return t ? json(*t) : json(nullptr); }

// The parsed form itself is not sent, only whether there was one, as "called". methodFrom()
// rebuilds it by parsing the declaration again, so the two sides need the same parser.
json toJson(const inspection::MethodFacts& m) {
    return {{"declaration", m.declaration},
            {"called", m.parsed.has_value()},
            {"kind", static_cast<int>(m.kind)},
            {"result", m.result},
            {"assignable", m.assignable},
            {"assignmentKept", m.assignmentKept},
            {"forwardsTo", m.forwardsTo ? json(*m.forwardsTo) : json(nullptr)},
            {"forwardsArguments", m.forwardsArguments},
            {"releasesByRef", optional(m.releasesByRef)},
            {"globalForm", optional(m.globalForm)}};
}

json toJson(const needs::ClassNames& names) { return {{"registers", names.registers}, {"uses", names.uses}}; }

json toJson(const inspection::LibraryFacts& l) {
    json classes = json::array();
    for (const inspection::ClassFacts& c : l.classes) {
        // Declared inside the loop because they are moved into the class's object below; each
        // class has to start with fresh lists.
        json properties = json::array(), methods = json::array(), shared = json::array();
        for (const inspection::PropertyFacts& p : c.properties)
            properties.push_back({{"name", p.name},
                                  {"type", p.type},
                                  {"standard", p.standard},
                                  {"readOnly", p.readOnly},
                                  {"result", p.result},
                                  {"assignmentKept", p.assignmentKept},
                                  {"notCalled", optional(p.notCalled)}});
        for (const inspection::MethodFacts& m : c.methods) methods.push_back(toJson(m));
        for (const inspection::MethodFacts& m : c.shared) shared.push_back(toJson(m));
        classes.push_back({{"name", c.name},
                           {"superName", optional(c.superName)},
                           {"properties", std::move(properties)},
                           {"methods", std::move(methods)},
                           {"shared", std::move(shared)},
                           {"events", c.events},
                           {"constants", c.constants},
                           {"problems", c.problems}});
    }
    return {{"classes", std::move(classes)},
            {"globals", l.globals},
            {"legacyMirrors", l.legacyMirrors},
            {"hostUse", l.hostUse},
            {"problems", l.problems},
            {"classNames", toJson(l.classNames)}};
}

std::vector<std::string> textsFrom(const json& list) {
    std::vector<std::string> out;
    for (const json& t : array(list)) out.push_back(text(t));
    return out;
}

needs::ClassNames classNamesFrom(const json& j) {
    return {textsFrom(field(j, "registers")), textsFrom(field(j, "uses"))};
}

// A method's facts, checked against what the parent can see itself: a
// method called has a declaration that parses, of the kind it says, and
// forwards only to a sibling.
inspection::MethodFacts methodFrom(const json& j, std::size_t siblings) {
    // siblings is the length of the list this method came from. Methods and shared methods are
    // counted apart, so a forwarding index refers to a place in the method's own list.
    inspection::MethodFacts m;
    m.declaration = text(field(j, "declaration"));
    // Read as a wide signed number and range-checked before the cast, so no value outside the
    // known kinds ever gets into the enum.
    const std::int64_t kind = integer(field(j, "kind"));
    // Int64 is the last kind: results in edx:eax (Int64, UInt64, Currency).
    if (kind < 0 || kind > static_cast<int>(Kind::Int64)) throw Malformed("a result of no known kind");
    m.kind = static_cast<Kind>(kind);
    if (boolean(field(j, "called"))) {
        auto parsed = parseMethod(m.declaration);
        // The parse is tested first, as its value is used right after. The kind sent must equal
        // the one worked out from the declaration; for a method not called, the kind is only
        // checked for range and parsed stays empty.
        if (!parsed || resultKind(*parsed.value) != m.kind) throw Malformed("a method called that cannot be");
        m.parsed = *parsed.value;
    }
    m.result = text(field(j, "result"));
    m.assignable = boolean(field(j, "assignable"));
    m.assignmentKept = boolean(field(j, "assignmentKept"));
    if (const json& to = field(j, "forwardsTo"); !to.is_null()) {
        m.forwardsTo = word(to);
        // Valid indexes run from 0 to siblings - 1: in a list of 3, forwarding to 2 passes and to
        // 3 throws. Code that follows the index into that list relies on this.
        if (*m.forwardsTo >= siblings) throw Malformed("forwarding to no sibling");
    }
    m.forwardsArguments = boolean(field(j, "forwardsArguments"));
    m.releasesByRef = optionalText(field(j, "releasesByRef"));
    m.globalForm = optionalText(field(j, "globalForm"));
    return m;
}

inspection::LibraryFacts factsFrom(const json& j) {
    inspection::LibraryFacts l;
    for (const json& c : array(field(j, "classes"))) {
        inspection::ClassFacts k;
        k.name = text(field(c, "name"));
        k.superName = optionalText(field(c, "superName"));
        // The values are matched to the members of PropertyFacts by position, not by name.
        // Reordering that struct's text members would still compile and put values in the wrong
        // place.
        for (const json& p : array(field(c, "properties")))
            k.properties.push_back({text(field(p, "name")), text(field(p, "type")), boolean(field(p, "standard")),
                                    boolean(field(p, "readOnly")), text(field(p, "result")),
                                    boolean(field(p, "assignmentKept")), optionalText(field(p, "notCalled"))});
        const json& methods = array(field(c, "methods"));
        // The full length is passed, not the number read so far, so a method may forward to one
        // that comes later in the list.
        for (const json& m : methods) k.methods.push_back(methodFrom(m, methods.size()));
        const json& shared = array(field(c, "shared"));
        for (const json& m : shared) k.shared.push_back(methodFrom(m, shared.size()));
        k.events = textsFrom(field(c, "events"));
        k.constants = textsFrom(field(c, "constants"));
        k.problems = textsFrom(field(c, "problems"));
        l.classes.push_back(std::move(k));
    }
    l.globals = textsFrom(field(j, "globals"));
    l.legacyMirrors = boolean(field(j, "legacyMirrors"));
    // The loop variable is a non-const reference because textsFrom() returns a temporary list of
    // copies, whose strings can be moved out; j itself stays untouched.
    for (std::string& u : textsFrom(field(j, "hostUse"))) l.hostUse.insert(std::move(u));
    l.problems = textsFrom(field(j, "problems"));
    l.classNames = classNamesFrom(field(j, "classNames"));
    return l;
}

// --- the messages: each under its own key, as {"check": ...} ---

json violations(const std::vector<Violation>& list) {
    json out = json::array();
    // Three plain strings in braces make a json list, since the library builds an object only when
    // every element is a pair starting with a string. violationsFrom() depends on this order:
    // owner, member, message.
    for (const Violation& v : list) out.push_back({v.owner, v.member, v.message});
    return out;
}

std::vector<Violation> violationsFrom(const json& list) {
    std::vector<Violation> out;
    for (const json& v : array(list)) {
        // The length is checked before indexing, because [] on a const json list does not check
        // its bounds.
        if (array(v).size() != 3) throw Malformed("a violation of the wrong shape");
        out.push_back({text(v[0]), text(v[1]), text(v[2])});
    }
    return out;
}

// Left without a body, so a message type with no specialization fails to compile. Each one
// supplies key, write and read, and read takes the profile even where it goes unused so that
// receive() can call them all alike.
template <class Message>
struct Form;

template <>
struct Form<Listing> {
    static constexpr const char* key = "recording";
    // The qualifier is needed: the toJson overloads in the unnamed namespace hide the one for
    // Recording outside it.
    static json write(const Listing& m) { return wire::toJson(m.recording); }
    static Listing read(const json& j, const Profile& profile) { return {recordingFrom(j, profile)}; }
};

template <>
struct Form<Check> {
    static constexpr const char* key = "check";
    static json write(const Check& m) {
        return {{"classes", m.classes},
                {"globals", m.globals},
                {"violations", violations(m.violations)},
                {"notes", violations(m.notes)},
                {"classNames", toJson(m.classNames)}};
    }
    static Check read(const json& j, const Profile&) {
        Check c;
        // The counts go through word(), so a negative number or one above 32 bits makes the
        // message malformed instead of showing up as a strange total.
        c.classes = word(field(j, "classes"));
        c.globals = word(field(j, "globals"));
        c.violations = violationsFrom(field(j, "violations"));
        c.notes = violationsFrom(field(j, "notes"));
        c.classNames = classNamesFrom(field(j, "classNames"));
        return c;
    }
};

template <>
struct Form<Reference> {
    static constexpr const char* key = "reference";
    static json write(const Reference& m) { return toJson(m.facts); }
    static Reference read(const json& j, const Profile&) { return {factsFrom(j)}; }
};

template <class Message>
std::string sent(const Message& m) {
    // The inner braces are one key and value pair, the outer ones the object holding it. Writer
    // and reader both take the key from Form, so it is spelled once.
    return encode({{Form<Message>::key, Form<Message>::write(m)}});
}

}  // namespace

std::string send(const Listing& m) { return sent(m); }
std::string send(const Check& m) { return sent(m); }
std::string send(const Reference& m) { return sent(m); }
// A refusal has no Form, because it can come in place of any message; receive() looks for this key
// whichever type was asked for.
std::string send(const Refusal& m) { return encode({{"error", m.why}}); }

// Gives either the message or a text saying why there is none. The order matters: decoding comes
// first, then a refusal, then the key of the type asked for, and only then the field-by-field
// reading.
template <class Message>
std::variant<Message, std::string> receive(const std::string& bytes, const Profile& profile) {
    const std::optional<json> value = decode(bytes);
    if (!value) return "could not be inspected (its record is malformed or too large)";
    // A refusal wins even if the expected key is present too. If "error" is there but is not a
    // text, this is passed over and the next test decides. contains() has to come before [], which
    // on a const json needs the key to exist.
    if (value->is_object() && value->contains("error") && (*value)["error"].is_string())
        return shown((*value)["error"].get<std::string>());
    if (!value->is_object() || !value->contains(Form<Message>::key))
        return "could not be inspected (its record is not what was asked for)";
    // The readers report a bad field by throwing from any depth; here that becomes an ordinary
    // text result, and the half-built message is dropped.
    try {
        return Form<Message>::read((*value)[Form<Message>::key], profile);
    } catch (const Malformed& e) {
        return std::string("could not be inspected (its record is malformed: ") + e.what() + ")";
    }
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A new message type needs a Form, a send() and a line here.
template std::variant<Listing, std::string> receive(const std::string&, const Profile&);
template std::variant<Check, std::string> receive(const std::string&, const Profile&);
template std::variant<Reference, std::string> receive(const std::string&, const Profile&);

}  // namespace wire
