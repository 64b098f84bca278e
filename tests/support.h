// Loading the built libraries into the simulated host, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugin_path.h"
#include "simhost.h"

// Entry points by name in test messages.
namespace host {
inline void PrintTo(Entry entry, std::ostream* out) { *out << entryName(entry); }
}  // namespace host

// A fresh copy of a built plug-in; fails the test when it cannot be loaded.
inline std::unique_ptr<simhost::Library> loadPlugin(const std::string& name) {
    std::string error;
    auto library = simhost::Library::load(pluginBesideProgram(name), error);
    EXPECT_TRUE(library) << error;
    return library;
}

// A resolver that notes each name asked for, as text, then answers as the
// current host does: for the tests that pin the protocol's own spelling.
inline std::vector<std::string> gNamesAsked;
inline void* RBCALL recordingResolver(const char* name) {
    gNamesAsked.push_back(name ? name : "(null)");
    return simhost::Host::resolver()(name);
}

// Starts a fresh copy of the plug-in in a host of this profile.
struct Started {
    std::unique_ptr<simhost::Library> library;
    std::unique_ptr<simhost::Host> host;
};

inline Started startPlugin(const std::string& name, simhost::Profile profile = {}) {
    Started s{loadPlugin(name), std::make_unique<simhost::Host>(std::move(profile))};
    if (s.library) s.host->start(*s.library);
    return s;
}

inline simhost::Profile hostVersion(double version) {
    simhost::Profile p;
    p.version = version;
    return p;
}

inline simhost::Profile hostWithout(std::set<simhost::Entry> withheld, double version = 2020.0) {
    simhost::Profile p;
    p.version = version;
    p.withheld = std::move(withheld);
    return p;
}

// Hosts on and either side of each boundary where what a plug-in hands over
// changes: method lists in four-word records from 5.9 on, shared methods
// inside their class (not as global methods) from 2006.04 on; and a host
// that cannot tell its version or gives one no host should.
struct HostCase {
    const char* name;  // a test name's part: letters, digits, underscores
    simhost::Profile profile;
    bool legacy;        // method lists in the three-word layout
    bool sharedInside;  // shared methods kept in their class
};

inline const HostCase kHostCases[] = {
    {"v2020", hostVersion(2020.0), false, true},
    {"v2006_04", hostVersion(2006.04), false, true},
    {"v2006_0399", hostVersion(2006.0399), false, false},
    {"v5_9", hostVersion(5.9), false, false},
    {"v5_8999", hostVersion(5.8999), true, false},
    {"v5_8", hostVersion(5.8), true, false},
    {"NaN", hostVersion(NAN), false, true},
    {"PlusInfinity", hostVersion(INFINITY), false, true},
    {"Minus1", hostVersion(-1.0), true, false},
    {"NoVersionEntry", hostWithout({simhost::Entry::REALGetRBVersion}), true, false},
};

inline void PrintTo(const HostCase& k, std::ostream* out) { *out << k.profile.describe(); }

inline std::string hostCaseName(const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; }

// The names of the classes a host received, in order.
inline std::vector<std::string> classNames(const simhost::Host& host) {
    std::vector<std::string> names;
    for (const auto& c : host.classes()) names.push_back(c.name.value_or("(null)"));
    return names;
}

// The class a host received by this name; fails the test, and gives an
// empty class, when there is none.
inline const simhost::RecordedClass& classNamed(const simhost::Host& host, std::string_view name) {
    if (const simhost::RecordedClass* c = host.findClass(name)) return *c;
    ADD_FAILURE() << "no class " << name;
    static const simhost::RecordedClass none;
    return none;
}

// A record's reserved words are all zero.
inline void expectNoReserved(const std::vector<simhost::ReservedWord>& words, const std::string& what) {
    for (const simhost::ReservedWord& w : words) EXPECT_EQ(w.value, 0u) << what << ": reserved word " << w.number;
}

// A class as a host of this kind received it, field by field and entry by
// entry, against what a modern host received (which the golden listings
// pin): the same interface, in the layout the host's version calls for.
inline void expectAsAModernHostReceived(const simhost::RecordedClass& c, const simhost::RecordedClass& modern,
                                        const HostCase& host) {
    using namespace simhost;
    SCOPED_TRACE(modern.name.value_or("(null)"));
    EXPECT_TRUE(c.problems.empty()) << c.problems.front();
    EXPECT_EQ(c.name, modern.name);
    EXPECT_EQ(c.superName, modern.superName);
    const ClassDefinition& r = c.record;
    EXPECT_EQ(r.version, modern.version());
    EXPECT_EQ(r.dataSize, modern.dataSize()) << "instance data";
    EXPECT_EQ(r.flags, modern.flags()) << "class flags";
    EXPECT_EQ(c.constructor() != 0, modern.constructor() != 0) << "constructor";
    EXPECT_EQ(c.destructor() != 0, modern.destructor() != 0) << "destructor";
    for (const RecordArray& a : arraysOf(r)) EXPECT_EQ(a.address == nullptr, a.count == 0) << a.what;
    expectNoReserved(reservedWords(r), "class");

    EXPECT_EQ(c.properties.size(), modern.properties.size()) << "properties";
    for (std::size_t i = 0; i < std::min(c.properties.size(), modern.properties.size()); ++i) {
        const RecordedProperty& p = c.properties[i];
        const RecordedProperty& x = modern.properties[i];
        SCOPED_TRACE(x.name.value_or("(null)"));
        EXPECT_EQ(p.name, x.name);
        EXPECT_EQ(p.type, x.type);
        EXPECT_EQ(p.flags, x.flags);
        EXPECT_EQ(p.getter == static_cast<Address>(StandardAccessor), x.getter == static_cast<Address>(StandardAccessor));
        EXPECT_EQ(p.setter != 0, x.setter != 0);
        EXPECT_EQ(p.accessorParameter, 0u);
        expectNoReserved(reservedWords(p.record), "property");
    }
    auto expectMethods = [](const std::vector<RecordedMethod>& got, const std::vector<RecordedMethod>& want,
                            bool legacy, const char* what) {
        EXPECT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(i + 1) + " " + want[i].declaration.value_or(""));
            EXPECT_EQ(got[i].declaration, want[i].declaration);
            EXPECT_EQ(got[i].legacy, legacy);
            EXPECT_EQ(got[i].flags, legacy ? 0u : want[i].flags);
            EXPECT_NE(got[i].function, 0u);
            EXPECT_EQ(got[i].setter != 0, want[i].setter != 0);
        }
    };
    expectMethods(c.methods, modern.methods, host.legacy, "method");
    if (host.sharedInside) expectMethods(c.sharedMethods, modern.sharedMethods, false, "shared method");
    else EXPECT_TRUE(c.sharedMethods.empty()) << "shared methods go as global methods";
    EXPECT_EQ(c.events.size(), modern.events.size()) << "events";
    for (std::size_t i = 0; i < std::min(c.events.size(), modern.events.size()); ++i) {
        EXPECT_EQ(c.events[i].declaration, modern.events[i].declaration);
        expectNoReserved(reservedWords(c.events[i].record), "event");
    }
    EXPECT_EQ(c.constants.size(), modern.constants.size()) << "constants";
    for (std::size_t i = 0; i < std::min(c.constants.size(), modern.constants.size()); ++i) {
        EXPECT_EQ(c.constants[i].declaration, modern.constants[i].declaration);
        expectNoReserved(reservedWords(c.constants[i].record), "constant");
    }
}

// Every routine of a class called as the host calls it, with zero arguments
// and with arbitrary ones: each gives the zero value of its declared type in
// the right register and leaves the instance data as the host made it.
inline void expectInert(const simhost::RecordedClass& c, std::uint32_t dataSize) {
    using namespace simhost;
    const std::string name = c.name.value_or("?");
    Instance instance(dataSize);
    auto lifecycle = [&](Address routine, const char* what) {
        if (!routine) return;
        Call call = callRoutine(routine, Kind::Void, instance.object());
        EXPECT_TRUE(call.returned()) << name << " " << what;
    };
    lifecycle(c.constructor(), "constructor");
    for (auto [word, real] : {std::pair<std::uint32_t, double>{0, 0.0}, {0xDEADBEEF, -1.5e300}}) {
        for (const RecordedMethod& m : c.methods) {
            std::string problem;
            Call call = callMethod(m, instance, word, real, &problem);
            const std::string what = name + " " + m.declaration.value_or("(null)");
            EXPECT_TRUE(problem.empty()) << what << ": " << problem;
            EXPECT_TRUE(call.returned()) << what << ": result in the wrong register";
            EXPECT_TRUE(call.value.isZero()) << what << " gave " << call.value.text();
            if (m.setter) {
                std::uint32_t words[] = {word, word, word};
                EXPECT_TRUE(callRoutine(m.setter, Kind::Void, instance.object(), words).returned()) << what;
            }
        }
        for (const RecordedProperty& p : c.properties) {
            if (p.getter == static_cast<Address>(StandardAccessor)) continue;
            const std::string what = name + "." + p.name.value_or("?");
            if (p.setter) callSetter(p, instance, word);
            Call call = callGetter(p, instance);
            EXPECT_TRUE(call.returned()) << what << ": result in the wrong register";
            EXPECT_TRUE(call.value.isZero()) << what << " gave " << call.value.text();
        }
    }
    lifecycle(c.destructor(), "destructor");
    EXPECT_TRUE(instance.untouched()) << name << ": a routine wrote the instance data";
}

// A host of this kind received the classes a modern host received, each in
// its layout and inert.
inline void expectClassesAsAModernHostReceived(const simhost::Host& host, const simhost::Host& modern,
                                               const HostCase& kind) {
    EXPECT_EQ(classNames(host), classNames(modern));
    for (std::size_t i = 0; i < std::min(host.classes().size(), modern.classes().size()); ++i) {
        expectAsAModernHostReceived(host.classes()[i], modern.classes()[i], kind);
        expectInert(host.classes()[i], host.classes()[i].dataSize());
    }
}

// The entry a class declares by this text, method or shared method; fails
// the test, and gives an entry without a routine, when there is none.
inline const simhost::RecordedMethod& declared(const simhost::RecordedClass& c, std::string_view declaration) {
    for (const auto* list : {&c.methods, &c.sharedMethods})
        for (const simhost::RecordedMethod& m : *list)
            if (m.declaration == declaration) return m;
    ADD_FAILURE() << c.name.value_or("?") << " declares no " << declaration;
    static const simhost::RecordedMethod none;
    return none;
}

// Its position in the class's method list.
inline std::size_t positionOf(const simhost::RecordedClass& c, std::string_view declaration) {
    for (std::size_t i = 0; i < c.methods.size(); ++i)
        if (c.methods[i].declaration == declaration) return i;
    ADD_FAILURE() << c.name.value_or("?") << " declares no " << declaration;
    return c.methods.size();
}

// Every routine address the host was handed, once per place it appears.
inline std::vector<simhost::Address> routinesOf(const simhost::Host& host) {
    using simhost::Address;
    std::vector<Address> out;
    auto add = [&](Address a) {
        if (a && a != static_cast<Address>(StandardAccessor)) out.push_back(a);
    };
    for (const auto& c : host.classes()) {
        add(c.constructor());
        add(c.destructor());
        for (const auto& p : c.properties) add(p.getter), add(p.setter);
        for (const auto& m : c.methods) add(m.function), add(m.setter);
        for (const auto& m : c.sharedMethods) add(m.function), add(m.setter);
    }
    return out;
}

// Controls of the fixture libraries built with failing_memory.cpp.
struct MemoryControl {
    void(RBCALL* fail)(int heapCall, int zeroedCall);
    int(RBCALL* sizes)(std::uint32_t* out, int capacity);

    explicit MemoryControl(const simhost::Library& library)
        : fail(reinterpret_cast<decltype(fail)>(library.symbol("FailAllocation"))),
          sizes(reinterpret_cast<decltype(sizes)>(library.symbol("AllocationSizes"))) {
        EXPECT_TRUE(fail && sizes) << library.path() << " is no fixture library";
    }
    std::vector<std::uint32_t> allocations() const {
        std::vector<std::uint32_t> out(64);
        out.resize(static_cast<std::size_t>(sizes(out.data(), 64)));
        return out;
    }
};
