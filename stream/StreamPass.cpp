#include "stream/StreamPass.h"

#include "matrix/Kernels.h"

namespace stream {
void AddStreamRow(DMatrix& x, vcl::RandomGenerator& generator) {
    x.AddRow(x.RowCount - 1);
    if (x.RowCount > x.Rows) x.DropRow(x.RowCount - x.Rows - 1);
    Extended* row = x.Row[x.RowCount - 1];
    for (std::int32_t col = 0; col < N; ++col) row[col] = NextValue(generator);
    // Split once here, not again in each of the N products whose right factor takes it in.
    dmatrix::kernels::KeepSplitRow(row, N);
}

Extended ComputeStep(DMatrix& x, DMatrix& x2) {
    x2 = x * x;
    return x2.Det();
}
}  // namespace stream
