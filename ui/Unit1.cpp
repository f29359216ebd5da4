#include "ui/Unit1.h"

#include "stream/Readout.h"
#include "stream/Run.h"
#include "vcl/core/Application.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/forms/FormReader.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm1(Owner, Unit1FormDescription()) {}

TForm1::TForm1(TComponent* Owner, const AnsiString& description) : TForm(Owner) {
    vcl::Published<TForm1>(*this, "TForm1")
        .Member("Button1", &TForm1::Button1)
        .Member("Label1", &TForm1::Label1)
        .Member("Timer1", &TForm1::Timer1)
        .Member("Label2", &TForm1::Label2)
        .Handler("Button1Click", &TForm1::Button1Click)
        .Handler("Timer1Timer", &TForm1::Timer1Timer)
        .Read(description);
    OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    // Computing starts at 1: no compute step has happened yet, so the readout has nothing to show.
    Computing = 1;
    Displaying = 0;
    Idle = 1;
    DetX2 = 0;
}

void TForm1::Button1Click(TObject* /*Sender*/) {
    if (Idle == 0) {
        // Dispatched from inside the running loop: the run ends after its current pass.
        Idle = 1;
        return;
    }
    // A stop is pending and the stopping run is still on the stack: starting here would nest
    // a second run in it and Init X and X2 over storage still held. The click is dropped.
    if (running_) return;

    running_ = true;
    Idle = 0;
    Button1->Caption = "СТОП";
    Label1->Font->Color = clNavy;
    Label2->Font->Color = clNavy;

    // The window's part of each pass: the readout kept apart from the compute step, and the
    // messages dispatched (ticks, a second click, painting) once the pass's work is done.
    struct WindowHooks {
        TForm1& form;
        bool GoOn() const { return form.Idle == 0; }
        void BeforeCompute() {
            // The readout always finishes inside the dispatch that entered it.
            while (form.Displaying != 0) Application->ProcessMessages();
            form.Computing = 1;
        }
        void Computed(const DMatrix&, const DMatrix&, Extended det) {
            form.DetX2 = det;
            form.Computing = 0;
        }
        void PassDone() {
            Application->ProcessMessages();
            if (!form.Timer1->Enabled) form.Timer1->Enabled = true;
        }
    } hooks{*this};

    try {
        stream::StreamRun(X, X2, stream::RowLimit, vcl::ThreadRandomGenerator(), hooks);
    } catch (...) {
        // Whatever escapes the loop (out of memory) still ends the run, over storage already
        // released, so that the next click can start one.
        EndRun();
        throw;
    }
    EndRun();
}

void TForm1::EndRun() {
    Timer1->Enabled = false;
    Label1->Font->Color = clRed;
    Label2->Font->Color = clRed;
    Button1->Caption = "ПУСК";
    Idle = 1;
    running_ = false;
    // The window was closed during the run: now that the run has ended, close it for good,
    // which ends the application.
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        Close();
    }
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
    Displaying = 1;
    struct Done {
        std::int32_t& flag;
        ~Done() { flag = 0; }
    } done{Displaying};
    // Nothing to show yet: a compute step is under way (a message box open inside it, or none
    // has happened since the window was made), or this run has not filled its window, so X2
    // holds no values of it.
    if (Computing != 0 || X2.Row == nullptr || !stream::WindowFull(X)) return;
    Label1->Caption = stream::kX2Readout + FloatToStr(X2.Row[0][0]);
    Label2->Caption = stream::kDetReadout + FloatToStr(DetX2);
}

void TForm1::FormClose(TObject* /*Sender*/, TCloseAction& Action) {
    if (!running_) return;
    // Closing asks for the stop, as the second click does; the window stays until the run's
    // end steps are done, then closes itself.
    Idle = 1;
    closeWhenStopped_ = true;
    Action = caNone;
}
