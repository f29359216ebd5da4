#pragma once
// The program: the application with TForm1 as its main window, run until that window closes.
// What escapes start-up or the loop is shown the standard way; the result is 0 in every case.
int StreamdetMain();
