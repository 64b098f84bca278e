// What a library carries for the host, read from a loaded copy started on a
// host of 2020: the bytes of its records and texts (its static data), and
// the machine code of each member routine, which is a zero-and-return when
// it is one of "ret", "xor eax, eax; ret" or "fldz; ret".
//
//   footprint LIBRARY...
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "simhost.h"

using namespace simhost;

namespace {

struct Footprint {
    std::size_t records = 0, texts = 0;
    std::map<std::uintptr_t, std::string> routines;  // address: where it serves first
};

// Optionally after an endbr32.
bool zeroAndReturn(const unsigned char* code) {
    static const unsigned char kEndbr[] = {0xF3, 0x0F, 0x1E, 0xFB};
    if (std::memcmp(code, kEndbr, 4) == 0) code += 4;
    static const std::vector<std::vector<unsigned char>> kShapes = {{0xC3}, {0x31, 0xC0, 0xC3}, {0xD9, 0xEE, 0xC3}};
    for (const auto& shape : kShapes)
        if (std::memcmp(code, shape.data(), shape.size()) == 0) return true;
    return false;
}

void measure(const ClassDefinition* d, Footprint& f, std::set<const char*>& texts) {
    const std::string cls = d->name;
    auto text = [&](const char* t) {
        if (t && texts.insert(t).second) f.texts += std::strlen(t) + 1;
    };
    auto routine = [&](Routine r, const std::string& where) {
        if (r.word && r.word != StandardAccessor) f.routines.try_emplace(r.word, where);
    };
    f.records += sizeof(ClassDefinition) + d->propertyCount * sizeof(PropertyDefinition) +
                 d->methodCount * sizeof(MethodDefinition) + d->eventCount * sizeof(EventDefinition) +
                 d->constantCount * sizeof(ConstantDefinition) + d->sharedMethodCount * sizeof(MethodDefinition);
    text(d->name);
    text(d->superName);
    routine(d->constructor, cls + " constructor");
    routine(d->destructor, cls + " destructor");
    for (std::int32_t i = 0; i < d->propertyCount; ++i) {
        const PropertyDefinition& p = d->properties[i];
        text(p.name);
        text(p.type);
        routine(p.getter, cls + "." + p.name + " getter");
        routine(p.setter, cls + "." + p.name + " setter");
    }
    for (const auto& [methods, count] : {std::pair{d->methods, d->methodCount}, {d->sharedMethods, d->sharedMethodCount}})
        for (std::int32_t i = 0; i < count; ++i) {
            text(methods[i].declaration);
            routine(methods[i].function, cls + " " + methods[i].declaration);
            routine(methods[i].setter, cls + " " + methods[i].declaration + " setter");
        }
    for (std::int32_t i = 0; i < d->eventCount; ++i) text(d->events[i].declaration);
    for (std::int32_t i = 0; i < d->constantCount; ++i) text(d->constants[i].declaration);
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        std::string error;
        auto library = Library::load(argv[a], error);
        if (!library) {
            std::fprintf(stderr, "footprint: %s\n", error.c_str());
            return 2;
        }
        Host host;
        host.start(*library);
        Footprint f;
        std::set<const char*> texts;
        for (const RecordedClass& c : host.classes()) measure(c.live(), f, texts);
        std::vector<std::string> others;
        for (const auto& [address, where] : f.routines)
            if (!zeroAndReturn(reinterpret_cast<const unsigned char*>(address))) others.push_back(where);
        std::printf("%s: %zu classes, static data %zu bytes (records %zu, texts %zu), %zu routines, "
                    "%zu zero-and-return\n",
                    argv[a], host.classes().size(), f.records + f.texts, f.records, f.texts, f.routines.size(),
                    f.routines.size() - others.size());
        for (const std::string& where : others) std::printf("  not zero-and-return: %s\n", where.c_str());
    }
    return 0;
}
