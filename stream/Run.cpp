/*
 * Readies and releases a run's two matrices, and positions the generator for a run that begins at
 * a later step.
 */
#include "stream/Run.h"

namespace stream {
void StartRun(DMatrix& x, DMatrix& x2, std::int32_t maxRows) {
    x.Init(N, N, 0, maxRows);
    x.RowCount = 1;
    x2.Init(N, N, N, N);
}

void ReleaseRun(DMatrix& x, DMatrix& x2) {
    if (x2.Row != nullptr) x2.Free();
    if (x.Row != nullptr) x.Free();
}

void ReleaseCutShortPass(DMatrix& x) {
    ReleaseWorkPoolSlot(x.Slot);
    // With 50 window rows, pass 51 checks row 0 only; earlier passes check none.
    if (x.Row != nullptr)
        for (std::int32_t k = 0; k < x.RowCount - x.Rows && k < x.MaxRows; ++k)
            if (x.Row[k] != nullptr) x.DropRow(k);
}

vcl::RandomGenerator GeneratorAtStep(std::int64_t step) {
    vcl::RandomGenerator generator;
    // Step 3 skips 2 * 50 = 100 draws, step 1 none.
    generator.Jump(static_cast<std::uint64_t>(step - 1) * N);
    return generator;
}
}  // namespace stream
