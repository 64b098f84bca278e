#include "needs.h"

#include <map>
#include <set>

#include "declaration.h"
#include "text.h"

namespace needs {

ClassNames classNames(const simhost::Recording& host) {
    ClassNames names;
    std::set<std::string> used;
    auto use = [&](const std::string& t) { used.insert(simhost::shown(std::string(decl::hostSpelling(t)))); };
    auto type = [&](const std::string& t) {
        if (simhost::kindOfType(t) == Kind::Object) use(t);
    };
    auto declaration = [&](const std::optional<std::string>& text, bool event) {
        if (!text) return;
        auto parsed = event ? simhost::parseEvent(*text) : simhost::parseMethod(*text);
        if (!parsed) return;
        for (const simhost::Parameter& p : parsed.value->parameters) type(p.type);
        if (parsed.value->resultType) type(*parsed.value->resultType);
    };
    for (const simhost::RecordedClass& c : host.classes) {
        if (c.name) names.registers.push_back(simhost::shown(*c.name));
        if (c.superName) use(*c.superName);
        for (const auto& p : c.properties)
            if (p.type) type(*p.type);
        for (const auto& m : c.methods) declaration(m.declaration, false);
        for (const auto& m : c.sharedMethods) declaration(m.declaration, false);
        for (const auto& e : c.events) declaration(e.declaration, true);
    }
    for (const auto& g : host.globals) declaration(g.declaration, false);
    names.uses.assign(used.begin(), used.end());
    return names;
}

std::vector<Needs> needs(const std::vector<ClassNames>& libraries) {
    std::map<std::string, std::size_t> registeredBy;
    for (std::size_t i = 0; i < libraries.size(); ++i)
        for (const std::string& c : libraries[i].registers) registeredBy.emplace(simhost::lowered(c), i);
    std::vector<Needs> out;
    for (const ClassNames& library : libraries) {
        std::set<std::string> own;
        for (const std::string& c : library.registers) own.insert(simhost::lowered(c));
        Needs need;
        for (const std::string& u : library.uses) {
            std::string key = simhost::lowered(u);
            if (!own.insert(key).second) continue;  // its own, or already listed in another letter case
            auto by = registeredBy.find(key);
            need.emplace_back(u, by == registeredBy.end() ? std::nullopt : std::optional(by->second));
        }
        out.push_back(std::move(need));
    }
    return out;
}

}  // namespace needs
