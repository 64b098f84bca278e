// Writes a placeholder library's DLL onto a copy of the template: the
// records and routines in two new sections (data writable, code executable,
// never both), a new version resource and base relocations for the
// template's pointers and every new one, the template's slot pointed at the
// records, and the headers' sizes and checksum made right again.
#include "dll_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "decl.h"
#include "declaration.h"
#include "record_layout.h"
#include "template/image.h"

namespace dll_writer {
namespace {

namespace layout = placeholder_image;
namespace record = record_layout;
using interfaces::Access;
using interfaces::Class;
using interfaces::Interface;
using interfaces::Method;

std::uint32_t get16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
void set16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    set16(b, at, v);
    set16(b, at + 2, v >> 16);
}
void add16(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 2);
    set16(b, b.size() - 2, v);
}
void add32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    set32(b, b.size() - 4, v);
}
void add(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t x : bytes) b.push_back(x);
}
void pad(Bytes& b, std::size_t alignment) { b.resize((b.size() + alignment - 1) / alignment * alignment); }
constexpr std::uint32_t alignedUp(std::uint32_t v, std::uint32_t alignment) {
    return (v + alignment - 1) / alignment * alignment;
}

// The three things a written word may point into.
enum class Area : std::uint8_t { Code, Records, Texts };
struct Target {
    Area area;
    std::uint32_t offset;
};

// The library's records, texts and routines, with every pointer among them
// kept symbolic until the sections' addresses are known.
class Layout {
public:
    explicit Layout(bool tracing) : tracing_(tracing) {}

    std::uint32_t reserve(std::uint32_t size) {
        pad(records_, 4);
        const auto at = static_cast<std::uint32_t>(records_.size());
        records_.resize(records_.size() + size);
        return at;
    }
    void word(std::uint32_t at, std::uint32_t value) { set32(records_, at, value); }
    void pointer(std::uint32_t at, Target target) { pointers_.emplace_back(at, target); }
    void text(std::uint32_t at, const std::string& s) { pointer(at, {Area::Texts, textOffset(s)}); }

    // A routine of its own for one entry, giving the zero of `kind`.
    void routine(std::uint32_t at, Kind kind) {
        const auto offset = static_cast<std::uint32_t>(code_.size());
        const auto index = static_cast<std::uint32_t>(kinds_.size());
        if (tracing_) {
            code_.push_back(0x68);  // push index
            add32(code_, index);
            code_.push_back(0xE8);  // call the tracer
            calls_.push_back(static_cast<std::uint32_t>(code_.size()));
            add32(code_, 0);
            add(code_, {0x83, 0xC4, 0x04});  // add esp, 4
        }
        switch (kind) {
            case Kind::Void: break;
            case Kind::Double:
            case Kind::Single: add(code_, {0xD9, 0xEE}); break;  // fldz
            case Kind::Int64: add(code_, {0x31, 0xC0, 0x31, 0xD2}); break;  // xor eax, eax; xor edx, edx
            default: add(code_, {0x31, 0xC0}); break;  // xor eax, eax
        }
        code_.push_back(0xC3);  // ret
        kinds_.push_back(static_cast<std::uint8_t>(kind));
        routines_.push_back(offset);
        pointer(at, {Area::Code, offset});
    }

    // The tracing flavour's sites, each naming its routine, and the kinds;
    // the slot's words for them.
    void sites() {
        if (!tracing_ || kinds_.empty()) return;
        const std::uint32_t sites = reserve(layout::kSiteSize * static_cast<std::uint32_t>(kinds_.size()));
        for (std::size_t i = 0; i < routines_.size(); ++i)
            pointer(sites + layout::kSiteSize * static_cast<std::uint32_t>(i) + layout::kSiteRoutine,
                    {Area::Code, routines_[i]});
        const std::uint32_t kinds = reserve(static_cast<std::uint32_t>(kinds_.size()));
        std::copy(kinds_.begin(), kinds_.end(), records_.begin() + kinds);
        slot(layout::kSites, {Area::Records, sites});
        slot(layout::kKinds, {Area::Records, kinds});
    }

    // A word of the template's slot: a number, or a pointer into the new
    // sections.
    void slot(std::uint32_t field, std::uint32_t value) { slotWords_.emplace_back(field, value); }
    void slot(std::uint32_t field, Target target) { slotPointers_.emplace_back(field, target); }

    // The slot's words for the sections at these addresses, written into
    // the template's copy at `slotAt` (the slot at `slotRva`); `relocations`
    // gains each pointer's.
    void fillSlot(Bytes& out, std::size_t slotAt, std::uint32_t slotRva, std::uint32_t base, std::uint32_t codeRva,
                  std::uint32_t dataRva, std::set<std::uint32_t>& relocations) const {
        for (auto [field, value] : slotWords_) set32(out, slotAt + field, value);
        for (auto [field, target] : slotPointers_) {
            set32(out, slotAt + field, base + rva(target, codeRva, dataRva));
            relocations.insert(slotRva + field);
        }
    }

    std::uint32_t textOffset(const std::string& s) {
        auto [at, added] = textAt_.emplace(s, static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.insert(texts_.end(), s.begin(), s.end()), texts_.push_back(0);
        return at->second;
    }

    // The data section: records, then texts. Every pointer resolved for
    // the sections at these addresses; `relocations` gains each one's.
    Bytes data(std::uint32_t base, std::uint32_t codeRva, std::uint32_t dataRva, std::set<std::uint32_t>& relocations) {
        Bytes out = records_;
        pad(out, 4);
        out.insert(out.end(), texts_.begin(), texts_.end());
        for (auto [at, target] : pointers_) {
            set32(out, at, base + rva(target, codeRva, dataRva));
            relocations.insert(dataRva + at);
        }
        return out;
    }
    std::uint32_t rva(Target target, std::uint32_t codeRva, std::uint32_t dataRva) const {
        const std::uint32_t textsAt = alignedUp(static_cast<std::uint32_t>(records_.size()), 4);
        return target.area == Area::Code      ? codeRva + target.offset
               : target.area == Area::Records ? dataRva + target.offset
                                              : dataRva + textsAt + target.offset;
    }
    std::uint32_t dataSize() const {
        return alignedUp(static_cast<std::uint32_t>(records_.size()), 4) + static_cast<std::uint32_t>(texts_.size());
    }

    // The code section, its calls bound to the tracer at tracerRva; a lone
    // ret where there is no routine, as a section is never empty.
    Bytes code(std::uint32_t codeRva, std::uint32_t tracerRva) const {
        if (code_.empty()) return Bytes(1, 0xC3);
        Bytes out = code_;
        for (std::uint32_t at : calls_) set32(out, at, tracerRva - (codeRva + at + 4));
        return out;
    }
    std::uint32_t codeSize() const { return std::max(static_cast<std::uint32_t>(code_.size()), 1u); }

private:
    bool tracing_;
    Bytes records_, texts_, code_;
    std::vector<std::pair<std::uint32_t, Target>> pointers_, slotPointers_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slotWords_;
    std::map<std::string, std::uint32_t> textAt_;
    std::vector<std::uint32_t> routines_, calls_;
    std::vector<std::uint8_t> kinds_;
};

// As the host reads it: the reader has taken only declarations it reads.
Kind resultOf(const std::string& declaration) {
    const auto parsed = simhost::parseMethod(declaration);
    return parsed.value && parsed.value->resultType ? decl::typeKind(*parsed.value->resultType) : Kind::Void;
}

// An array of method records, as the core's MethodDefinition.
std::uint32_t methods(Layout& l, const std::vector<Method>& list) {
    using M = record::Method;
    const std::uint32_t at = l.reserve(M::size * static_cast<std::uint32_t>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::uint32_t m = at + M::size * static_cast<std::uint32_t>(i);
        l.routine(m + M::function, resultOf(list[i].declaration));
        if (list[i].setter) l.routine(m + M::setter, Kind::Void);
        l.text(m + M::declaration, list[i].declaration);
        l.word(m + M::flags, list[i].flags);
    }
    return at;
}

// One class's ClassDefinition and the arrays it points at. An empty table
// is a null address and a count of 0, as the compiled tables have it.
void classRecord(Layout& l, std::uint32_t d, const Class& c) {
    using C = record::Class;
    using P = record::Property;
    l.word(d + C::version, kPluginInterfaceVersion);
    l.text(d + C::name, c.name);
    if (c.superName) l.text(d + C::superName, *c.superName);
    l.word(d + C::dataSize, c.dataSize);
    if (c.constructor) l.routine(d + C::constructor, Kind::Void);
    if (c.destructor) l.routine(d + C::destructor, Kind::Void);
    auto array = [&](std::uint32_t field, std::size_t count, std::uint32_t at) {
        if (!count) return;
        l.pointer(d + field, {Area::Records, at});
        l.word(d + field + C::count, static_cast<std::uint32_t>(count));
    };
    if (!c.properties.empty()) {
        const std::uint32_t at = l.reserve(P::size * static_cast<std::uint32_t>(c.properties.size()));
        for (std::size_t i = 0; i < c.properties.size(); ++i) {
            const interfaces::Property& p = c.properties[i];
            const std::uint32_t r = at + P::size * static_cast<std::uint32_t>(i);
            l.text(r + P::name, p.name);
            l.text(r + P::type, p.type);
            l.word(r + P::flags, p.flags);
            if (p.access == Access::Standard) {
                l.word(r + P::getter, record::kStandardAccessor);
                l.word(r + P::setter, record::kStandardAccessor);
            } else {
                l.routine(r + P::getter, decl::typeKind(p.type));
                if (p.access == Access::ReadWrite) l.routine(r + P::setter, Kind::Void);
            }
            l.word(r + P::accessorParameter, p.parameter);
        }
        array(C::properties, c.properties.size(), at);
    }
    if (!c.methods.empty()) array(C::methods, c.methods.size(), methods(l, c.methods));
    // Events and constants: a declaration each.
    auto texts = [&]<class R>(const std::vector<interfaces::Text>& list, R) {
        const std::uint32_t at = l.reserve(R::size * static_cast<std::uint32_t>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i)
            l.text(at + R::size * static_cast<std::uint32_t>(i) + R::declaration, list[i].declaration);
        return at;
    };
    if (!c.events.empty()) array(C::events, c.events.size(), texts(c.events, record::Event{}));
    if (!c.constants.empty()) array(C::constants, c.constants.size(), texts(c.constants, record::Constant{}));
    l.word(d + C::flags, c.flags);
    if (!c.shared.empty()) array(C::sharedMethods, c.shared.size(), methods(l, c.shared));
}

// UTF-16 of the interface's UTF-8; a byte that starts no character stands
// as U+FFFD, so that every text gives a resource Windows reads.
std::u16string utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool sound = length && i + length <= s.size();
        for (int k = 1; sound && k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            sound = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        sound = sound && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!sound) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += char16_t(0xD800 + ((code - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += char16_t(code);
        }
        i += length;
    }
    return out;
}

// One node of a version resource: length, value length, type, key, value;
// its children follow, each aligned to four bytes. Returns where it starts,
// for end().
std::size_t begin(Bytes& out, std::u16string_view key, std::uint32_t valueLength, std::uint32_t type) {
    pad(out, 4);
    const std::size_t start = out.size();
    add16(out, 0);
    add16(out, valueLength);
    add16(out, type);
    for (char16_t c : key) add16(out, c);
    add16(out, 0);
    pad(out, 4);
    return start;
}
void end(Bytes& out, std::size_t start) { set16(out, start, static_cast<std::uint32_t>(out.size() - start)); }

// The .rsrc section of one version resource (type 16, name 1, U.S.
// English), as the resource compiler makes it for cmake/version.rc.in.
Bytes versionResource(const Release& r, const std::string& name, const std::string& description,
                      std::uint32_t rva) {
    Bytes info;
    const std::size_t root = begin(info, u"VS_VERSION_INFO", 52, 0);
    const std::uint32_t high = std::uint32_t(r.major) << 16 | r.minor, low = std::uint32_t(r.patch) << 16;
    for (std::uint32_t word : {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u})
        add32(info, word);
    const std::size_t files = begin(info, u"StringFileInfo", 0, 1);
    const std::size_t table = begin(info, u"040904B0", 0, 1);
    const std::pair<const char16_t*, std::string> strings[] = {
        {u"CompanyName", r.company},     {u"FileDescription", description}, {u"FileVersion", r.version},
        {u"InternalName", name},         {u"LegalCopyright", r.copyright}, {u"OriginalFilename", name + ".dll"},
        {u"ProductName", r.product},     {u"ProductVersion", r.version},
    };
    for (const auto& [key, value] : strings) {
        const std::u16string text = utf16(value);
        const std::size_t entry = begin(info, key, static_cast<std::uint32_t>(text.size() + 1), 1);
        for (char16_t c : text) add16(info, c);
        add16(info, 0);
        end(info, entry);
    }
    end(info, table);
    end(info, files);
    const std::size_t vars = begin(info, u"VarFileInfo", 0, 1);
    const std::size_t translation = begin(info, u"Translation", 4, 0);
    add16(info, 0x409);
    add16(info, 1200);
    end(info, translation);
    end(info, vars);
    end(info, root);

    // Three directory levels of one entry each, the data entry, the data.
    Bytes out;
    auto directory = [&](std::uint32_t id, std::uint32_t next) {
        for (std::uint32_t word : {0u, 0u, 0u, 0x10000u, id, next}) add32(out, word);
    };
    directory(16, 0x80000018);
    directory(1, 0x80000030);
    directory(0x409, 0x48);
    for (std::uint32_t word : {rva + 0x58, static_cast<std::uint32_t>(info.size()), 0u, 0u}) add32(out, word);
    out.insert(out.end(), info.begin(), info.end());
    return out;
}

Bytes relocationSection(const std::set<std::uint32_t>& rvas) {
    Bytes out;
    for (auto i = rvas.begin(); i != rvas.end();) {
        const std::uint32_t page = *i & ~0xFFFu;
        const std::size_t block = out.size();
        add32(out, page);
        add32(out, 0);
        for (; i != rvas.end() && (*i & ~0xFFFu) == page; ++i) add16(out, 0x3000 | (*i & 0xFFF));
        if ((out.size() - block) % 4) add16(out, 0);  // an absolute entry pads the block
        set32(out, block + 4, static_cast<std::uint32_t>(out.size() - block));
    }
    return out;
}

// The PE checksum: the file's 16-bit words summed with end-around carry,
// the checksum field itself left out, plus the file's length.
std::uint32_t checksum(const Bytes& file, std::size_t field) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

struct Section {
    std::uint32_t virtualSize, rva, rawSize, raw, characteristics;
};

}  // namespace

std::optional<Bytes> write(const Interface& in, const Bytes& image, bool tracing, const Release& release,
                           std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "the template " + why;
        return std::nullopt;
    };
    // The template's headers, read only where they lie inside the file.
    if (image.size() < 0x40 || get16(image, 0) != 0x5A4D) return fail("is no DLL");
    const std::uint32_t pe = get32(image, 0x3C);
    if (pe > image.size() - 24 || get32(image, pe) != 0x4550 || get16(image, pe + 4) != 0x14C)
        return fail("is no 32-bit Windows DLL");
    const std::uint32_t count = get16(image, pe + 6), optionalSize = get16(image, pe + 20);
    const std::uint32_t opt = pe + 24, table = opt + optionalSize;
    if (optionalSize < 224 || table + 40 * std::size_t(count) > image.size() || get16(image, opt) != 0x10B ||
        get32(image, opt + 92) < 16)
        return fail("has headers of another kind");
    if (get32(image, pe + 12) != 0) return fail("keeps symbols");
    const std::uint32_t base = get32(image, opt + 28), sectionAlignment = get32(image, opt + 32),
                        fileAlignment = get32(image, opt + 36), headersSize = get32(image, opt + 60);
    if (!sectionAlignment || !fileAlignment || sectionAlignment % fileAlignment || headersSize > image.size())
        return fail("has alignments of another kind");
    std::vector<Section> sections;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t h = table + 40 * i;
        sections.push_back(
            {get32(image, h + 8), get32(image, h + 12), get32(image, h + 16), get32(image, h + 20), get32(image, h + 36)});
        const Section& s = sections.back();
        if (s.rawSize && (s.raw > image.size() || s.rawSize > image.size() - s.raw))
            return fail("has a section outside the file");
    }
    auto offsetOf = [&](std::uint32_t rva, std::uint32_t size) -> std::optional<std::size_t> {
        for (const Section& s : sections)
            if (rva >= s.rva && rva - s.rva < s.rawSize && size <= s.rawSize - (rva - s.rva)) return s.raw + (rva - s.rva);
        return std::nullopt;
    };
    auto directory = [&](int n) { return std::pair{get32(image, opt + 96 + 8 * n), get32(image, opt + 100 + 8 * n)}; };

    // Its base relocations, in the last section, which the new one replaces.
    const auto [relocRva, relocSize] = directory(5);
    if (count < 2 || sections.back().rva != relocRva || sections.back().raw + sections.back().rawSize != image.size())
        return fail("does not end with its base relocations");
    if (directory(2).first) return fail("has resources of its own");
    std::set<std::uint32_t> relocations;
    for (std::uint32_t at = 0; at + 8 <= relocSize;) {
        auto block = offsetOf(relocRva + at, 8);
        if (!block) return fail("has a broken relocation table");
        const std::uint32_t page = get32(image, *block), size = get32(image, *block + 4);
        if (size < 8 || size % 2 || size > relocSize - at || !offsetOf(relocRva + at, size))
            return fail("has a broken relocation table");
        for (std::uint32_t e = 8; e < size; e += 2) {
            const std::uint32_t entry = get16(image, *block + e);
            if (entry >> 12 == 3) relocations.insert(page + (entry & 0xFFF));
            else if (entry >> 12 != 0) return fail("has a relocation of a kind other than 32-bit");
        }
        at += size;
    }
    // From here on, only the sections the written DLL keeps.
    const Section relocation = sections.back();
    sections.pop_back();
    if (headersSize > relocation.raw) return fail("has headers of another kind");

    // Its slot, found by the mark in initialised data.
    std::optional<std::uint32_t> slot;
    for (const Section& s : sections) {
        if (!(s.characteristics & 0x40) || s.rawSize < layout::kSlotSize) continue;
        for (std::uint32_t o = 0; o + layout::kSlotSize <= std::min(s.rawSize, s.virtualSize); o += 4) {
            if (!std::equal(std::begin(layout::kMark), std::end(layout::kMark), image.begin() + s.raw + o)) continue;
            if (slot) return fail("has two slots");
            slot = s.rva + o;
        }
    }
    if (!slot) return fail("has no slot for the records");
    const std::size_t slotAt = *offsetOf(*slot, layout::kSlotSize);
    const std::uint32_t tracer = get32(image, slotAt + layout::kTracer);
    if (!std::all_of(image.begin() + slotAt + sizeof layout::kMark, image.begin() + slotAt + layout::kTracer,
                     [](std::uint8_t b) { return b == 0; }))
        return fail("is a written library, not a template");
    if (tracing != (tracer != 0))
        return fail(tracing ? "is not the tracing flavour" : "is the tracing flavour");
    if (tracing && (tracer < base || tracer - base >= get32(image, opt + 56)))
        return fail("has its tracer outside the image");
    const auto [exportRva, exportSize] = directory(0);
    const auto exports = offsetOf(exportRva, 40);
    if (!exports || exportSize < 40) return fail("exports nothing");

    // The records, texts and routines.
    Layout l(tracing);
    const auto classCount = static_cast<std::uint32_t>(in.classes.size());
    // The class records side by side, which the template reads as they lie.
    constexpr std::uint32_t kClassSize = record::Class::size;
    const std::uint32_t definitions = l.reserve(kClassSize * classCount);
    l.slot(layout::kLibrary, {Area::Texts, l.textOffset(in.library)});
    if (classCount) {
        l.slot(layout::kClasses, {Area::Records, definitions});
        l.slot(layout::kClassesLast, {Area::Records, definitions + kClassSize * (classCount - 1)});
    }
    for (std::uint32_t i = 0; i < classCount; ++i) classRecord(l, definitions + kClassSize * i, in.classes[i]);
    if (!in.globals.empty()) {
        l.slot(layout::kGlobals, {Area::Records, methods(l, in.globals)});
        l.slot(layout::kGlobalCount, static_cast<std::uint32_t>(in.globals.size()));
    }
    l.sites();
    const std::uint32_t fileName = l.textOffset(in.library + ".dll");

    // The new sections after the template's last but its relocations.
    Bytes out(image.begin(), image.begin() + relocation.raw);
    const Section& last = sections.back();
    if (last.rva + std::uint64_t(last.virtualSize) + l.codeSize() + 2 * std::uint64_t(l.dataSize()) + 0x100000 >
        0x80000000u)
        return fail("has sections of another kind");
    const std::uint32_t codeRva = alignedUp(last.rva + last.virtualSize, sectionAlignment);
    const std::uint32_t dataRva = alignedUp(codeRva + l.codeSize(), sectionAlignment);
    const std::uint32_t resourceRva = alignedUp(dataRva + l.dataSize(), sectionAlignment);
    const std::string description = in.description.value_or(in.library + " for REALbasic") +
                                    (tracing ? " (tracing build)" : "");
    const Bytes resource = versionResource(release, in.library, description, resourceRva);
    const std::uint32_t relocationRva = alignedUp(resourceRva + static_cast<std::uint32_t>(resource.size()),
                                                  sectionAlignment);

    const Bytes code = l.code(codeRva, tracer - base);
    const Bytes data = l.data(base, codeRva, dataRva, relocations);
    l.fillSlot(out, slotAt, *slot, base, codeRva, dataRva, relocations);
    set32(out, *exports + 12, l.rva({Area::Texts, fileName}, codeRva, dataRva));
    const Bytes relocationTable = relocationSection(relocations);

    struct Added {
        const char* name;
        std::uint32_t rva;
        const Bytes* bytes;
        std::uint32_t characteristics;
    };
    const Added added[] = {
        {".rbcode", codeRva, &code, 0x60000020},           // code, executable, readable
        {".rbdata", dataRva, &data, 0xC0000040},           // initialised data, readable, writable
        {".rsrc", resourceRva, &resource, 0x40000040},     // initialised data, readable
        {".reloc", relocationRva, &relocationTable, 0x42000040},  // and discardable
    };
    const std::uint32_t newCount = count - 1 + std::size(added);
    const std::uint32_t tableEnd = table + 40 * newCount;
    if (tableEnd > headersSize || !std::all_of(image.begin() + table + 40 * count, image.begin() + tableEnd,
                                               [](std::uint8_t b) { return b == 0; }))
        return fail("has no room for more sections");
    std::uint32_t codeSize = get32(image, opt + 4), initialised = get32(image, opt + 8) - relocation.rawSize;
    std::uint32_t header = table + 40 * (count - 1);
    for (const Added& a : added) {
        pad(out, fileAlignment);
        const auto size = static_cast<std::uint32_t>(a.bytes->size());
        const std::uint32_t rawSize = alignedUp(size, fileAlignment);
        std::fill(out.begin() + header, out.begin() + header + 40, 0);
        std::copy(a.name, a.name + std::string_view(a.name).size(), out.begin() + header);
        set32(out, header + 8, size);
        set32(out, header + 12, a.rva);
        set32(out, header + 16, rawSize);
        set32(out, header + 20, size ? static_cast<std::uint32_t>(out.size()) : 0);
        set32(out, header + 36, a.characteristics);
        out.insert(out.end(), a.bytes->begin(), a.bytes->end());
        pad(out, fileAlignment);
        (a.characteristics & 0x20 ? codeSize : initialised) += rawSize;
        header += 40;
    }
    set16(out, pe + 6, newCount);
    set32(out, opt + 4, codeSize);
    set32(out, opt + 8, initialised);
    set32(out, opt + 56, alignedUp(relocationRva + static_cast<std::uint32_t>(relocationTable.size()), sectionAlignment));
    set32(out, opt + 96 + 8 * 2, resourceRva);
    set32(out, opt + 100 + 8 * 2, static_cast<std::uint32_t>(resource.size()));
    set32(out, opt + 96 + 8 * 5, relocationRva);
    set32(out, opt + 100 + 8 * 5, static_cast<std::uint32_t>(relocationTable.size()));
    set32(out, opt + 64, checksum(out, opt + 64));
    return out;
}

}  // namespace dll_writer
