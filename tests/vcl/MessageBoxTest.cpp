/*
 * Drives Application's message box and exception reporting, and reads back what a user would be
 * shown. A MessageRecorder receives the messages for as long as it lives, so its scope decides
 * where each one goes. The first test follows messages into the recorder and past its end; the
 * second throws inside a try block and lets Application turn the caught exception into text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "tests/support/MessageRecorder.h"
#include "vcl/core/Application.h"

TEST(MessageBox, GoesToTheInstalledPresenterAndBack) {
    {
        // The inner block ends the recorder's life before the standard error check below; in one
        // scope it would still take that message.
        testsupport::MessageRecorder messages;
        EXPECT_EQ(Application->MessageBox("текст", "", MB_OK), IDOK);
        const Exception e("сбой");
        Application->ShowException(&e);
        ASSERT_EQ(messages.shown.size(), 2u);
        EXPECT_EQ(messages.shown[0].text, "текст");
        EXPECT_EQ(messages.shown[1].text, "сбой");
    }
    // The default presenter writes to standard error.
    testing::internal::CaptureStderr();
    Application->MessageBox("после", "", MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "после\n");
}

// What a failing handler threw, as the layer shows it: the user reads a sentence, never the
// name of a C++ class.
TEST(MessageBox, HandleExceptionShowsWhatTheUserCanRead) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        const char* shown;
    };
    const Case cases[] = {
        {"an Exception", [] { throw Exception("Размеры не совпадают"); }, "Размеры не совпадают"},
        {"a failed allocation", [] { throw std::bad_alloc(); },
         "Недостаточно памяти для выполнения операции. Закройте другие программы и повторите "
         "попытку."},
        {"an array too long", [] { throw std::bad_array_new_length(); },
         "Недостаточно памяти для выполнения операции. Закройте другие программы и повторите "
         "попытку."},
        {"another standard exception", [] { throw std::runtime_error("сбой"); }, "сбой"},
        {"anything else", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case keeps the count at 1 and index 0 on this case's message.
        testsupport::MessageRecorder messages;
        try {
            c.fail();
        } catch (...) {
            // HandleException gets no argument, so it must run inside the catch block, while the
            // exception is still the current one.
            Application->HandleException();
        }
        // A thrown 42 has no text but still counts as one message, shown empty.
        ASSERT_EQ(messages.shown.size(), 1u) << c.what;
        EXPECT_EQ(messages.shown[0].text, c.shown) << c.what;
        EXPECT_EQ(messages.shown[0].caption, "streamdet") << c.what;
    }
}
