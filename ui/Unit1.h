#pragma once
// The main window: one button that starts and stops a run, two labels with the readout, the
// timer that paces it, and the run state (the streamed window X, its square X2, the flags that
// keep the compute step and the readout apart, the last determinant).
#include <cstdint>

#include "matrix/Dmatrix.h"
#include "vcl/forms/Forms.h"

class TForm1 : public TForm {
public:  // published: bound by name to the form description
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TTimer* Timer1 = nullptr;
    TLabel* Label2 = nullptr;
    void Button1Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);

public:
    DMatrix X;                // streaming 50 x 50 window matrix
    DMatrix X2;               // X * X
    std::int32_t Computing;   // 1 while a compute step is under way
    std::int32_t Displaying;  // 1 while the readout is under way
    std::int32_t Idle;        // 1 with no run in progress, or once a stop is requested
    Extended DetX2;           // determinant of X2 from the last compute step

    // Creates the window from the form description built into the program.
    explicit TForm1(TComponent* Owner);
    // The same from another description (its errors name the bad entry).
    TForm1(TComponent* Owner, const AnsiString& description);

    // True from the start of a run until its end steps are done (Button1Click is on the stack).
    bool Running() const { return running_; }

private:
    void FormClose(TObject* Sender, TCloseAction& Action);
    // After the run, its storage released: timer off, red labels, "ПУСК", Idle = 1.
    void EndRun();

    bool running_ = false;
    bool closeWhenStopped_ = false;
};

extern TForm1* Form1;

// The form description of TForm1 as built into the program.
AnsiString Unit1FormDescription();
