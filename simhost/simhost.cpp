// The simulated host itself: its resolver and entry points, and the log and
// copies it records of every lookup and call, within its bounds.
#include "simhost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "copies.h"

namespace simhost {
namespace {

Host* gCurrent = nullptr;

// Each entry point hands its arguments to the current host's receive() for
// it; entryAddress checks each against the entry's function type.
template <Entry E, class Fn>
struct Forward;
template <Entry E, class R, class... A>
struct Forward<E, R RBCALL(A...)> {
    static R RBCALL call(A... arguments) {
        return gCurrent ? gCurrent->receive(Host::At<E>{}, arguments...) : R();
    }
};
template <Entry E>
using Forwarding = Forward<E, typename host::EntryTraits<E>::Fn>;

void* RBCALL resolverEntry(const char* name) { return gCurrent ? gCurrent->resolve(name) : nullptr; }

}  // namespace

std::string Event::name() const {
    if (entry) return entryName(*entry);
    if (asked) return *asked;
    return problem.empty() ? "(null)" : "(" + problem + ")";
}

std::string versionText(double version) {
    if (std::isnan(version)) return "nan";
    if (std::isinf(version)) return version < 0 ? "-inf" : "inf";
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, version).ptr;  // the shortest that reads back the same
    return std::string(text, end);
}

std::string Profile::describe() const {
    std::ostringstream out;
    if (offers(Entry::REALGetRBVersion)) {
        out << "version " << versionText(version);
    } else {
        out << "no version";
    }
    if (withheld.empty()) {
        out << ", all entry points";
    } else {
        out << ", without";
        for (Entry e : kEntries)
            if (withheld.count(e)) out << ' ' << entryName(e);
    }
    for (const auto& [e, n] : offeredFromLookup) out << ", " << entryName(e) << " from lookup " << n;
    return out.str();
}

Host::Host(Profile profile) : profile_(std::move(profile)), previous_(gCurrent) { gCurrent = this; }

Host::~Host() {
    if (gCurrent == this) gCurrent = previous_;
}

void Host::start(PluginMain main) {
    Host* was = gCurrent;
    gCurrent = this;
    main(&resolverEntry);
    gCurrent = was;
}

HostResolver Host::resolver() { return &resolverEntry; }

// Past a bound the host notes the first one reached and tells onBound.
void Host::reached(const char* what, std::size_t limit) {
    if (!bound_.empty()) return;
    bound_ = "more than " + std::to_string(limit) + " " + what;
    if (onBound) onBound(bound_.c_str());
}

bool Host::logHasRoom() {
    if (log_.size() < kMaxLog) return true;
    reached("log entries", kMaxLog);
    return false;
}

bool Host::within(bool inside, const char* what, std::size_t limit) {
    if (!logHasRoom()) return false;
    if (!inside) reached(what, limit);
    return inside;
}

// The name is the plug-in's pointer: read it as any text it hands over, only
// as far as no entry point's name could go, before looking it up.
void* Host::resolve(const char* name) {
    if (!within(++lookupCount_ <= kMaxLookups, "lookups", kMaxLookups)) return nullptr;
    Event event{};
    event.type = Event::Type::Lookup;
    const Entry* entry = nullptr;
    if (name) {
        Budget budget{kMaxCopied - copied_};
        std::vector<std::string> problems;
        auto text = copyText(name, "name", problems, budget, kMaxName);
        spent(budget.used, budget.exhausted);
        if (text) {
            entry = host::entryNamed(text->c_str());
            if (entry) event.entry = *entry;
            else event.asked = std::move(text);
        } else {
            event.problem = problems.front();
        }
    }
    int nth = ++lookupsByName_[event.name()];
    void* answer = nullptr;
    if (entry && profile_.offers(*entry)) {
        auto from = profile_.offeredFromLookup.find(*entry);
        if (from == profile_.offeredFromLookup.end() || nth >= from->second)
            answer = host::entryAddress<Forwarding>(*entry);
    }
    event.answered = answer != nullptr;
    log_.push_back(std::move(event));
    return answer;
}

void Host::spent(std::size_t used, bool exhausted) {
    copied_ += used;
    if (exhausted && !budgetSpent_) {
        budgetSpent_ = true;
        within(false, "bytes of texts and records", kMaxCopied);
    }
}

bool Host::registering() {
    return within(!budgetSpent_, "bytes of texts and records", kMaxCopied) &&
           within(classes_.size() + globals_.size() < kMaxRegistrations, "registrations", kMaxRegistrations);
}

void Host::called(Entry entry, std::int64_t argument) {
    log_.push_back({Event::Type::Call, entry, std::nullopt, false, argument, {}});
}

void Host::receive(At<Entry::RegisterPluginVersion> at, std::int32_t version) {
    if (logHasRoom()) called(at, version);
}

void Host::receive(At<Entry::PluginRegisterClass> at, ClassDefinition* definition) {
    if (!registering()) return;
    called(at, static_cast<std::int64_t>(classes_.size()));
    Budget budget{kMaxCopied - copied_};
    classes_.push_back(copyClass(definition, profile_.legacyMethods(), budget));
    spent(budget.used, budget.exhausted);
}

void Host::receive(At<Entry::PluginRegisterMethod> at, MethodDefinition* method) {
    if (!registering()) return;
    called(at, static_cast<std::int64_t>(globals_.size()));
    Budget budget{kMaxCopied - copied_};
    globals_.push_back(copyGlobal(method, budget));
    spent(budget.used, budget.exhausted);
}

double Host::receive(At<Entry::REALGetRBVersion> at) {
    if (!logHasRoom()) return profile_.version;
    called(at);
    return profile_.version;
}

void Host::receive(At<Entry::REALUnlockObject> at, REALobject object) {
    if (!logHasRoom()) return;
    called(at, addressOf(object));
    released_.push_back(addressOf(object));
}

const RecordedClass* Host::findClass(std::string_view name) const {
    for (const RecordedClass& c : classes_)
        if (c.name && *c.name == name) return &c;
    return nullptr;
}

std::vector<std::optional<Entry>> Host::lookups() const {
    std::vector<std::optional<Entry>> entries;
    for (const Event& e : log_)
        if (e.type == Event::Type::Lookup) entries.push_back(e.entry);
    return entries;
}

std::vector<Entry> Host::calls(std::initializer_list<Entry> except) const {
    std::vector<Entry> entries;
    for (const Event& e : log_)
        if (e.type == Event::Type::Call && std::find(except.begin(), except.end(), *e.entry) == except.end())
            entries.push_back(*e.entry);
    return entries;
}

int Host::lookupCount(Entry entry) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Lookup && e.entry == entry;
    return n;
}

int Host::callCount(Entry entry) const {
    int n = 0;
    for (const Event& e : log_) n += e.type == Event::Type::Call && e.entry == entry;
    return n;
}

}  // namespace simhost
