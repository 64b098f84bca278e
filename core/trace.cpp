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

#include <cstdio>
#include <cstdlib>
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

// The C library's own conversions: msvcrt's on Windows, by their names
// there, not the mingw-w64 runtime's that its headers would substitute.
#if defined(_WIN32)
extern "C" int formatMsvcrt(char*, std::size_t, const char*, ...) __asm__("__snprintf");
extern "C" double parseMsvcrt(const char*, char**) __asm__("_strtod");
void formatScientific(char* out, std::size_t size, int precision, double v) {
    formatMsvcrt(out, size - 1, "%.*e", precision, v);
    out[size - 1] = 0;
}
double parse(const char* text) { return parseMsvcrt(text, nullptr); }
#else
void formatScientific(char* out, std::size_t size, int precision, double v) {
    std::snprintf(out, size, "%.*e", precision, v);
}
double parse(const char* text) { return std::strtod(text, nullptr); }
#endif

// One report line, headed with the library's name; what does not fit is cut.
class Line {
public:
    Line() { add(trace::libraryName()).add(": "); }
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
    // A host version as the inspector shows it: the shortest text that reads
    // back as the same double, fixed unless scientific is shorter ("2020",
    // "2006.0399999999", "1e+300").
    Line& version(double v) {
        if (v != v) return add("nan");
        if (v < 0) put('-'), v = -v;
        if (v > 1.7976931348623157e308) return add("inf");
        char e[40];
        for (int precision = 0; precision <= 16; ++precision) {
            formatScientific(e, sizeof e, precision, v);
            if (parse(e) == v) break;
        }
        // e is "d[.ddd]e[+-]x": the digits, then the power of ten of the first.
        char digits[20];
        int count = 0, exponent = 0;
        const char* c = e;
        for (; *c && *c != 'e'; ++c)
            if (*c != '.') digits[count++] = *c;
        bool negative = *c && c[1] == '-';
        for (c += *c ? 2 : 0; *c; ++c) exponent = exponent * 10 + (*c - '0');
        if (negative) exponent = -exponent;
        int fixed = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
        int scientific = count + (count > 1) + 2 + (exponent <= -100 || exponent >= 100 ? 3 : 2);
        if (scientific < fixed) {
            put(digits[0]);
            if (count > 1) put('.');
            for (int i = 1; i < count; ++i) put(digits[i]);
            put('e'), put(exponent < 0 ? '-' : '+');
            std::uint32_t power = exponent < 0 ? -exponent : exponent;
            if (power < 10) put('0');
            return add(power);
        }
        if (exponent < 0) {
            put('0'), put('.');
            for (int i = exponent + 1; i < 0; ++i) put('0');
        }
        for (int i = 0; i < count || i <= exponent; ++i) {
            if (i == exponent + 1 && exponent >= 0) put('.');
            put(i < count ? digits[i] : '0');
        }
        return *this;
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

#if defined(PLUGIN_NAME)
const char* trace::libraryName() { return PLUGIN_NAME; }
#endif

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
