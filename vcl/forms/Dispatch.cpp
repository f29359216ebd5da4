/*
 * Calls an event handler, skipping an empty one, and hands whatever it throws to Application.
 */
#include "vcl/core/Application.h"
#include "vcl/forms/Types.h"

namespace vcl {
void Dispatch(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) return;
    try {
        handler(sender);
    } catch (...) {
        Application->HandleException();
    }
}
}  // namespace vcl
