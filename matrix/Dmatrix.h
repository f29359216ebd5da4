#pragma once
// DMatrix: a dense matrix of 80-bit values reached through a table of row pointers, built to
// slide over a stream of rows. Every operation sees the window of the last `Rows` rows that
// ends at `RowCount`: element (i, j) is element j of table row RowCount - Rows + i.
//
// The record is a plain value: copies share the row table and the rows. Storage is released
// only by DropRow and Free. Failures are not thrown: they set the sticky `Err` flag (cleared
// only by Init) and, for shape mismatches, show a message box.
//
// Threads: the library keeps no mutable state that two threads share. WorkPool is per thread
// (each thread has its own ten records, so a single-threaded program sees one pool, as
// always), the x87 kernels' scratch is per thread and the portable kernels' per call. A
// record and its rows belong to the thread that works on them; two threads may each stream
// their own matrices at once.
#include <cstdint>

#include "vcl/core/float80/Float80.h"  // Extended: the 80-bit extended value

struct DMatrix {
    std::int32_t MaxRows = 0;   // entries of the row table
    std::int32_t RowCount = 0;  // table index one past the window's last row
    std::int32_t Rows = 0;      // window height
    std::int32_t Cols = 0;      // elements in every row
    Extended** Row = nullptr;
    std::uint8_t Err = 0;   // sticky error flag, 0 or 1
    std::int32_t Slot = 0;  // WorkPool record that holds this matrix's temporaries

    DMatrix() = default;
    DMatrix(const DMatrix&) = default;

    // Sets the counts, clears Err and Slot, and allocates a table of maxRows null entries with
    // rows (uninitialised) in entries 0..rowCount-1. A table held before is not released.
    void Init(std::int32_t rows, std::int32_t cols, std::int32_t rowCount, std::int32_t maxRows);
    // Allocates a row into entry i, overwriting whatever pointer stood there. An index outside
    // the table sets Err and allocates nothing.
    void AddRow(std::int32_t i);
    // Releases the row in entry i. An index outside the table, or no row there, sets Err.
    void DropRow(std::int32_t i);
    // Releases the rows of the window (those of a window not yet full: entries
    // 0..RowCount-1) and the table. Call only with Row set.
    void Free();

    // The product of the windows, built in WorkPool[Slot]; returns that record. On a shape
    // mismatch shows a message, sets Err and returns this record.
    DMatrix operator*(DMatrix b);
    // Copies b's window into this one, then releases WorkPool[Slot]. Refused (Err set, nothing
    // copied, a message only if the shapes differ) when Err is set or the shapes differ.
    DMatrix operator=(DMatrix b);
    // Determinant of the square window by elimination without row exchanges on a working copy
    // in WorkPool[Slot]. Not square: message, Err set, 0. Singular: 0 silently.
    Extended Det();

    Extended& At(std::int32_t i, std::int32_t j) const { return Row[RowCount - Rows + i][j]; }
};

// Records for temporaries, one set per thread: slot k holds those of every matrix whose Slot
// is k that the thread works on.
inline constexpr int kWorkPoolSize = 10;
extern constinit thread_local DMatrix WorkPool[kWorkPoolSize];

// Releases the temporary hung in pool record `slot` of this thread, if any (Row null after).
void ReleaseWorkPoolSlot(std::int32_t slot);

// The library's messages, as shown.
namespace dmatrix::messages {
inline constexpr const char* kProductMismatch =
    "   Число столбцов левого множителя\n\n не совпадает\n\n с числом строк правого множителя!";
inline constexpr const char* kAssignmentMismatch =
    "Параметры матриц не совпадают (при присвоении)!";
inline constexpr const char* kNotSquare = "Матрица - не квадратная!";
}  // namespace dmatrix::messages
