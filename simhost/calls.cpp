// Calling member routines the way the host does: instance first, arguments
// as cdecl stack words, the result read through its declared type.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "declaration.h"
#include "simhost.h"

namespace simhost {
namespace {

// Enough stack words for the longest parameter list of any declaration;
// a cdecl callee ignores those it does not declare.
constexpr std::size_t kWords = 32;
using Words = std::array<std::uint32_t, kWords>;

template <class R>
using Routine32 = R(RBCALL*)(REALobject, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t, std::uint32_t);

template <class R>
R invoke(Address routine, REALobject self, const Words& w) {
    auto fn = reinterpret_cast<Routine32<R>>(reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(routine)));
    return fn(self, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14],
              w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23], w[24], w[25], w[26], w[27], w[28],
              w[29], w[30], w[31]);
}

// The x87 status word: TOP (bits 11-13) tells how deep the register stack
// is, and the stack-fault bit (6) that a value was popped that was never
// pushed. A result in the wrong register shows in one or the other.
std::uint16_t fpuStatus() {
    std::uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status)::"memory");
    return status;
}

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

void pushDouble(std::vector<std::uint32_t>& out, double d) {
    std::uint32_t halves[2];
    std::memcpy(halves, &d, sizeof halves);
    out.push_back(halves[0]);
    out.push_back(halves[1]);
}

}  // namespace

bool Value::isZero() const {
    switch (kind) {
        case Kind::Void: return true;
        case Kind::Boolean: return !boolean;
        case Kind::Integer: return integer == 0;
        case Kind::Double:
        case Kind::Single: return real == 0.0 && !std::signbit(real);
        case Kind::String:
        case Kind::Object: return pointer == 0;
    }
    return false;
}

std::string Value::text() const {
    std::ostringstream out;
    switch (kind) {
        case Kind::Void: return "nothing";
        case Kind::Boolean: return boolean ? "true" : "false";
        case Kind::Integer: return std::to_string(integer);
        case Kind::Double:
        case Kind::Single: out << real; return out.str();
        case Kind::String: if (!pointer) return "\"\""; break;
        case Kind::Object: if (!pointer) return "nil"; break;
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
    Words w{};
    std::copy_n(words.begin(), std::min(words.size(), kWords), w.begin());
    Call call;
    call.value.kind = result;
    if (!routine) {
        call.outcome = Call::Outcome::NotCalled;
        return call;
    }
    asm volatile("fnclex" ::: "memory");
    std::uint16_t before = fpuStatus();
    switch (result) {
        case Kind::Void: invoke<void>(routine, self, w); break;
        case Kind::Boolean: call.value.boolean = invoke<bool>(routine, self, w); break;
        case Kind::Integer: call.value.integer = invoke<std::int32_t>(routine, self, w); break;
        case Kind::Double: {
            volatile double d = invoke<double>(routine, self, w);
            call.value.real = d;
            break;
        }
        case Kind::Single: {
            volatile float f = invoke<float>(routine, self, w);
            call.value.real = f;
            break;
        }
        case Kind::String:
        case Kind::Object:
            call.value.pointer = static_cast<Address>(reinterpret_cast<std::uintptr_t>(invoke<void*>(routine, self, w)));
            break;
    }
    std::uint16_t after = fpuStatus();
    if (((before ^ after) & 0x3800) != 0 || (after & 0x40)) {
        call.outcome = Call::Outcome::WrongRegister;
        fpuReset();
    }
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
        if (kind == Kind::Double) pushDouble(out, real);
        else if (kind == Kind::Single) out.push_back(floatBits(static_cast<float>(real)));
        else out.push_back(kind == Kind::Object || kind == Kind::String ? object : word);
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
