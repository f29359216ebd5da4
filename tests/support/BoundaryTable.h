#pragma once
// The x87 unit's results over every pair of the boundary values (support/BoundaryValues.h),
// carried as data so that processors without the unit check their arithmetic against it
// operation by operation. boundary_table_writer, on x86-64, writes the file
// (vcl/BoundaryTable.txt): comment lines (#), then one line per value of the table, in its
// order ("value" and the value's image), then one line per pair (a, b), a's index first:
// a + b, a - b, a x b and a / b as images, and a == b as 0 or 1. The images are ten bytes as
// 20 hex digits, sign and exponent first (vcl::float80::HexImage).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"

namespace testsupport {
using vcl::float80::Bits;

struct BoundaryResults {
    Bits sum, difference, product, quotient;
    bool equal = false;
};

struct BoundaryTable {
    std::vector<Bits> values;
    std::vector<BoundaryResults> pairs;  // (a, b) at a * values.size() + b
};

inline std::string ImageText(Bits b) { return vcl::float80::HexImage(vcl::float80::FromBits(b)); }

inline bool ReadImage(std::istream& in, Bits& b) {
    std::string text;
    Extended v{};
    if (!(in >> text) || !vcl::float80::ReadHexImage(text, v)) return false;
    b = vcl::float80::BitsOf(v);
    return true;
}

inline std::string LineOf(const BoundaryResults& r) {
    return ImageText(r.sum) + " " + ImageText(r.difference) + " " + ImageText(r.product) + " " +
           ImageText(r.quotient) + (r.equal ? " 1" : " 0");
}

// The table in `path`; false, with `problem` saying where, when it cannot be read or is not
// whole.
inline bool ReadBoundaryTable(const std::string& path, BoundaryTable& table, std::string& problem) {
    std::ifstream file(path);
    if (!file) {
        problem = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        const std::string where = path + ":" + std::to_string(number);
        if (line.rfind("value ", 0) == 0) {
            std::string word;
            Bits v;
            in >> word;
            if (!ReadImage(in, v) || !table.pairs.empty()) {
                problem = where + ": a value line out of place or unreadable";
                return false;
            }
            table.values.push_back(v);
            continue;
        }
        BoundaryResults r;
        int equal = -1;
        if (!ReadImage(in, r.sum) || !ReadImage(in, r.difference) || !ReadImage(in, r.product) ||
            !ReadImage(in, r.quotient) || !(in >> equal) || (equal != 0 && equal != 1)) {
            problem = where + ": not four images and 0 or 1";
            return false;
        }
        r.equal = equal == 1;
        table.pairs.push_back(r);
    }
    if (table.pairs.size() != table.values.size() * table.values.size()) {
        problem = path + ": " + std::to_string(table.pairs.size()) + " pairs of " +
                  std::to_string(table.values.size()) + " values";
        return false;
    }
    return true;
}
}  // namespace testsupport
