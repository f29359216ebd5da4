#include "matrix/Dmatrix.h"

#include <algorithm>
#include <cstring>

#include "matrix/Arithmetic.h"
#include "matrix/PortableKernels.h"
#include "vcl/core/Application.h"
#if STREAMDET_X87
#include "matrix/Kernels.h"
#endif

constinit thread_local DMatrix WorkPool[kWorkPoolSize];

namespace {
Extended** NewTable(std::int32_t entries) { return new Extended*[entries](); }

// The table entries of the window's first row, as a row-pointer table of the window.
Extended* const* WindowRows(const DMatrix& m) { return m.Row + (m.RowCount - m.Rows); }

// Gives pool record p a fresh table of `rows` rows of `cols` elements (rowCount = rows).
// A table still hung there is dropped without release: records elsewhere may share it.
// A failed allocation (std::bad_alloc) releases what was allocated and leaves p without a
// table, so that no half-built temporary stays hung in the pool.
void HangTemporary(DMatrix& p, std::int32_t rows, std::int32_t cols) {
    p.Row = nullptr;
    Extended** table = NewTable(rows);
    std::int32_t k = 0;
    try {
        for (; k < rows; ++k) table[k] = new Extended[cols];
    } catch (...) {
        while (k > 0) delete[] table[--k];
        delete[] table;
        throw;
    }
    p.Row = table;
    p.Rows = rows;
    p.Cols = cols;
    p.RowCount = rows;
}

// The kernels of the selected arithmetic.
#if STREAMDET_X87
bool UseX87Kernels() {
    return dmatrix::arithmetic::Selected() == dmatrix::arithmetic::Arithmetic::kX87;
}
#endif

void MultiplyRows(const Extended* const* a, const Extended* const* b, Extended* const* p,
                  std::int32_t rows, std::int32_t inner, std::int32_t cols) {
#if STREAMDET_X87
    if (UseX87Kernels()) return dmatrix::kernels::Multiply(a, b, p, rows, inner, cols);
#endif
    dmatrix::portable::Multiply(a, b, p, rows, inner, cols);
}

Extended Determinant(const Extended* const* source, Extended* const* w, std::int32_t n) {
#if STREAMDET_X87
    if (UseX87Kernels()) return dmatrix::kernels::EliminationDeterminant(source, w, n);
#endif
    return dmatrix::portable::EliminationDeterminant(source, w, n);
}

void ReleaseTemporary(DMatrix& p) {
    p.Free();
    p.Row = nullptr;
}
}  // namespace

void ReleaseWorkPoolSlot(std::int32_t slot) {
    DMatrix& pool = WorkPool[slot];
    if (pool.Row != nullptr) ReleaseTemporary(pool);
}

void DMatrix::Init(std::int32_t rows, std::int32_t cols, std::int32_t rowCount,
                   std::int32_t maxRows) {
    Slot = 0;
    Rows = rows;
    Cols = cols;
    MaxRows = maxRows;
    RowCount = rowCount;
    Err = 0;
    Row = NewTable(MaxRows);
    for (std::int32_t k = 0; k < RowCount; ++k) Row[k] = new Extended[Cols];
}

void DMatrix::AddRow(std::int32_t i) {
    if (i < 0 || i >= MaxRows) {
        Err = 1;
        return;
    }
    Row[i] = new Extended[Cols];
}

void DMatrix::DropRow(std::int32_t i) {
    if (i < 0 || i >= MaxRows || Row[i] == nullptr) {
        Err = 1;
        return;
    }
    delete[] Row[i];
    Row[i] = nullptr;
}

void DMatrix::Free() {
    // Rows below the window were dropped as it slid past them; a window not yet full holds
    // its rows from entry 0.
    for (std::int32_t k = std::max(0, RowCount - Rows); k < RowCount; ++k) {
        if (Row[k] != nullptr) {
            delete[] Row[k];
            Row[k] = nullptr;
        }
    }
    delete[] Row;
    Row = nullptr;
}

DMatrix DMatrix::operator*(DMatrix b) {
    if (Cols != b.Rows) {
        Application->MessageBox(dmatrix::messages::kProductMismatch, "", MB_OK);
        Err = 1;
        return *this;
    }
    DMatrix& p = WorkPool[Slot];
    HangTemporary(p, Rows, b.Cols);
    MultiplyRows(WindowRows(*this), WindowRows(b), p.Row, Rows, Cols, b.Cols);
    return p;
}

DMatrix DMatrix::operator=(DMatrix b) {
    const bool shapesDiffer = Cols != b.Cols || Rows != b.Rows;
    if (Err || shapesDiffer) {
        if (shapesDiffer)
            Application->MessageBox(dmatrix::messages::kAssignmentMismatch, "", MB_OK);
        Err = 1;
    } else {
        Extended* const* target = WindowRows(*this);
        Extended* const* source = WindowRows(b);
        // Whole rows as bytes: every 80-bit image arrives unchanged.
        for (std::int32_t i = 0; i < Rows; ++i)
            std::memcpy(target[i], source[i], sizeof(Extended) * static_cast<std::size_t>(Cols));
    }
    ReleaseWorkPoolSlot(Slot);
    return *this;
}

Extended DMatrix::Det() {
    if (Cols != Rows) {
        Application->MessageBox(dmatrix::messages::kNotSquare, "", MB_OK);
        Err = 1;
        return 0;
    }
    const std::int32_t n = Cols;
    if (n == 0) return 1;  // the empty product of pivots; there is no row to read

    DMatrix& w = WorkPool[Slot];
    HangTemporary(w, n, n);
    // The kernel fills the working copy from the window itself: it may start over from there.
    const Extended d = Determinant(WindowRows(*this), w.Row, n);
    ReleaseTemporary(w);
    return d;
}
