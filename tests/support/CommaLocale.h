#pragma once
// A C library locale whose decimal separator is a comma, for the tests that must see the
// locale differ from C: a fresh Debian has only C.UTF-8 generated, whose separator is '.'. The
// build makes it from the locale sources (Debian package locales) with localedef, into a
// folder of its own (tests/CMakeLists.txt); LOCPATH leads the C library there.
#include <cstdlib>
#include <string>

namespace testsupport {
#if defined(_WIN32)
// The Windows C library has its own names for locales, and every one of them is there.
inline constexpr const char* kCommaLocale = "Russian_Russia.1251";
inline std::string CommaLocalePath() { return ""; }
inline void FindCommaLocale() {}
#else
inline constexpr const char* kCommaLocale = "ru_RU.UTF-8";

// The value of LOCPATH that finds it, and the system's own locales after it (C.UTF-8).
inline std::string CommaLocalePath() { return STREAMDET_TEST_LOCPATH ":/usr/lib/locale"; }

// Lets setlocale in this process find it.
inline void FindCommaLocale() { setenv("LOCPATH", CommaLocalePath().c_str(), 1); }
#endif
}  // namespace testsupport
