#include <cstdio>

#include "stream/StreamPass.h"
#include "vcl/core/FloatToStr.h"

// Placeholder entry until the window program lands: streams one full window and prints the
// first readout it would show.
int main() {
    DMatrix x;
    DMatrix x2;
    stream::StartStream(x);
    x2.Init(stream::N, stream::N, stream::N, stream::N);
    long double det = 0;
    for (; x.RowCount <= stream::N; ++x.RowCount) {
        stream::AddStreamRow(x);
        if (stream::WindowFull(x)) det = stream::ComputeStep(x, x2);
    }
    --x.RowCount;
    std::printf("streamdet: the window is not built yet; first step:\nX2[0][0] = %s\ndet = %s\n",
                FloatToStr(x2.Row[0][0]).c_str(), FloatToStr(det).c_str());
    x2.Free();
    x.Free();
    return 0;
}
