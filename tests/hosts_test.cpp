// Start-up of each deliverable under hosts of every kind: every subset of
// the five entry points with every version near a boundary, entry points
// that answer late, no resolver at all, and start-up allocations that fail.
// A small model of the binding and registration rules predicts the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "deliverables.h"
#include "listing.h"
#include "support.h"

using namespace simhost;

namespace {

// What a deliverable registers, as a modern host received it: the classes
// in order, and the shared methods of those that have them.
struct Registered {
    std::string name;
    std::vector<std::string> classes;
    std::map<std::string, std::vector<std::string>> shared;
};

const Registered& described(const std::string& name) {
    static std::map<std::string, Registered> known;
    auto [at, added] = known.try_emplace(name);
    if (!added) return at->second;
    Registered& d = at->second;
    d.name = name;
    auto s = startPlugin(name);
    for (const RecordedClass& c : s.host->classes()) {
        d.classes.push_back(c.name.value_or("(null)"));
        for (const RecordedMethod& m : c.sharedMethods) d.shared[d.classes.back()].push_back(m.declaration.value_or(""));
    }
    EXPECT_FALSE(d.classes.empty()) << name;
    return d;
}

// One registered class as the rules predict it.
struct PredictedClass {
    std::string name;
    bool legacy;       // the version read for this class was below 5.9
    bool sharedMoved;  // its shared methods went as global methods
};

struct Prediction {
    std::vector<std::string> log;  // as the listing words it
    std::vector<PredictedClass> classes;
    std::vector<std::string> globals;
};

// Replays the rules against a profile: a lookup asks the host only while
// the entry is unknown (the announcement: at every start), the host
// version is read once for the fallback and again at each class, and the
// resolver answers an entry from its Nth lookup on.
class Model {
public:
    explicit Model(const Profile& profile) : profile_(profile) {}

    Prediction predict(const Registered& d) {
        if (ask(Entry::RegisterPluginVersion)) call(Entry::RegisterPluginVersion, "9");
        bound_.erase(Entry::RegisterPluginVersion);
        double cached = 0.0;
        for (std::size_t i = 0; i < d.classes.size(); ++i) {
            const std::string& name = d.classes[i];
            if (i == 0) cached = version();
            auto shared = d.shared.find(name);
            bool moved = cached < 2006.04 && shared != d.shared.end();
            bool canRegister = lookup(Entry::PluginRegisterClass);
            bool legacy = version() < 5.9;
            if (canRegister) {
                call(Entry::PluginRegisterClass, name);
                out_.classes.push_back({name, legacy, moved});
            }
            if (!moved) continue;
            for (const std::string& declaration : shared->second) {
                if (!lookup(Entry::PluginRegisterMethod)) continue;
                out_.globals.push_back(name + "_" + declaration);
                call(Entry::PluginRegisterMethod, out_.globals.back());
            }
        }
        return out_;
    }

private:
    bool ask(Entry e) {
        int nth = ++asked_[e];
        auto from = profile_.offeredFromLookup.find(e);
        bool answered = profile_.offers(e) && (from == profile_.offeredFromLookup.end() || nth >= from->second);
        out_.log.push_back(std::string("lookup ") + entryName(e) + (answered ? "" : " (not offered)"));
        if (answered) bound_.insert(e);
        return answered;
    }
    bool lookup(Entry e) { return bound_.count(e) || ask(e); }
    void call(Entry e, const std::string& argument = "") {
        out_.log.push_back(std::string("call ") + entryName(e) + (argument.empty() ? "" : " " + argument));
    }
    double version() {
        if (!lookup(Entry::REALGetRBVersion)) return 0.0;
        call(Entry::REALGetRBVersion);
        return profile_.version;
    }

    const Profile& profile_;
    std::map<Entry, int> asked_;
    std::set<Entry> bound_;
    Prediction out_;
};

// The host's log as the listing words it.
std::vector<std::string> logOf(const Host& host) {
    const Recording recording = recordingOf(host);
    std::vector<std::string> out;
    for (const Event& e : recording.log) out.push_back(logLine(logEntry(e, recording)));
    return out;
}

// The simulated host reads method lists in the layout its profile implies,
// as a real host of that version does. A class converted under the other
// reading (registered while a late version entry still answered null) would
// be read past its end, so those profiles are left out, and the test
// records which.
// FallbackIsDecidedByTheFirstVersionRead in the core's tests covers the one
// late-version case the host can read.
bool hostReadsAsConverted(const Prediction& prediction, const Profile& profile) {
    for (const PredictedClass& c : prediction.classes)
        if (c.legacy != profile.legacyMethods()) return false;
    return true;
}

// Starts the deliverable in a host of this profile and holds what it got
// against the model's prediction, record by record. Gives the names of the
// classes the host received.
std::vector<std::string> expectAsPredicted(const Registered& d, const Profile& profile) {
    SCOPED_TRACE(profile.describe());
    auto s = startPlugin(d.name, profile);
    if (!s.library) return {};
    Prediction predicted = Model(profile).predict(d);
    EXPECT_EQ(logOf(*s.host), predicted.log);
    std::vector<std::string> names = classNames(*s.host);
    if (names.size() != predicted.classes.size()) {
        ADD_FAILURE() << names.size() << " classes, " << predicted.classes.size() << " predicted";
        return names;
    }
    for (std::size_t i = 0; i < predicted.classes.size(); ++i) {
        const RecordedClass& c = s.host->classes()[i];
        const PredictedClass& p = predicted.classes[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(c.name, p.name);
        EXPECT_THAT(c.problems, ::testing::IsEmpty());
        EXPECT_FALSE(c.methods.empty());
        for (const RecordedMethod& m : c.methods) {
            EXPECT_EQ(m.legacy, p.legacy);
            EXPECT_TRUE(m.declaration && m.function) << m.declaration.value_or("(null)");
        }
        auto shared = d.shared.find(p.name);
        std::size_t kept = shared == d.shared.end() || p.sharedMoved ? 0 : shared->second.size();
        EXPECT_EQ(c.sharedMethods.size(), kept);
        if (p.sharedMoved) {
            EXPECT_EQ(c.record.sharedMethods, nullptr) << "shared methods field";
        }
    }
    EXPECT_EQ(s.host->globals().size(), predicted.globals.size());
    for (const RecordedMethod& g : s.host->globals()) {
        EXPECT_FALSE(g.legacy) << "a global always goes as a four-word record";
        EXPECT_EQ(g.flags, 0u);
        EXPECT_EQ(g.setter, 0u);
        EXPECT_NE(g.function, 0u);
    }
    return names;
}

class Hosts : public ::testing::TestWithParam<const char*> {};

std::string deliverableName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

// Each version on, just below or just above a boundary (5.9, 2006.04), the
// "cannot say" value 0.0 and values no host should give.
const double kVersions[] = {0.0, 5.8, 5.9, 2006.0399, 2006.04, 2020.0, NAN, -1.0, INFINITY};

// Every subset of the entry points (bit i: kEntries[i] offered).
Profile subsetProfile(unsigned offered, double version) {
    Profile p;
    p.version = version;
    for (std::size_t i = 0; i < std::size(kEntries); ++i)
        if (!(offered & (1u << i))) p.withheld.insert(kEntries[i]);
    return p;
}

TEST_P(Hosts, EverySubsetOfEntryPointsAtEveryVersion) {
    const Registered& d = described(GetParam());
    for (unsigned offered = 0; offered < (1u << std::size(kEntries)); ++offered) {
        for (double version : kVersions) {
            Profile p = subsetProfile(offered, version);
            std::vector<std::string> names = expectAsPredicted(d, p);
            // Every class reaches a host that can take classes.
            if (p.offers(Entry::PluginRegisterClass)) {
                EXPECT_EQ(names, d.classes) << p.describe();
            }
        }
    }
}

TEST_P(Hosts, EntryPointsAnsweringLateAreUsedFromThenOn) {
    const Registered& d = described(GetParam());
    std::string leftOut;
    for (Entry late : {Entry::RegisterPluginVersion, Entry::PluginRegisterClass, Entry::PluginRegisterMethod,
                       Entry::REALGetRBVersion}) {
        for (int from : {2, 3}) {
            for (double version : {5.8, 2020.0}) {
                Profile p;
                p.version = version;
                p.offeredFromLookup[late] = from;
                if (hostReadsAsConverted(Model(p).predict(d), p)) expectAsPredicted(d, p);
                else leftOut += (leftOut.empty() ? "" : "; ") + p.describe();
            }
        }
    }
    // In the test's report (--gtest_output=xml), not silently dropped.
    if (!leftOut.empty()) RecordProperty("profiles_the_simulated_host_cannot_read", leftOut);
}

TEST_P(Hosts, NullResolverIsAHostThatOffersNothing) {
    auto library = loadPlugin(GetParam());
    ASSERT_TRUE(library);
    library->entry()(nullptr);
    Host host;
    host.start(*library);
    EXPECT_TRUE(host.log().empty()) << "a second start is ignored";
}

// A class as the host got it, with routines as offsets into their library,
// so that two loads of one file compare equal.
std::string summary(const RecordedClass& c, Address base) {
    std::ostringstream out;
    auto offset = [&](Address a) { return a ? a - base : 0; };
    out << c.name.value_or("(null)") << " data " << c.dataSize() << " flags " << c.flags() << " routines "
        << offset(c.constructor()) << " " << offset(c.destructor()) << "\n";
    for (const RecordedProperty& p : c.properties) out << "  property " << p.name.value_or("(null)") << "\n";
    for (const RecordedMethod& m : c.methods)
        out << "  method " << m.declaration.value_or("(null)") << (m.legacy ? " legacy " : " flags ") << m.flags
            << " " << offset(m.function) << " " << offset(m.setter) << "\n";
    out << "  " << c.events.size() << " events, " << c.constants.size() << " constants, " << c.sharedMethods.size()
        << " shared, " << c.problems.size() << " problems\n";
    return out.str();
}

struct FailedStart {
    std::vector<std::string> classes;  // summaries
    std::vector<std::string> globals;
    std::vector<std::uint32_t> allocations;
};

// A start at 5.8 of the deliverable's fixture copy, with the Nth heap or
// zeroed allocation failing (0: none).
FailedStart startFailing(const Registered& d, int heapCall, int zeroedCall) {
    FailedStart out;
    auto library = loadPlugin(std::string(d.name) + "Memory");
    if (!library) return out;
    MemoryControl memory(*library);
    memory.fail(heapCall, zeroedCall);
    Host host(hostVersion(5.8));
    host.start(*library);
    for (const RecordedClass& c : host.classes()) out.classes.push_back(summary(c, library->base()));
    for (const RecordedMethod& g : host.globals()) out.globals.push_back(g.declaration.value_or("(null)"));
    out.allocations = memory.allocations();
    return out;
}

// At 5.8 start-up makes one legacy list per class and, after a class with
// shared methods, one buffer per shared method. Each fails once: a class
// without its list stays away, a global without its buffer is left out,
// and everything else arrives as it would have.
TEST_P(Hosts, EachStartUpAllocationFailsOnce) {
    const Registered& d = described(GetParam());
    FailedStart full = startFailing(d, 0, 0);
    ASSERT_EQ(full.classes.size(), d.classes.size());

    // Which allocation is which: the sizes, in the order they are made.
    auto reference = startPlugin(d.name, hostVersion(5.8));
    std::vector<std::uint32_t> sizes;
    std::vector<std::size_t> heapClass, zeroedGlobal;  // what each allocation serves
    std::size_t global = 0;
    for (std::size_t i = 0; i < reference.host->classes().size(); ++i) {
        const RecordedClass& c = reference.host->classes()[i];
        if (!c.methods.empty()) {
            sizes.push_back(static_cast<std::uint32_t>(c.methods.size() * sizeof(LegacyMethodDefinition)));
            heapClass.push_back(i);
        }
        auto shared = d.shared.find(*c.name);
        if (shared == d.shared.end()) continue;
        for (const std::string& declaration : shared->second) {
            sizes.push_back(static_cast<std::uint32_t>(c.name->size() + declaration.size() + 4));
            zeroedGlobal.push_back(global++);
        }
    }
    EXPECT_EQ(full.allocations, sizes);
    EXPECT_EQ(full.globals.size(), global);

    for (std::size_t k = 0; k < heapClass.size(); ++k) {
        SCOPED_TRACE("legacy list " + std::to_string(k + 1));
        FailedStart o = startFailing(d, static_cast<int>(k + 1), 0);
        std::vector<std::string> expected = full.classes;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(heapClass[k]));
        EXPECT_EQ(o.classes, expected);
        EXPECT_EQ(o.globals, full.globals);
        EXPECT_EQ(o.allocations, sizes) << "the later allocations are still made";
    }
    for (std::size_t k = 0; k < zeroedGlobal.size(); ++k) {
        SCOPED_TRACE("global buffer " + std::to_string(k + 1));
        FailedStart o = startFailing(d, 0, static_cast<int>(k + 1));
        std::vector<std::string> expected = full.globals;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(zeroedGlobal[k]));
        EXPECT_EQ(o.classes, full.classes);
        EXPECT_EQ(o.globals, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Hosts, ::testing::ValuesIn(kDeliverables), deliverableName);

}  // namespace
