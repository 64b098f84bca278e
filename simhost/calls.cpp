// Calling member routines the way the host does: instance first, arguments
// as cdecl stack words, the result read through its declared type.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "declaration.h"
#include "simhost.h"

namespace simhost {

// The records a library hands over are data to any reader (the placeholder
// generator reads declarations on any word size); calling its routines is
// this file's, and needs a 32-bit process.
static_assert(sizeof(void*) == 4, "the host calls 32-bit cdecl routines");
namespace {

// Enough stack words for the longest parameter list of any declaration;
// a cdecl callee ignores those it does not declare.
constexpr std::size_t kWords = 32;

// What the thunk below leaves: eax and edx as the routine returned them, the
// x87 status word before and after, and the FPU result popped as the
// declared type says. Words only, so that the layout is the same for mingw,
// which aligns a double in a struct to 8 bytes, as for Linux.
struct Registers {
    std::uint32_t eax, edx;
    std::uint16_t statusBefore, statusAfter;
    std::uint32_t real[2];  // a Double result
    std::uint32_t single;   // a Single result
};
static_assert(offsetof(Registers, statusBefore) == 8 && offsetof(Registers, real) == 12 &&
              offsetof(Registers, single) == 20);

enum FpuResult : std::uint32_t { kNoFpuResult, kDoubleResult, kSingleResult };

// What eax and edx hold at a call: a routine that leaves the fill in a
// register its declared type reads did not set it. Decided by two calls
// with different fills, since a routine may return either one: only a
// register that holds each call's own fill was left unset.
constexpr std::uint32_t kFills[] = {0xA5A5A5A5u, 0x5A5A5A5Au};

}  // namespace
}  // namespace simhost

// Calls `routine` with `count` stack words (the instance first) the way the
// host does, but with `fill` in eax and edx, and 0xA5A5A5A5 in every x87
// register (each marked empty again, so that a push still finds room) at the
// moment of the call. In assembly, as nothing written in C++ can say what eax holds at a
// call. The stack is 16-byte aligned at the call, as i386 code on Linux
// assumes; esp is restored from ebp, whatever the callee popped.
extern "C" void simhostPoisonedCall(std::uint32_t routine, const std::uint32_t* words, std::uint32_t count,
                                    simhost::Registers* out, std::uint32_t fpu, std::uint32_t fill)
    asm("simhost_poisoned_call");
asm(R"(
    .text
    .globl simhost_poisoned_call
)"
#if !defined(_WIN32)
    "    .hidden simhost_poisoned_call\n"
#endif
    R"(
simhost_poisoned_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%ebp), %ebx
    fnclex
    fnstsw 8(%ebx)
    pushl $0xA5A5A5A5
    pushl $0xA5A5A5A5
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    fldl (%esp)
    ffree %st(0)
    ffree %st(1)
    ffree %st(2)
    ffree %st(3)
    ffree %st(4)
    ffree %st(5)
    ffree %st(6)
    ffree %st(7)
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    leal 0(,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    andl $-16, %edx
    movl %edx, %esp
    xorl %edx, %edx
1:  cmpl %ecx, %edx
    jae 2f
    movl (%esi,%edx,4), %eax
    movl %eax, (%esp,%edx,4)
    incl %edx
    jmp 1b
2:  movl 28(%ebp), %eax
    movl %eax, %edx
    call *8(%ebp)
    movl %eax, 0(%ebx)
    movl %edx, 4(%ebx)
    cmpl $1, 24(%ebp)
    jne 3f
    fstpl 12(%ebx)
    jmp 4f
3:  cmpl $2, 24(%ebp)
    jne 4f
    fstps 20(%ebx)
4:  fnstsw 10(%ebx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace simhost {
namespace {

void fpuReset() {
    std::uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control)::"memory");
    asm volatile("fninit\n\tfldcw %0" ::"m"(control) : "memory");
}

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A double past float's range as its infinity, as the conversion gives it
// with the x87 exceptions masked, without raising overflow where a test has
// unmasked them: only a value within the range is converted (clang converts
// before it branches, and its next x87 instruction would trap).
float single(double d) {
    constexpr double most = std::numeric_limits<float>::max();
    const float converted = static_cast<float>(std::clamp(d, -most, most));
    if (std::isgreater(d, most)) return std::numeric_limits<float>::infinity();
    if (std::isless(d, -most)) return -std::numeric_limits<float>::infinity();
    return converted;
}

void pushDouble(std::vector<std::uint32_t>& out, double d) {
    std::uint32_t halves[2];
    std::memcpy(halves, &d, sizeof halves);
    out.push_back(halves[0]);
    out.push_back(halves[1]);
}

// Which member of Value holds a result, from its kind's C++ type.
enum class Held : std::uint8_t { Nothing, Truth, Signed, Unsigned, Real, String, Reference };

template <class T> constexpr Held heldAs() {
    if constexpr (std::is_void_v<T>) return Held::Nothing;
    else if constexpr (std::is_same_v<T, bool>) return Held::Truth;
    else if constexpr (std::is_floating_point_v<T>) return Held::Real;
    else if constexpr (std::is_same_v<T, REALstring>) return Held::String;
    else if constexpr (std::is_pointer_v<T>) return Held::Reference;
    else return std::is_signed_v<T> ? Held::Signed : Held::Unsigned;
}

constexpr Held kHeld[] = {
#define RESULT_KIND(name, cpp, zero, way) heldAs<cpp>(),
#include "kinds.def"
};

Held heldOf(Kind kind) {
    const auto k = static_cast<std::size_t>(kind);
    return k < std::size(kHeld) ? kHeld[k] : Held::Nothing;
}

}  // namespace

bool Value::isZero() const {
    switch (heldOf(kind)) {
        case Held::Nothing: return true;
        case Held::Truth: return !boolean;
        case Held::Signed:
        case Held::Unsigned: return integer == 0;
        case Held::Real: return real == 0.0 && !std::signbit(real);
        case Held::String:
        case Held::Reference: return pointer == 0;
    }
    return false;
}

std::string Value::text() const {
    std::ostringstream out;
    switch (heldOf(kind)) {
        case Held::Nothing: return "nothing";
        case Held::Truth: return boolean ? "true" : "false";
        case Held::Signed:
        case Held::Unsigned: return std::to_string(integer);
        case Held::Real: out << real; return out.str();
        case Held::String: if (!pointer) return "\"\""; break;
        case Held::Reference: if (!pointer) return "nil"; break;
    }
    out << "0x" << std::hex << pointer;
    return out.str();
}

// --- instances ---

namespace {
constexpr std::uint8_t kPattern = 0xA5;
constexpr std::uint32_t kGuard = 16;  // bytes past the data that must stay as made
}  // namespace

std::string instanceDataTooLarge(std::uint64_t bytes) {
    return "instance data of " + std::to_string(bytes) + " bytes, more than a host gives (" +
           std::to_string(kMaxInstanceData) + ")";
}

namespace {
// Checked before anything is allocated: the size comes from the plug-in.
std::uint32_t admitted(std::uint64_t dataSize) {
    if (dataSize > kMaxInstanceData) throw std::length_error(instanceDataTooLarge(dataSize));
    return static_cast<std::uint32_t>(dataSize);
}
// Whether 4 bytes at `offset` lie in the data; in 64 bits, as offsets come from the plug-in.
bool inside(std::uint32_t offset, std::uint32_t size) { return std::uint64_t(offset) + 4 <= size; }
}  // namespace

Instance::Instance(std::uint64_t dataSize)
    : size_(admitted(dataSize)), data_(std::size_t(size_) + kGuard, kPattern), expected_(data_) {}

bool Instance::untouched() const { return data_ == expected_; }

void Instance::store(std::uint32_t offset, std::uint32_t value) {
    if (!inside(offset, size_)) return;
    std::memcpy(data_.data() + offset, &value, 4);
    std::memcpy(expected_.data() + offset, &value, 4);
}

std::uint32_t Instance::load(std::uint32_t offset) const {
    std::uint32_t value = 0;
    if (inside(offset, size_)) std::memcpy(&value, data_.data() + offset, 4);
    return value;
}

void Instance::resetPattern() {
    std::fill(data_.begin(), data_.end(), kPattern);
    expected_ = data_;
}

// --- calls ---

Call callRoutine(Address routine, Kind result, REALobject self, std::span<const std::uint32_t> words) {
    std::array<std::uint32_t, kWords + 1> w{};
    w[0] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(self));
    std::copy_n(words.begin(), std::min(words.size(), kWords), w.begin() + 1);
    Call call;
    call.value.kind = result;
    if (!routine) {
        call.outcome = Call::Outcome::NotCalled;
        return call;
    }
    Registers r{};
    using decl::Returned;
    const decl::KindRow& row = decl::row(result);
    const FpuResult fpu = row.way != Returned::Fpu ? kNoFpuResult : row.bytes == 8 ? kDoubleResult : kSingleResult;
    // Of eax, the low bytes that a result there is.
    const std::uint32_t eaxBits = row.bytes >= 4 ? ~0u : (1u << 8 * row.bytes) - 1;
    // Whether the registers the result is read from still hold the fill.
    auto unset = [&](std::uint32_t fill) {
        switch (row.way) {
            case Returned::Eax: return (r.eax & eaxBits) == (fill & eaxBits);
            case Returned::EdxEax: return r.eax == fill || r.edx == fill;
            case Returned::Nothing:
            case Returned::Fpu: break;
        }
        return false;
    };
    simhostPoisonedCall(routine, w.data(), static_cast<std::uint32_t>(w.size()), &r, fpu, kFills[0]);
    bool set = !unset(kFills[0]);
    if (!set) {
        // The FPU as the first call left it, for the second.
        if (r.statusAfter & 0x40 || ((r.statusBefore ^ r.statusAfter) & 0x3800)) fpuReset();
        simhostPoisonedCall(routine, w.data(), static_cast<std::uint32_t>(w.size()), &r, fpu, kFills[1]);
        set = !unset(kFills[1]);
    }
    // The FPU result is checked by the stack's depth (TOP, bits 11-13) and
    // the stack-fault bit (6), which popping a value never pushed sets.
    set = set && ((r.statusBefore ^ r.statusAfter) & 0x3800) == 0 && !(r.statusAfter & 0x40);
    // The result where its way left it, then as the member of Value its type is held in.
    std::uint64_t bits = 0;
    double real = 0.0;
    switch (row.way) {
        case Returned::Nothing: break;
        case Returned::Eax: bits = r.eax & eaxBits; break;
        case Returned::EdxEax: bits = (std::uint64_t(r.edx) << 32) | r.eax; break;
        case Returned::Fpu:
            if (row.bytes == 8) {
                double d;
                std::memcpy(&d, r.real, sizeof d);
                real = d;
            } else {
                float f;
                std::memcpy(&f, &r.single, sizeof f);
                real = f;
            }
            break;
    }
    switch (heldOf(result)) {
        case Held::Nothing: break;
        case Held::Truth: call.value.boolean = bits != 0; break;
        case Held::Signed: {  // sign-extended from its own bytes
            const unsigned unused = 64 - 8 * row.bytes;
            call.value.integer = static_cast<std::int64_t>(bits << unused) >> unused;
            break;
        }
        case Held::Unsigned: call.value.integer = static_cast<std::int64_t>(bits); break;
        case Held::Real: call.value.real = real; break;
        case Held::String:
        case Held::Reference: call.value.pointer = static_cast<Address>(bits); break;
    }
    if (!set) call.outcome = Call::Outcome::WrongRegister;
    if (r.statusAfter & 0x40 || ((r.statusBefore ^ r.statusAfter) & 0x3800)) fpuReset();
    return call;
}

std::vector<std::uint32_t> argumentWords(std::string_view declaration, std::uint32_t word, double real,
                                         std::uint32_t* byRefSlot) {
    return argumentWords(declaration, word, real, byRefSlot, word);
}

std::vector<std::uint32_t> argumentWords(std::string_view declaration, std::uint32_t word, double real,
                                         std::uint32_t* byRefSlot, std::uint32_t object) {
    std::vector<std::uint32_t> out;
    auto parsed = parseMethod(declaration);
    if (!parsed) return out;
    for (const Parameter& p : parsed.value->parameters) {
        if (p.byRef) {
            out.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(byRefSlot)));
            continue;
        }
        Kind kind = p.array ? Kind::Object : kindOfType(p.type);
        switch (heldOf(kind)) {
            case Held::Real:
                if (decl::row(kind).bytes == 8) pushDouble(out, real);
                else out.push_back(floatBits(single(real)));
                break;
            case Held::String:
            case Held::Reference: out.push_back(object); break;
            default: out.insert(out.end(), decl::stackWords(kind), word);
        }
    }
    return out;
}

Call callMethod(const RecordedMethod& method, Instance& instance, std::uint32_t word, double real,
                std::string* problem) {
    auto fail = [&](std::string why) {
        if (problem) *problem = std::move(why);
        Call call;
        call.outcome = Call::Outcome::NotCalled;
        return call;
    };
    if (!method.declaration) return fail("no declaration");
    auto parsed = parseMethod(*method.declaration);
    if (!parsed) return fail(describe(parsed.error, *method.declaration));
    std::uint32_t slot = 0;
    auto words = argumentWords(*method.declaration, word, real, &slot);
    return callRoutine(method.function, resultKind(*parsed.value), instance.object(), words);
}

Call callGetter(const RecordedProperty& property, Instance& instance) {
    Kind kind = property.type ? kindOfType(*property.type) : Kind::Object;
    if (property.getter == static_cast<Address>(StandardAccessor)) {
        // The host reads the value from the instance data itself.
        Call call;
        call.value.kind = kind;
        std::uint32_t raw = instance.load(property.accessorParameter);
        call.value.integer = static_cast<std::int32_t>(raw);
        call.value.boolean = raw != 0;
        call.value.pointer = raw;
        return call;
    }
    std::uint32_t parameter[] = {property.accessorParameter};
    return callRoutine(property.getter, kind, instance.object(), parameter);
}

void callSetter(const RecordedProperty& property, Instance& instance, std::uint32_t value) {
    if (property.setter == static_cast<Address>(StandardAccessor)) {
        instance.store(property.accessorParameter, value);
        return;
    }
    std::uint32_t words[] = {property.accessorParameter, value};
    callRoutine(property.setter, Kind::Void, instance.object(), words);
}

}  // namespace simhost
