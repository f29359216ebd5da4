// Writes the x87 unit's results over every pair of the boundary values to standard output, as
// support/BoundaryTable.h reads them: the data the arithmetic of processors without the unit
// is checked against (vcl/BoundaryTable.txt).
//   build/tests/boundary_table_writer > tests/vcl/BoundaryTable.txt
#include <cstdio>

#include "tests/support/BoundaryTable.h"
#include "tests/support/BoundaryValues.h"
#include "tests/support/X87Reference.h"

using vcl::float80::Bits;

int main() {
    std::printf(
        "# The x87 unit's results over every pair of the boundary values, written by\n"
        "# boundary_table_writer on x86-64 (tests/support/BoundaryTable.h has the format):\n"
        "# the values, then per pair (a, b): a + b, a - b, a * b, a / b, a == b.\n");
    const std::vector<Bits> values = testsupport::BoundaryValues();
    for (const Bits v : values) std::printf("value %s\n", testsupport::ImageText(v).c_str());
    for (const Bits a : values) {
        for (const Bits b : values) {
            const testsupport::BoundaryResults r{
                x87_reference::Add(a, b), x87_reference::Subtract(a, b),
                x87_reference::Multiply(a, b), x87_reference::Divide(a, b),
                vcl::float80::FromBits(a) == vcl::float80::FromBits(b)};
            std::printf("%s\n", testsupport::LineOf(r).c_str());
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
