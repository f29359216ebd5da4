// The page with a product whose factors do not fit, for the browser test of the message
// dialog: the first readout tick leaves X's window a row short, so the next compute step's
// product shows its message; the next tick (dispatched while the dialog is open) puts the row
// back, and the run goes on.
#include "stream/StreamPass.h"
#include "ui/Unit1.h"
#include "vcl/core/Application.h"

int main() {
    Application->Initialize();
    Application->CreateForm(Form1);
    const TNotifyEvent readout = Form1->Timer1->OnTimer;
    int ticks = 0;
    Form1->Timer1->OnTimer = [&](TObject* sender) {
        ++ticks;
        if (ticks == 1) Form1->X.Rows = stream::N - 1;
        if (ticks == 2) Form1->X.Rows = stream::N;
        readout(sender);
    };
    Application->Run();
    return 0;
}
