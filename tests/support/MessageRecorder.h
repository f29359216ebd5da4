#pragma once
// Replaces the message presenter for the life of the object and keeps what was shown.
#include <string>
#include <vector>

#include "vcl/core/Application.h"

namespace testsupport {
struct ShownMessage {
    std::string text;
    std::string caption;
    int flags;
};

class MessageRecorder {
public:
    MessageRecorder() {
        previous_ = vcl::SetMessagePresenter(
            [this](const AnsiString& text, const AnsiString& caption, int flags) {
                shown.push_back({text, caption, flags});
                return IDOK;
            });
    }
    ~MessageRecorder() { vcl::SetMessagePresenter(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<ShownMessage> shown;

private:
    vcl::MessagePresenter previous_;
};
}  // namespace testsupport
