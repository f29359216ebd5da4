// Any 20 bytes as two 80-bit values, odd encodings included: each of the four operations of
// the portable arithmetic gives the x87 unit's result on all ten bytes, and so do the steps
// the kernels loop over (division by a prepared divisor; where b is a safe factor, the
// multiply-subtract a - b x b, and where both are positive ones the multiply-add a + b x b).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/X87Reference.h"
#include "vcl/core/float80/ExtendedArithmetic.h"

namespace {
using vcl::float80::Bits;

Bits Read(const std::uint8_t* bytes) {
    Bits b;
    std::memcpy(&b.significand, bytes, 8);
    std::memcpy(&b.signExponent, bytes + 8, 2);
    return b;
}

void Check(const char* name, Bits a, Bits b, Bits portable, Bits x87) {
    if (portable == x87) return;
    std::fprintf(stderr, "%04x%016llx %s %04x%016llx: portable %04x%016llx, x87 %04x%016llx\n",
                 a.signExponent, static_cast<unsigned long long>(a.significand), name,
                 b.signExponent, static_cast<unsigned long long>(b.significand),
                 portable.signExponent, static_cast<unsigned long long>(portable.significand),
                 x87.signExponent, static_cast<unsigned long long>(x87.significand));
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != 20) return -1;  // not kept in the corpus
    const Bits a = Read(data);
    const Bits b = Read(data + 10);
    Check("+", a, b, vcl::float80::Add(a, b), x87_reference::Add(a, b));
    Check("-", a, b, vcl::float80::Subtract(a, b), x87_reference::Subtract(a, b));
    Check("*", a, b, vcl::float80::Multiply(a, b), x87_reference::Multiply(a, b));
    Check("/", a, b, vcl::float80::Divide(a, b), x87_reference::Divide(a, b));
    Check("/ (prepared)", a, b, vcl::float80::DivideBy(a, vcl::float80::PrepareDivisor(b)),
          x87_reference::Divide(a, b));
    if (vcl::float80::IsSafeFactor(b))
        Check("- b *", a, b, vcl::float80::SubtractProductOfSafeFactors(a, b, b),
              x87_reference::Subtract(a, x87_reference::Multiply(b, b)));
    if (vcl::float80::IsPositiveSafeFactor(a) && vcl::float80::IsPositiveSafeFactor(b)) {
        using vcl::float80::MagnitudeOf;
        Check("+ b *", a, b,
              vcl::float80::BitsOf(vcl::float80::AddProductOfPositiveSafeFactors(
                  MagnitudeOf(a), MagnitudeOf(b), MagnitudeOf(b))),
              x87_reference::Add(x87_reference::Multiply(b, b), a));
    }
    return 0;
}
