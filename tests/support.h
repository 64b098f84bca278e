// Loading the built libraries into the simulated host, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "simhost.h"

// Entry points by name in test messages.
namespace host {
inline void PrintTo(Entry entry, std::ostream* out) { *out << entryName(entry); }
}  // namespace host

// A fresh copy of a built plug-in; fails the test when it cannot be loaded.
inline std::unique_ptr<simhost::Library> loadPlugin(const std::string& name) {
    std::string error;
    auto library = simhost::Library::load(simhost::pluginBesideProgram(name), error);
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

// A record's reserved words are all zero.
inline void expectNoReserved(const std::vector<simhost::ReservedWord>& words, const std::string& what) {
    for (const simhost::ReservedWord& w : words) EXPECT_EQ(w.value, 0u) << what << ": reserved word " << w.number;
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
