#include <gtest/gtest.h>

#include "tests/support/MessageRecorder.h"
#include "vcl/core/Application.h"

TEST(MessageBox, GoesToTheInstalledPresenterAndBack) {
    {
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
