// A host may run with the x87 exceptions unmasked and may report its
// version as NaN: start-up and every member call must then raise nothing,
// and NaN counts as a new host.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "deliverables.h"
#include "support.h"

namespace {

std::uint16_t controlWord() {
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control)::"memory");
    return control;
}
void setControlWord(std::uint16_t control) { asm volatile("fclex\n\tfldcw %0" ::"m"(control) : "memory"); }

// The x87 exception masks for invalid operation, denormal operand, division
// by zero, overflow and underflow (bits 0-4) cleared for the scope, so that
// each traps. Precision (bit 5) stays masked: nearly every result is inexact.
class Unmasked {
public:
    Unmasked() : saved_(controlWord()) { setControlWord(static_cast<std::uint16_t>(saved_ & ~0x1Fu)); }
    ~Unmasked() { setControlWord(saved_); }
    Unmasked(const Unmasked&) = delete;
    Unmasked& operator=(const Unmasked&) = delete;

private:
    std::uint16_t saved_;
};

class QuietNaN : public ::testing::TestWithParam<const char*> {};

TEST_P(QuietNaN, StartsAndCallsEveryMemberWithTheExceptionsUnmasked) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Started nanHost, newHost;
    {
        Unmasked unmasked;
        // Valgrind, for one, runs x87 code with the exceptions masked whatever the control word says.
        if (controlWord() & 0x1F) GTEST_SKIP() << "the x87 exceptions cannot be unmasked here";
        nanHost = startPlugin(GetParam(), hostVersion(nan));
        ASSERT_TRUE(nanHost.library);
        EXPECT_EQ(controlWord() & 0x1F, 0) << "the plug-in changed the control word";
        for (const simhost::RecordedClass& c : nanHost.host->classes()) expectInert(c, c.dataSize());
    }
    // As a new host: no global methods, four-word method lists.
    newHost = startPlugin(GetParam(), hostVersion(2020.0));
    ASSERT_TRUE(newHost.library);
    EXPECT_EQ(nanHost.host->globals().size(), 0u);
    ASSERT_EQ(nanHost.host->classes().size(), newHost.host->classes().size());
    for (std::size_t i = 0; i < newHost.host->classes().size(); ++i) {
        const auto& got = nanHost.host->classes()[i];
        const auto& want = newHost.host->classes()[i];
        const std::string name = want.name.value_or("?");
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.methods.size(), want.methods.size()) << name;
        if (got.methods.size() != want.methods.size()) continue;
        for (std::size_t j = 0; j < want.methods.size(); ++j) {
            const simhost::RecordedMethod &m = got.methods[j], &n = want.methods[j];
            const std::string what = name + " " + n.declaration.value_or("(null)");
            EXPECT_EQ(m.declaration, n.declaration) << what;
            EXPECT_EQ(m.function - nanHost.library->base(), n.function - newHost.library->base()) << what;
            EXPECT_EQ(m.flags, n.flags) << what;
        }
        EXPECT_EQ(got.sharedMethods.size(), want.sharedMethods.size()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, QuietNaN, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
