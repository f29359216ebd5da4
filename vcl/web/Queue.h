#pragma once
// The layer's own message queue on the page: the page's events only post into it (Dom.h), and
// the program dispatches what is queued on its one thread, from the application's loop and
// from ProcessMessages, as a window system's message queue does.
#include <functional>

namespace vcl::web {
// A receiver of posted messages (a button's clicks, a timer's ticks); the number it posts
// under. Unregistered, its messages still queued are dropped.
int RegisterReceiver(std::function<void()> receive);
void UnregisterReceiver(int receiver);

// Dispatches the messages queued now, in order; what they post meanwhile waits.
void DispatchQueued();
// True when nothing waits in the queue.
bool QueueEmpty();
}  // namespace vcl::web
