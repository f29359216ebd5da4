#pragma once
// Descriptors 0, 1 and 2 as a program may inherit them: a parent that closed one (`prog 2>&-`,
// a service manager) leaves it free, and the next file, socket or pipe the process opens takes
// that number. Qt's X connection then becomes "standard error", and its warnings go into the X
// protocol stream. The programs call this first thing in main.
namespace vcl {
// Which of the three were closed at the call.
struct ClosedDescriptors {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read-only on 0, write-only
// on 1 and 2), so that no later open can take their numbers; returns which were closed. A
// descriptor that cannot be opened stays closed (a system without /dev/null).
ClosedDescriptors OpenClosedStandardDescriptors();
}  // namespace vcl
