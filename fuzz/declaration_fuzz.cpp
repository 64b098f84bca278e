// Arbitrary text through the simulated host's reading of declarations, as a
// method, an event and a constant. A text that reads is written back in
// house style, which must read again to the same parts and be in house style; a text that does
// not must be refused at a place inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "declaration.h"

using namespace simhost;

namespace {

void require(bool holds, const char* rule) {
    if (holds) return;
    std::fprintf(stderr, "declaration_fuzz: %s\n", rule);
    std::abort();
}

bool same(const MethodDeclaration& a, const MethodDeclaration& b) {
    if (a.name != b.name || a.resultType != b.resultType || a.parameters.size() != b.parameters.size()) return false;
    for (std::size_t i = 0; i < a.parameters.size(); ++i) {
        const Parameter &p = a.parameters[i], &q = b.parameters[i];
        if (p.byRef != q.byRef || p.byVal != q.byVal || p.optional != q.optional || p.paramArray != q.paramArray ||
            p.assigns != q.assigns || p.name != q.name || p.array != q.array || p.type != q.type ||
            p.defaultValue != q.defaultValue)
            return false;
    }
    return true;
}

bool same(const ConstantDeclaration& a, const ConstantDeclaration& b) {
    return a.name == b.name && a.form == b.form && a.number == b.number && a.real == b.real && a.text == b.text;
}

template <class Parse>
void readTwice(std::string_view text, Parse parse) {
    auto first = parse(text);
    if (!first) {
        require(first.error.column <= text.size(), "a refusal points inside the text");
        require(!first.error.message.empty(), "a refusal says why");
        require(!describe(first.error, text).empty(), "a refusal can be shown");
        return;
    }
    std::string canonical = houseStyle(*first.value);
    auto second = parse(canonical);
    require(second.value.has_value(), "the canonical form reads");
    require(same(*first.value, *second.value), "the canonical form reads to the same parts");
    require(!second.houseStyle, "the canonical form is in house style");
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*first.value)>, MethodDeclaration>) {
        for (const Parameter& p : first.value->parameters) (void)kindOfType(p.type);
        (void)resultKind(*first.value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    readTwice(text, parseMethod);
    readTwice(text, parseEvent);
    readTwice(text, parseConstant);
    return 0;
}
