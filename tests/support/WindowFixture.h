#pragma once
// The base of the window suites: a fresh main window for each test, shown (on Qt's offscreen
// platform, or under Wine) with the generator seeded as at program start, and gone after the
// test; and the state a run must leave behind, as the window system shows it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "matrix/Dmatrix.h"
#include "tests/support/WindowDriver.h"
#include "ui/Unit1.h"
#include "vcl/core/Application.h"
#include "vcl/core/Random.h"

namespace testsupport {
// Colours as the window system shows them (0x00BBGGRR).
constexpr std::uint32_t kShownRed = 0x0000FF;
constexpr std::uint32_t kShownNavy = 0x800000;

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::srand(1);
        form = std::make_unique<TForm1>(Application);
        form->Show();
    }
    void TearDown() override { form.reset(); }

    // Stopped: no run on the stack, Idle, the button says "ПУСК", both labels red, the timer
    // off, no readout under way, and no storage held (X, X2, the pool's temporary).
    ::testing::AssertionResult Stopped() const {
        std::ostringstream wrong;
        if (form->Running()) wrong << " still running;";
        if (form->Idle != 1) wrong << " Idle " << form->Idle << ";";
        if (form->Button1->Caption.get() != "ПУСК" || ShownText(form->Button1) != "ПУСК")
            wrong << " caption " << ShownText(form->Button1) << ";";
        if (TextColourShown(form->Label1) != kShownRed ||
            TextColourShown(form->Label2) != kShownRed)
            wrong << " labels not red;";
        if (form->Timer1->Enabled) wrong << " timer on;";
        if (form->Displaying != 0) wrong << " Displaying set;";
        if (form->X.Row != nullptr) wrong << " X held;";
        if (form->X2.Row != nullptr) wrong << " X2 held;";
        if (WorkPool[0].Row != nullptr) wrong << " WorkPool slot 0 held;";
        if (wrong.str().empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << wrong.str();
    }

    std::unique_ptr<TForm1> form;
};
}  // namespace testsupport
