#pragma once
// The forms and controls of the window system this program is built for: Qt's on Linux
// (vcl/qt), Win32's on Windows (vcl/win32). Both offer the same classes and members; ui/
// and the form-description reader use them through this header.
#ifdef _WIN32
#include "vcl/win32/Forms.h"
#else
#include "vcl/qt/Forms.h"
#endif
