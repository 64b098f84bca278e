// The tracing flavour's sink: what each report says and where it goes. The
// entries a routine stands for are found in the records the plug-in
// registered, as the host received them, so no table is kept twice.
#include "trace.h"

#include <cstddef>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

void toDebugger(const char* line) {
#if defined(_WIN32)
    OutputDebugStringA(line);
#else
    // Nothing to do when standard error is gone.
    [[maybe_unused]] ssize_t written = write(2, line, std::strlen(line));
#endif
}

// One report line, headed with the library's name; what does not fit is cut.
class Line {
public:
    Line() { add(PLUGIN_NAME ": "); }
    Line& add(const char* text) {
        while (text && *text && size_ < sizeof(text_) - 2) text_[size_++] = *text++;
        return *this;
    }
    Line& add(std::uint32_t n) {
        char digits[10];
        int count = 0;
        do digits[count++] = char('0' + n % 10), n /= 10;
        while (n);
        while (count) put(digits[--count]);
        return *this;
    }
    // A host version as people write it: "2020", "5.8", "2006.0399".
    Line& version(double v) {
        if (v != v) return add("NaN");
        if (v < 0) put('-'), v = -v;
        if (!(v < 1e9)) return add("beyond 1e9");
        auto whole = static_cast<std::uint32_t>(v);
        auto fraction = static_cast<std::uint32_t>((v - whole) * 1e6 + 0.5);
        if (fraction >= 1000000) ++whole, fraction -= 1000000;
        add(whole);
        if (!fraction) return *this;
        char digits[8] = {'.'};
        for (int i = 6; i > 0; --i) digits[i] = char('0' + fraction % 10), fraction /= 10;
        int end = 7;
        while (digits[end - 1] == '0') --end;
        digits[end] = 0;
        return add(digits);
    }
    void send() {
        text_[size_++] = '\n';
        text_[size_] = 0;
        gTraceSink.write(text_);
    }

private:
    void put(char c) {
        if (size_ < sizeof(text_) - 2) text_[size_++] = c;
    }
    char text_[1024];
    std::size_t size_ = 0;
};


// A class as it was before start-up adapted it: its own arrays, whose texts
// are those registered (a shared method moved to the globals has its new name).
struct Registered {
    const ClassDefinition* definition;
    const MethodDefinition* methods;
    std::int32_t methodCount;
    const MethodDefinition* shared;
    std::int32_t sharedCount;
};
Registered gClasses[64];
std::size_t gClassCount;

bool gVersionRead, gVersionAnswered, gVersionVaried, gStarted;
double gVersion;

struct Adapted {
    trace::Adaptation what;
    const char* className;
    const char* declaration;
};
Adapted gAdapted[64];
std::size_t gAdaptedCount;

std::atomic<trace::Site*> gSites;

// Every entry that holds the routine: one, or several that share it.
void describe(Line& line, std::uintptr_t routine) {
    bool found = false;
    auto entry = [&](const Registered& c) -> Line& {
        line.add(found ? " and " : "").add(c.definition->name).add(" ");
        found = true;
        return line;
    };
    auto methods = [&](const Registered& c, const MethodDefinition* list, std::int32_t count, const char* kind) {
        for (std::int32_t i = 0; i < count; ++i) {
            if (list[i].function.word == routine) entry(c).add(kind).add(list[i].declaration);
            if (list[i].setter.word == routine) entry(c).add(kind).add(list[i].declaration).add(" [assignment]");
        }
    };
    for (std::size_t n = 0; n < gClassCount; ++n) {
        const Registered& c = gClasses[n];
        const ClassDefinition& d = *c.definition;
        if (d.constructor.word == routine) entry(c).add("[constructor]");
        if (d.destructor.word == routine) entry(c).add("[destructor]");
        for (std::int32_t i = 0; i < d.propertyCount; ++i) {
            const PropertyDefinition& p = d.properties[i];
            if (p.getter.word == routine) entry(c).add(p.name).add(" as ").add(p.type).add(" [get]");
            if (p.setter.word == routine) entry(c).add(p.name).add(" as ").add(p.type).add(" [set]");
        }
        methods(c, c.methods, c.methodCount, "");
        methods(c, c.shared, c.sharedCount, d.sharedMethods ? "[shared] " : "[global] ");
    }
    if (!found) line.add("a routine of no registered entry");
}

}  // namespace

constinit TraceSink gTraceSink = {toDebugger};

namespace trace {

void firstCall(Site& site, std::uintptr_t routine, Kind kind, const char* outcome, const char* more) {
    site.routine = routine;
    site.next = gSites.load(std::memory_order_relaxed);
    while (!gSites.compare_exchange_weak(site.next, &site, std::memory_order_release, std::memory_order_relaxed)) {
    }
    Line line;
    describe(line, routine);
    line.add(" ");
    if (outcome) line.add(outcome);
    else line.add("gave ").add(zeroText(kind));
    line.add(more).send();
}

void registering(const ClassDefinition* definition) {
    if (gClassCount == std::size(gClasses)) return;
    gClasses[gClassCount++] = {definition, definition->methods, definition->methodCount, definition->sharedMethods,
                               definition->sharedMethodCount};
}

void versionRead(bool answered, double version) {
    if (gVersionRead && (answered != gVersionAnswered || !(version == gVersion))) gVersionVaried = true;
    if (gVersionRead) return;
    gVersionRead = true;
    gVersionAnswered = answered;
    gVersion = version;
}

void adapted(Adaptation what, const char* className, const char* declaration) {
    if (gAdaptedCount < std::size(gAdapted)) gAdapted[gAdaptedCount++] = {what, className, declaration};
}

void started() {
    gStarted = true;
    Line line;
    line.add("started by a host ");
    if (!gVersionRead) line.add("whose version it did not ask");
    else if (!gVersionAnswered) line.add("without REALGetRBVersion, taken as the oldest");
    else line.add("of version ").version(gVersion);
    if (gVersionVaried) line.add(" (later answers differed)");
    std::uint32_t legacy = 0;
    for (std::size_t i = 0; i < gAdaptedCount; ++i) legacy += gAdapted[i].what == Adaptation::LegacyMethods;
    if (legacy) {
        line.add("; method lists of ").add(legacy).add(legacy == 1 ? " class" : " classes");
        line.add(" in the layout before 5.9");
    }
    for (std::size_t i = 0; i < gAdaptedCount; ++i) {
        const Adapted& a = gAdapted[i];
        switch (a.what) {
            case Adaptation::LegacyMethods: break;
            case Adaptation::ClassLeftOut:
                line.add("; ").add(a.className).add(" left out: no memory for its method list");
                break;
            case Adaptation::SharedAsGlobal: line.add("; the shared method as the global ").add(a.declaration); break;
            case Adaptation::GlobalLeftOut:
                line.add("; ").add(a.className).add(".").add(a.declaration);
                line.add(" left out: no memory for its global name");
                break;
        }
    }
    if (!gAdaptedCount) line.add("; no old-host adaptations");
    line.send();
}

void unloaded() {
    if (!gStarted) return;
    // Reported in the order of their first calls.
    Site* sites = nullptr;
    for (Site* s = gSites.load(std::memory_order_acquire); s;) {
        Site* next = s->next;
        s->next = sites;
        sites = s;
        s = next;
    }
    std::uint32_t members = 0;
    for (Site* s = sites; s; s = s->next, ++members) {
        std::uint32_t calls = s->calls.load(std::memory_order_relaxed);
        if (calls < 2) continue;
        Line line;
        describe(line, s->routine);
        line.add(": ").add(calls).add(" calls").send();
    }
    gSites.store(sites, std::memory_order_relaxed);
    Line().add("unloaded; ").add(members).add(members == 1 ? " member" : " members").add(" called").send();
}

}  // namespace trace

#if !defined(_WIN32)
// The counts as the library is unloaded; on Windows the DLL's entry point
// reports them (dll_entry.cpp).
__attribute__((destructor)) static void reportOnUnload() { trace::unloaded(); }
#endif
