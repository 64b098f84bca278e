// The canonical listing of what a host received.
#include "listing.h"

#include <map>
#include <sstream>

#include "text.h"

namespace simhost {

RoutineNames::RoutineNames(const Recording& host) {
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

void RoutineNames::name(Address routine) {
    if (routine && routine != static_cast<Address>(StandardAccessor))
        names_.try_emplace(routine, "r" + std::to_string(names_.size() + 1));
}

std::string RoutineNames::operator()(Address routine) const {
    if (routine == 0) return "none";
    if (routine == static_cast<Address>(StandardAccessor)) return "standard";
    auto it = names_.find(routine);
    return it != names_.end() ? it->second : "unnamed";
}

namespace {

std::string text(const std::optional<std::string>& t) { return t ? shown(*t) : "(null)"; }

void method(std::ostream& out, std::string_view what, const RecordedMethod& m, const RoutineNames& r) {
    out << "  " << what << ' ' << text(m.declaration);
    if (m.legacy) out << " | legacy";
    else out << " | flags " << m.flags;
    out << " | function " << r(m.function);
    if (m.setter) out << " | setter " << r(m.setter);
    out << '\n';
}

}  // namespace

std::string listing(const Recording& host, ListingOptions options) {
    std::ostringstream out;
    const RoutineNames r(host);
    out << "host: " << host.profile.describe() << '\n';
    for (const RecordedClass& c : host.classes) {
        out << "class " << text(c.name) << '\n';
        out << "  version " << c.version() << " | superclass " << (c.superName ? shown(*c.superName) : "none")
            << " | instance data " << c.dataSize() << " | flags " << c.flags() << '\n';
        out << "  constructor " << r(c.constructor()) << " | destructor " << r(c.destructor()) << '\n';
        for (const ReservedWord& w : reservedWords(c.record))
            if (w.value) out << "  reserved word " << w.number << " is " << w.value << '\n';
        for (const RecordedProperty& p : c.properties) {
            out << "  property " << text(p.name) << " as " << text(p.type) << " | flags " << p.flags << " | getter "
                << r(p.getter) << " | setter " << r(p.setter);
            if (p.accessorParameter) out << " | parameter " << p.accessorParameter;
            out << '\n';
        }
        for (const RecordedMethod& m : c.methods) method(out, "method", m, r);
        for (const RecordedEvent& e : c.events) out << "  event " << text(e.declaration) << '\n';
        for (const RecordedConstant& k : c.constants) out << "  constant " << text(k.declaration) << '\n';
        for (const RecordedMethod& m : c.sharedMethods) method(out, "shared", m, r);
        for (const std::string& p : c.problems) out << "  problem: " << shown(p) << '\n';
    }
    for (const RecordedGlobal& g : host.globals) {
        method(out, "global", g, r);
        for (const std::string& p : g.problems) out << "  problem: " << shown(p) << '\n';
    }
    if (options.log) {
        out << "log\n";
        for (const Event& e : host.log) {
            if (e.type == Event::Type::Lookup) {
                out << "  lookup " << shown(e.name()) << (e.answered ? "" : " (not offered)") << '\n';
                continue;
            }
            out << "  call " << e.name();
            const auto at = static_cast<std::size_t>(e.argument);
            switch (*e.entry) {
                case Entry::RegisterPluginVersion: out << ' ' << e.argument; break;
                case Entry::PluginRegisterClass: out << ' ' << text(host.classes[at].name); break;
                case Entry::PluginRegisterMethod: out << ' ' << text(host.globals[at].declaration); break;
                case Entry::REALGetRBVersion:
                case Entry::REALUnlockObject: break;
            }
            out << '\n';
        }
    }
    return out.str();
}

}  // namespace simhost
