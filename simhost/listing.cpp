// The one walk over what a host received, and the canonical text listing.
#include "listing.h"

#include <map>
#include <sstream>

#include "text.h"

namespace simhost {
namespace {

// The names r1, r2, ... of every routine a host was handed, given in the
// walk's order: per class the constructor, destructor, property getters and
// setters, method and shared-method functions and setters; then the globals.
class RoutineNames {
public:
    explicit RoutineNames(const Recording& host) {
        auto method = [&](const RecordedMethod& m) {
            name(m.function);
            name(m.setter);
        };
        for (const RecordedClass& c : host.classes) {
            name(c.constructor());
            name(c.destructor());
            for (const RecordedProperty& p : c.properties) {
                name(p.getter);
                name(p.setter);
            }
            for (const RecordedMethod& m : c.methods) method(m);
            for (const RecordedMethod& m : c.sharedMethods) method(m);
        }
        for (const RecordedMethod& g : host.globals) method(g);
    }

    RoutineName operator()(Address routine) const {
        if (routine == 0) return std::nullopt;
        if (routine == static_cast<Address>(StandardAccessor)) return "standard";
        auto it = names_.find(routine);
        return it != names_.end() ? it->second : "unnamed";
    }

private:
    void name(Address routine) {
        if (!routine || routine == static_cast<Address>(StandardAccessor)) return;
        // Appended, not "r" + ...: GCC 12 at -O2 sees a false overlap in the insert.
        std::string name = "r";
        name += std::to_string(names_.size() + 1);
        names_.try_emplace(routine, std::move(name));
    }
    std::map<Address, std::string> names_;
};

std::string text(const std::optional<std::string>& t) { return t ? shown(*t) : "(null)"; }
std::string routine(const RoutineName& r) { return r.value_or("none"); }

class TextPrinter final : public ListingPrinter {
public:
    std::string take() { return out_.str(); }

    void host(const Profile& profile) override { out_ << "host: " << profile.describe() << '\n'; }
    void beginClass(const ListedClass& l) override {
        const RecordedClass& c = l.recorded;
        out_ << "class " << text(c.name) << '\n';
        out_ << "  version " << c.version() << " | superclass " << (c.superName ? shown(*c.superName) : "none")
             << " | instance data " << c.dataSize() << " | flags " << c.flags() << '\n';
        out_ << "  constructor " << routine(l.constructor) << " | destructor " << routine(l.destructor) << '\n';
        for (const ReservedWord& w : l.reserved)
            if (w.value) out_ << "  reserved word " << w.number << " is " << w.value << '\n';
    }
    void property(const ListedProperty& l) override {
        const RecordedProperty& p = l.recorded;
        out_ << "  property " << text(p.name) << " as " << text(p.type) << " | flags " << p.flags << " | getter "
             << routine(l.getter) << " | setter " << routine(l.setter);
        if (p.accessorParameter) out_ << " | parameter " << p.accessorParameter;
        out_ << '\n';
    }
    void method(const ListedMethod& l) override {
        static constexpr const char* kWhat[] = {"method", "shared", "global"};
        const RecordedMethod& m = l.recorded;
        out_ << "  " << kWhat[static_cast<int>(l.kind)] << ' ' << text(m.declaration);
        if (m.legacy) out_ << " | legacy";
        else out_ << " | flags " << m.flags;
        out_ << " | function " << routine(l.function);
        if (l.setter) out_ << " | setter " << *l.setter;
        out_ << '\n';
    }
    void event(const RecordedEvent& e) override { out_ << "  event " << text(e.declaration) << '\n'; }
    void constant(const RecordedConstant& k) override { out_ << "  constant " << text(k.declaration) << '\n'; }
    void problem(const std::string& p) override { out_ << "  problem: " << shown(p) << '\n'; }
    void beginLog() override { out_ << "log\n"; }
    void logged(const LogEntry& e) override { out_ << "  " << logLine(e) << '\n'; }

private:
    std::ostringstream out_;
};

}  // namespace

LogEntry logEntry(const Event& e, const Recording& host) {
    LogEntry out{e, LogEntry::Argument::None, std::nullopt};
    if (e.type != Event::Type::Call) return out;
    const auto at = static_cast<std::size_t>(e.argument);
    using A = LogEntry::Argument;
    switch (*e.entry) {
        case Entry::RegisterPluginVersion: out.argument = A::Version; break;
        case Entry::PluginRegisterClass:
            out.argument = A::Class;
            out.registered = host.classes[at].name;
            break;
        case Entry::PluginRegisterMethod:
            out.argument = A::Method;
            out.registered = host.globals[at].declaration;
            break;
        case Entry::REALUnlockObject: out.argument = A::Object; break;
        case Entry::REALGetRBVersion: break;
    }
    return out;
}

void walk(const Recording& host, ListingPrinter& printer, ListingOptions options) {
    const RoutineNames names(host);
    using Kind = ListedMethod::Kind;
    auto method = [&](Kind kind, const RecordedMethod& m) {
        printer.method({kind, m, names(m.function), names(m.setter)});
    };
    printer.host(host.profile);
    for (const RecordedClass& c : host.classes) {
        printer.beginClass({c, names(c.constructor()), names(c.destructor()), reservedWords(c.record)});
        for (const RecordedProperty& p : c.properties)
            printer.property({p, names(p.getter), names(p.setter), reservedWords(p.record)});
        for (const RecordedMethod& m : c.methods) method(Kind::Method, m);
        for (const RecordedEvent& e : c.events) printer.event(e);
        for (const RecordedConstant& k : c.constants) printer.constant(k);
        for (const RecordedMethod& m : c.sharedMethods) method(Kind::Shared, m);
        for (const std::string& p : c.problems) printer.problem(p);
    }
    for (const RecordedGlobal& g : host.globals) {
        method(Kind::Global, g);
        for (const std::string& p : g.problems) printer.problem(p);
    }
    if (!options.log) return;
    printer.beginLog();
    for (const Event& e : host.log) printer.logged(logEntry(e, host));
}

std::string logLine(const LogEntry& l) {
    const Event& e = l.event;
    if (e.type == Event::Type::Lookup) return "lookup " + shown(e.name()) + (e.answered ? "" : " (not offered)");
    std::string line = "call " + e.name();
    switch (l.argument) {
        case LogEntry::Argument::Version:
        case LogEntry::Argument::Object: line += ' ' + std::to_string(e.argument); break;
        case LogEntry::Argument::Class:
        case LogEntry::Argument::Method: line += ' ' + text(l.registered); break;
        case LogEntry::Argument::None: break;
    }
    return line;
}

std::string listing(const Recording& host, ListingOptions options) {
    TextPrinter printer;
    walk(host, printer, options);
    return printer.take();
}

}  // namespace simhost
