#pragma once
// The program's texts: 8-bit strings, UTF-8 on this platform.
#include <string>

using AnsiString = std::string;
