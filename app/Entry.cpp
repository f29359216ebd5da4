#include "app/Entry.h"

#include "ui/Unit1.h"
#include "vcl/core/Application.h"

int StreamdetMain() {
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        // Anything else is shown as an Exception without a message.
        try {
            throw Exception("");
        } catch (Exception& exception) {
            Application->ShowException(&exception);
        }
    }
    return 0;
}
