#include "stream/StreamPass.h"

#include "vcl/core/Random.h"

namespace stream {
long double NextValue() {
    const int r = vcl::rand();
    return static_cast<long double>(r % RandomRange + 1) * kUnit;
}

void StartStream(DMatrix& x, std::int32_t maxRows) {
    x.Init(N, N, 0, maxRows);
    x.RowCount = 1;
}

void AddStreamRow(DMatrix& x) {
    x.AddRow(x.RowCount - 1);
    if (x.RowCount > x.Rows) x.DropRow(x.RowCount - x.Rows - 1);
    long double* row = x.Row[x.RowCount - 1];
    for (std::int32_t col = 0; col < N; ++col) row[col] = NextValue();
}

long double ComputeStep(DMatrix& x, DMatrix& x2) {
    x2 = x * x;
    return x2.Det();
}
}  // namespace stream
