// A plug-in of SYNTHETIC_CLASSES alike classes, each with two methods, for
// the benchmarks to show how start-up grows with the number of classes.
#include <array>
#include <cstddef>

#include "plugin.h"

namespace {

constexpr MethodEntry kSyntheticMethods[] = {{"value as integer", Kind::Integer}, {"reset", Kind::Void}};
constexpr ClassDefinition kModel = defineClass<kSyntheticMethods>({.name = "Synthetic"});

// Every class reads the same methods: an old host's copy only reads them.
constinit std::array<ClassDefinition, SYNTHETIC_CLASSES> kRecords = [] {
    std::array<ClassDefinition, SYNTHETIC_CLASSES> records;
    records.fill(kModel);
    return records;
}();

constinit const std::array<ClassDefinition*, SYNTHETIC_CLASSES> kClasses = [] {
    std::array<ClassDefinition*, SYNTHETIC_CLASSES> classes{};
    for (std::size_t i = 0; i < classes.size(); ++i) classes[i] = kRecords.data() + i;
    return classes;
}();

}  // namespace

void RegisterPluginClasses() { RegisterClasses(kClasses.data(), SYNTHETIC_CLASSES); }
