// The arithmetic of this build against the x87 unit's results over every pair of the
// boundary values, carried as data (vcl/BoundaryTable.txt, written on x86-64): where there is
// no unit (other processors, other byte orders, 32-bit builds without a 128-bit type), each
// operation is checked result by result all the same. Where there is one, the data is checked
// to be the unit's still.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/BoundaryTable.h"
#include "tests/support/BoundaryValues.h"
#if STREAMDET_X87
#include "tests/support/X87Reference.h"
#endif

namespace {
using testsupport::BoundaryResults;
using testsupport::BoundaryTable;
using testsupport::ImageText;
using vcl::float80::Bits;

BoundaryTable Table() {
    BoundaryTable table;
    std::string problem;
    if (!testsupport::ReadBoundaryTable(STREAMDET_BOUNDARY_TABLE, table, problem))
        ADD_FAILURE() << problem;
    return table;
}

// Each result of `actual` against the table's; false once 20 pairs have differed.
bool SameResults(const BoundaryResults& actual, const BoundaryResults& expected, Bits a, Bits b,
                 const char* whose, int& failures) {
    const struct {
        const char* name;
        Bits actual, expected;
    } results[] = {{"+", actual.sum, expected.sum},
                   {"-", actual.difference, expected.difference},
                   {"*", actual.product, expected.product},
                   {"/", actual.quotient, expected.quotient}};
    bool same = actual.equal == expected.equal;
    if (!same)
        ADD_FAILURE() << ImageText(a) << " == " << ImageText(b) << ": " << whose << " "
                      << actual.equal << " where the table has " << expected.equal;
    for (const auto& r : results) {
        if (r.actual == r.expected) continue;
        same = false;
        ADD_FAILURE() << ImageText(a) << " " << r.name << " " << ImageText(b) << ": " << whose
                      << " " << ImageText(r.actual) << " where the table has "
                      << ImageText(r.expected);
    }
    return same || ++failures < 20;
}

TEST(BoundaryTable, HoldsEveryPairOfTheBoundaryValues) {
    const BoundaryTable table = Table();
    EXPECT_EQ(table.values, testsupport::BoundaryValues())
        << "the boundary values changed: write the table anew (tests/vcl/BoundaryTableWriter.cpp)";
}

TEST(BoundaryTable, PortableArithmeticGivesTheUnitsResults) {
    const BoundaryTable table = Table();
    ASSERT_FALSE(table.pairs.empty());
    const std::size_t n = table.values.size();
    int failures = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const Bits a = table.values[i], b = table.values[j];
            const BoundaryResults& expected = table.pairs[i * n + j];
            const BoundaryResults portable{vcl::float80::Add(a, b), vcl::float80::Subtract(a, b),
                                           vcl::float80::Multiply(a, b), vcl::float80::Divide(a, b),
                                           vcl::float80::Equal(a, b)};
            if (!SameResults(portable, expected, a, b, "portable", failures)) return;
            // Division by a divisor prepared once, as the elimination divides.
            BoundaryResults prepared = expected;
            prepared.quotient = vcl::float80::DivideBy(a, vcl::float80::PrepareDivisor(b));
            if (!SameResults(prepared, expected, a, b, "prepared divisor", failures)) return;
            // The program's value type and its operators (the unit itself on x87 builds).
            const Extended x = vcl::float80::FromBits(a), y = vcl::float80::FromBits(b);
            const BoundaryResults operators{
                vcl::float80::BitsOf(x + y), vcl::float80::BitsOf(x - y),
                vcl::float80::BitsOf(x * y), vcl::float80::BitsOf(x / y), x == y};
            if (!SameResults(operators, expected, a, b, "Extended", failures)) return;
        }
    }
}

#if STREAMDET_X87
TEST(BoundaryTable, IsTheUnitsOwn) {
    const BoundaryTable table = Table();
    const std::size_t n = table.values.size();
    int failures = 0;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const Bits a = table.values[i], b = table.values[j];
            const BoundaryResults unit{x87_reference::Add(a, b), x87_reference::Subtract(a, b),
                                       x87_reference::Multiply(a, b), x87_reference::Divide(a, b),
                                       vcl::float80::FromBits(a) == vcl::float80::FromBits(b)};
            if (!SameResults(unit, table.pairs[i * n + j], a, b, "the unit", failures)) return;
        }
    }
}
#endif
}  // namespace
