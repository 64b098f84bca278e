// Deep copies of the records and texts a plug-in hands over, read only where
// readable and within bounds, and the reserved words of each record.
#include "copies.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "readable.h"

namespace simhost {
namespace {

// An array field and its count, followed only when they make sense together
// and the whole array can be read.
template <class Record, class Copy>
auto copyArray(const Record* array, std::int32_t count, std::string_view what, std::vector<std::string>& problems,
               Budget& budget, Copy copy) {
    // The element type is whatever copy returns. The call inside decltype is never evaluated, so a
    // null array does no harm here.
    std::vector<decltype(copy(array[0], std::string()))> out;
    // This must come before the multiplication below: a negative count cast to size_t would become
    // an enormous number of bytes.
    if (count < 0 || count > kMaxEntries) {
        problems.push_back(std::string(what) + ": count " + std::to_string(count) + " not followed");
        return out;
    }
    if (!array) {
        // Null with count 0 is simply an empty list and is not noted.
        if (count) problems.push_back(std::string(what) + ": null with count " + std::to_string(count));
        return out;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Record);
    if (!readable(array, bytes)) {
        problems.push_back(std::string(what) + ": not readable with count " + std::to_string(count));
        return out;
    }
    // Pays for the records alone; copy pays for the texts that each entry points at.
    if (!budget.take(bytes)) {
        problems.push_back(std::string(what) + ": beyond the host's budget");
        return out;
    }
    // A text may use up the budget partway. The entry it belongs to is kept without that text and
    // the loop ends, so the result can be shorter than count. Entries count from 1 in problems, as
    // in "method 3 declaration".
    for (std::int32_t i = 0; i < count && !budget.exhausted; ++i)
        out.push_back(copy(array[i], std::string(what) + " " + std::to_string(i + 1)));
    return out;
}

// The reserved fields of a record, each as its words.
template <class Record, class... Field>
std::vector<ReservedWord> reservedOf(const Record& record, Field Record::*... fields) {
    // A pointer is treated as one 32-bit word, which holds only while an address has that size.
    static_assert(sizeof(Address) == sizeof(std::uint32_t));
    std::vector<ReservedWord> out;
    auto add = [&](const auto& field) {
        using Type = std::remove_cvref_t<decltype(field)>;
        static_assert(sizeof(Type) % sizeof(std::uint32_t) == 0, "reserved fields are whole words");
        const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
        // The distance in bytes from the start of the record, so that words are numbered within
        // the record and not within the field. A field at byte 8 starts at word 2, counting from
        // 0; if it is two words long, it gives words 2 and 3.
        const auto start = bytes - reinterpret_cast<const unsigned char*>(&record);
        for (std::size_t i = 0; i < sizeof(Type) / sizeof(std::uint32_t); ++i) {
            std::uint32_t value;
            // Copying the bytes reads a pointer or an array as plain words without breaking the
            // language's aliasing rules.
            std::memcpy(&value, bytes + i * sizeof value, sizeof value);
            out.push_back({static_cast<int>(static_cast<std::size_t>(start) / sizeof value + i), value,
                           std::is_pointer_v<Type>});
        }
    };
    (add(record.*fields), ...);
    return out;
}

}  // namespace

// A text the plug-in points at, read only as far as readable() allows, a
// page at a time, and no further than `limit`.
std::optional<std::string> copyText(const char* text, std::string_view what, std::vector<std::string>& problems,
                                    Budget& budget, std::size_t limit) {
    // Notes the reason and returns the empty result, so that each failure below is a single
    // return.
    auto problem = [&](const std::string& why) {
        problems.push_back(std::string(what) + ": " + why);
        return std::nullopt;
    };
    if (!text) return problem("null text");
    constexpr std::size_t kPage = 4096;
    std::size_t length = 0;
    while (length < limit) {
        const char* at = text + length;
        // Reaches to the next page boundary at most. For a text that starts 4080 bytes into a
        // page, the first chunk is 16 bytes and later ones up to 4096. A terminator at the very
        // end of a page is thus found without asking about the next page, which may be unreadable.
        std::size_t chunk = std::min(kPage - reinterpret_cast<std::uintptr_t>(at) % kPage, limit - length);
        if (!readable(at, chunk)) return problem("not readable");
        if (const void* end = std::memchr(at, 0, chunk)) {
            length += static_cast<std::size_t>(static_cast<const char*>(end) - at);
            // The terminator is paid for too. Payment waits until the length is known, so a text
            // that is unreadable or has no end takes nothing from the budget.
            if (!budget.take(length + 1)) return problem("beyond the host's budget");
            return std::string(text, length);
        }
        length += chunk;
    }
    // The terminator must lie within the limit, so the longest text accepted has limit - 1 bytes.
    return problem("no end within " + std::to_string(limit) + " bytes");
}


std::vector<ReservedWord> reservedWords(const ClassDefinition& r) {
    return reservedOf(r, &ClassDefinition::reserved1, &ClassDefinition::reserved2, &ClassDefinition::reserved3);
}
std::vector<ReservedWord> reservedWords(const PropertyDefinition& r) {
    return reservedOf(r, &PropertyDefinition::reserved, &PropertyDefinition::reserved2);
}
std::vector<ReservedWord> reservedWords(const EventDefinition& r) { return reservedOf(r, &EventDefinition::reserved); }
std::vector<ReservedWord> reservedWords(const ConstantDefinition& r) {
    return reservedOf(r, &ConstantDefinition::reserved);
}

RecordedGlobal copyGlobal(const MethodDefinition* method, Budget& budget) {
    RecordedGlobal m;
    if (!readable(method, sizeof *method)) {
        // Returns before read is set, which is how checkRegistration and checkResults know to
        // leave the other fields alone.
        m.problems.push_back("record: not readable");
        return m;
    }
    if (!budget.take(sizeof *method)) {
        m.problems.push_back("record: beyond the host's budget");
        return m;
    }
    m.read = true;
    m.function = addressOf(method->function);
    m.setter = addressOf(method->setter);
    // The address is kept beside the text because checkLegacyLists compares where declarations
    // lie, not what they say.
    m.declarationAddress = addressOf(method->declaration);
    m.declaration = copyText(method->declaration, "declaration", m.problems, budget);
    m.flags = method->flags;
    return m;
}

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods, Budget& budget) {
    RecordedClass c;
    // Set before the record is examined, so that a class whose record cannot be read still has its
    // address.
    c.address = addressOf(definition);
    auto& problems = c.problems;
    if (!readable(definition, sizeof *definition)) {
        problems.push_back("class record: not readable");
        return c;
    }
    if (!budget.take(sizeof *definition)) {
        problems.push_back("class record: beyond the host's budget");
        return c;
    }
    // From here on, counts and pointers come from this copy, so the count that is checked is also
    // the count that is used.
    c.record = *definition;
    const ClassDefinition& d = c.record;
    c.name = copyText(d.name, "name", problems, budget);
    // Null here means there is no superclass and is not a problem, unlike a null name.
    if (d.superName) c.superName = copyText(d.superName, "superclass", problems, budget);

    c.properties = copyArray(d.properties, d.propertyCount, "property", problems, budget,
                             [&](const PropertyDefinition& p, const std::string& what) {
                                 RecordedProperty r;
                                 r.record = p;
                                 r.name = copyText(p.name, what + " name", problems, budget);
                                 r.type = copyText(p.type, what + " type", problems, budget);
                                 r.flags = p.flags;
                                 r.getter = addressOf(p.getter);
                                 r.setter = addressOf(p.setter);
                                 r.accessorParameter = p.accessorParameter;
                                 return r;
                             });
    // Serves both method layouts, which share the function, setter and declaration. The constexpr
    // test keeps the access to flags out of the legacy case.
    auto method = [&](const auto& m, const std::string& what) {
        RecordedMethod r;
        r.function = addressOf(m.function);
        r.setter = addressOf(m.setter);
        r.declarationAddress = addressOf(m.declaration);
        r.declaration = copyText(m.declaration, what + " declaration", problems, budget);
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(m)>, MethodDefinition>) r.flags = m.flags;
        else r.legacy = true;
        return r;
    };
    // The record does not tell which layout its methods have, so the caller must. Three-word
    // records lie 12 bytes apart and four-word ones 16, so a wrong choice would misplace the
    // second entry and those after it.
    if (legacyMethods)
        c.methods = copyArray(reinterpret_cast<const LegacyMethodDefinition*>(d.methods), d.methodCount, "method",
                              problems, budget, method);
    else
        c.methods = copyArray(static_cast<const MethodDefinition*>(d.methods), d.methodCount, "method", problems,
                              budget, method);
    c.events = copyArray(d.events, d.eventCount, "event", problems, budget,
                         [&](const EventDefinition& e, const std::string& what) {
                             return RecordedEvent{e, copyText(e.declaration, what, problems, budget)};
                         });
    c.constants = copyArray(d.constants, d.constantCount, "constant", problems, budget,
                            [&](const ConstantDefinition& k, const std::string& what) {
                                return RecordedConstant{k, copyText(k.declaration, what, problems, budget)};
                            });
    // Shared methods are read in the four-word layout whatever legacyMethods says.
    c.sharedMethods = copyArray(static_cast<const MethodDefinition*>(d.sharedMethods), d.sharedMethodCount,
                                "shared method", problems, budget, method);
    return c;
}

RecordedClass copyClass(const ClassDefinition* definition, bool legacyMethods) {
    // A default Budget has SIZE_MAX bytes, so what bounds this copy is the limits on counts and
    // text lengths.
    Budget unbounded;
    return copyClass(definition, legacyMethods, unbounded);
}

}  // namespace simhost
