// A stand-in for the REALbasic host: loads plug-in libraries, offers any set
// of entry points and any version, records every lookup and call with a copy
// of what it was handed, and calls member routines as the host does.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "decl.h"
#include "host.h"
#include "records.h"

namespace simhost {

using Address = std::uint32_t;
using host::Entry;
using host::entryName;
using host::kEntries;
using PluginMain = void(RBCALL*)(HostResolver);

// A host version as the shortest text that reads back as the same number
// ("2006.0399999999", "5.8"); "nan", "inf" and "-inf" for the others.
std::string versionText(double version);

// What the host offers and what it answers.
struct Profile {
    double version = 2020.0;    // what the version entry point returns
    std::set<Entry> withheld;   // the resolver answers null for these
    // An entry the resolver answers null for until its Nth lookup (1-based).
    std::map<Entry, int> offeredFromLookup;

    bool offers(Entry entry) const { return !withheld.count(entry); }
    // The version the plug-in works with: 0.0 when it cannot ask.
    double effectiveVersion() const { return offers(Entry::REALGetRBVersion) ? version : 0.0; }
    // Quiet, as the plug-ins compare: a NaN version is a new host.
    bool legacyMethods() const { return std::isless(effectiveVersion(), kMethodFlagsFrom); }
    std::string describe() const;
};

// One entry of the host's log, in the order things happened.
struct Event {
    enum class Type { Lookup, Call } type;
    // The entry point looked up or called; none for a lookup of a name that
    // is no entry point.
    std::optional<Entry> entry;
    // A lookup that named no entry point: the name asked for; none when null
    // or when it could not be read.
    std::optional<std::string> asked;
    bool answered = false;   // Lookup: a non-null address was returned
    std::int64_t argument = 0;  // Call: the version announced, the index into
                                // classes() or globals(), or the object released
    std::string problem;     // Lookup: why the name could not be read, e.g. "name: not readable"

    // The entry point's name, or the name asked for ("(null)" for none,
    // the problem in parentheses for a name that could not be read).
    std::string name() const;
};

// A reserved word of a record: its number in the record and what it held.
struct ReservedWord {
    int number;
    std::uint32_t value;
    bool pointer;  // a reserved address field: what matters is that it is null
};

// The reserved fields of each record as words, taken from the record types.
std::vector<ReservedWord> reservedWords(const ClassDefinition& record);
std::vector<ReservedWord> reservedWords(const PropertyDefinition& record);
std::vector<ReservedWord> reservedWords(const EventDefinition& record);
std::vector<ReservedWord> reservedWords(const ConstantDefinition& record);

// The arrays a class record points at, each with its count.
struct RecordArray {
    const char* what;  // "properties", ..., "shared methods"
    const void* address;
    std::int32_t count;
};
inline std::array<RecordArray, 5> arraysOf(const ClassDefinition& r) {
    return {{{"properties", r.properties, r.propertyCount},
             {"methods", r.methods, r.methodCount},
             {"events", r.events, r.eventCount},
             {"constants", r.constants, r.constantCount},
             {"shared methods", r.sharedMethods, r.sharedMethodCount}}};
}

// An address the plug-in handed over, as the 32-bit word it is.
inline Address addressOf(const void* p) { return static_cast<Address>(reinterpret_cast<std::uintptr_t>(p)); }
inline Address addressOf(Routine r) { return static_cast<Address>(r.word); }

// The copies below keep each record as it was handed over (its addresses
// point into the plug-in and are not to be followed) beside what the host
// read through them.

struct RecordedMethod {
    Address function = 0;
    Address setter = 0;
    Address declarationAddress = 0;
    std::optional<std::string> declaration;
    std::uint32_t flags = 0;
    bool legacy = false;  // read as a three-word record: no flags
};

// A global method: a method record registered on its own, with what could
// not be followed in it (a class's methods report in the class's problems).
struct RecordedGlobal : RecordedMethod {
    bool read = false;  // the record itself could be read
    std::vector<std::string> problems;
};

struct RecordedProperty {
    PropertyDefinition record{};
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::uint32_t flags = 0;
    Address getter = 0;
    Address setter = 0;
    std::uint32_t accessorParameter = 0;

    // The host keeps its value at its offset: both accessors are
    // StandardAccessor (one alone is a fault --check names).
    bool standard() const {
        return getter == static_cast<Address>(StandardAccessor) && setter == static_cast<Address>(StandardAccessor);
    }
};

struct RecordedEvent {
    EventDefinition record{};
    std::optional<std::string> declaration;
};

struct RecordedConstant {
    ConstantDefinition record{};
    std::optional<std::string> declaration;
};

// A deep copy of one class definition and its arrays, taken when it arrived.
struct RecordedClass {
    Address address = 0;        // of the live record
    ClassDefinition record{};   // as handed over
    std::optional<std::string> name;
    std::optional<std::string> superName;
    std::vector<RecordedProperty> properties;
    std::vector<RecordedMethod> methods;
    std::vector<RecordedEvent> events;
    std::vector<RecordedConstant> constants;
    std::vector<RecordedMethod> sharedMethods;
    std::vector<std::string> problems;  // what could not be followed

    std::int32_t version() const { return record.version; }
    std::uint32_t dataSize() const { return record.dataSize; }
    Address constructor() const { return addressOf(record.constructor); }
    Address destructor() const { return addressOf(record.destructor); }
    std::uint32_t flags() const { return record.flags; }
    // The live record in the plug-in: tests may patch a routine through it.
    ClassDefinition* live() const { return reinterpret_cast<ClassDefinition*>(address); }
};

// A plug-in library, loaded from a private copy so that each load starts
// with fresh static state. On Linux it stays loaded for the life of the
// process, as with a real host, so that what it allocated stays reachable;
// on Windows, where a loaded file cannot be deleted, it is unloaded and its
// copy removed when the Library goes, so that copies do not pile up.
class Library {
public:
    static std::unique_ptr<Library> load(const std::string& path, std::string& error);
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();
    PluginMain entry() const { return entry_; }
    const std::string& path() const { return path_; }
    void* symbol(const char* name) const;  // another export, for test fixtures
    // Where the library was mapped: an address minus the base is the same in
    // every load of the same file.
    Address base() const { return base_; }

private:
    std::string path_;
    std::string copy_;
    void* module_ = nullptr;
    Address base_ = 0;
    PluginMain entry_ = nullptr;
};

// The name of the folder, under the temporary folder, where the host of the
// process `process` keeps its private copies of libraries ("simhost-1234").
std::string copiesFolderName(unsigned long process);

// One host. Its entry points and resolver act for the most recently made
// host that still exists.
class Host {
public:
    explicit Host(Profile profile = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void start(PluginMain main);            // REALPluginMain with this host's resolver
    void start(const Library& library) { start(library.entry()); }
    static HostResolver resolver();

    const Profile& profile() const { return profile_; }
    const std::vector<Event>& log() const { return log_; }
    const std::vector<RecordedClass>& classes() const { return classes_; }
    const std::vector<RecordedGlobal>& globals() const { return globals_; }
    const std::vector<Address>& released() const { return released_; }  // through the release entry point

    const RecordedClass* findClass(std::string_view name) const;
    // Entry points looked up, in order; none for a name that is no entry point.
    std::vector<std::optional<Entry>> lookups() const;
    // Entry points called, in order, leaving out those in `except`.
    std::vector<Entry> calls(std::initializer_list<Entry> except = {}) const;
    int lookupCount(Entry entry) const;
    int callCount(Entry entry) const;
    void clearLog() { log_.clear(); }

    // What one host records is bounded, so that a plug-in that calls it in a
    // loop cannot exhaust memory. Past a bound the entry point does nothing
    // (the resolver answers null), `bound()` says which was reached, and
    // `onBound`, when set, is told first.
    // The texts and records copied from the plug-in share one budget of bytes.
    static constexpr std::size_t kMaxLog = 100000, kMaxLookups = 10000, kMaxRegistrations = 10000,
                                 kMaxCopied = 16u << 20;
    static inline void (*onBound)(const char* what) = nullptr;
    const std::string& bound() const { return bound_; }  // empty: none reached

    // The resolver and the entry points, as the plug-in reaches them: one
    // overload of receive() per entry point, told apart by At<E>.
    template <Entry E>
    using At = std::integral_constant<Entry, E>;
    void* resolve(const char* name);
    void receive(At<Entry::RegisterPluginVersion>, std::int32_t version);
    void receive(At<Entry::PluginRegisterClass>, ClassDefinition* definition);
    void receive(At<Entry::PluginRegisterMethod>, MethodDefinition* method);
    double receive(At<Entry::REALGetRBVersion>);
    void receive(At<Entry::REALUnlockObject>, REALobject object);

private:
    Profile profile_;
    Host* previous_;
    std::vector<Event> log_;
    std::vector<RecordedClass> classes_;
    std::vector<RecordedGlobal> globals_;
    std::vector<Address> released_;
    std::map<std::string, int> lookupsByName_;
    void called(Entry entry, std::int64_t argument = 0);
    std::size_t lookupCount_ = 0;
    std::size_t copied_ = 0;
    bool budgetSpent_ = false;
    std::string bound_;
    // Whether the log takes another entry; whether it does and `inside`
    // holds for the bound `limit` of `what`. A bound reached is noted.
    bool logHasRoom();
    bool within(bool inside, const char* what, std::size_t limit);
    void reached(const char* what, std::size_t limit);
    bool registering();
    void spent(std::size_t used, bool exhausted);
};

// Copies that never follow what they cannot trust: counts are bounded and
// null or unterminated texts are noted, not read past. A host's own copies
// also share its budget of bytes.
RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods);

// A value a routine gave back, read through its declared type.
struct Value {
    Kind kind = Kind::Void;
    bool boolean = false;
    std::int64_t integer = 0;  // Integer and Int64
    double real = 0.0;   // Double and Single
    Address pointer = 0; // String and Object
    bool isZero() const;
    std::string text() const;
};

// The longest text a host reads, its NUL included, and the most entries of
// one array: what the simulated host copies of a plug-in's records, and what
// an interface file may say.
inline constexpr std::size_t kMaxText = 65536;
inline constexpr std::int32_t kMaxEntries = 1 << 16;

// The most instance data a host gives an object. A class that declares more
// gets no object: its members are not called.
inline constexpr std::uint32_t kMaxInstanceData = 16u << 20;
// Why an object of `bytes` of instance data is not made.
std::string instanceDataTooLarge(std::uint64_t bytes);

// An object as the host makes it: its instance data, filled with a pattern so
// that any write by a routine shows.
class Instance {
public:
    // At most kMaxInstanceData; more throws std::length_error.
    explicit Instance(std::uint64_t dataSize);
    REALobject object() { return reinterpret_cast<REALobject>(data_.data()); }
    std::uint32_t dataSize() const { return size_; }
    bool untouched() const;
    // What the host itself stores, e.g. a "Handle" value.
    void store(std::uint32_t offset, std::uint32_t value);
    std::uint32_t load(std::uint32_t offset) const;
    void resetPattern();

private:
    std::uint32_t size_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> expected_;
};

// The outcome of one call made the way the host makes it.
struct Call {
    enum class Outcome {
        Returned,       // called, and its result came back where its type puts it
        NotCalled,      // no routine, or a declaration that does not parse
        WrongRegister,  // called, but did not set the registers its declared result comes back in
    };
    Value value;
    Outcome outcome = Outcome::Returned;
    bool returned() const { return outcome == Outcome::Returned; }
};

// Calls the routine at an address with the instance and argument words
// (cdecl: each integer or pointer one word, each double two), through the C
// function type that `result` implies.
Call callRoutine(Address routine, Kind result, REALobject self, std::span<const std::uint32_t> words = {});

// Argument words for a declaration's parameters: every integer-sized
// parameter gets `word`, every double `real`, every byref one `byRefSlot`.
std::vector<std::uint32_t> argumentWords(std::string_view declaration, std::uint32_t word, double real,
                                         std::uint32_t* byRefSlot);
// The same, with every object, string or array parameter given `object`
// instead: a real one, which a routine may read, as a host passes them.
std::vector<std::uint32_t> argumentWords(std::string_view declaration, std::uint32_t word, double real,
                                         std::uint32_t* byRefSlot, std::uint32_t object);

// Calls a method's function as the host would for its declaration; a text
// that does not parse makes the call fail with `problem` set.
Call callMethod(const RecordedMethod& method, Instance& instance, std::uint32_t word = 0, double real = 0.0,
                std::string* problem = nullptr);
Call callGetter(const RecordedProperty& property, Instance& instance);
void callSetter(const RecordedProperty& property, Instance& instance, std::uint32_t value);

}  // namespace simhost
