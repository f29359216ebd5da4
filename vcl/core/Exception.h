#pragma once
// The base class of the errors the program shows to the user.
#include <exception>
#include <utility>

#include "vcl/core/AnsiString.h"

class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    AnsiString Message;
};
