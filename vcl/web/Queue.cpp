#include "vcl/web/Queue.h"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <utility>

namespace vcl::web {
namespace {
struct Queue {
    std::map<int, std::function<void()>> receivers;
    std::deque<int> posted;
    int next = 1;
};
Queue& TheQueue() {
    static Queue queue;
    return queue;
}
}  // namespace

int RegisterReceiver(std::function<void()> receive) {
    Queue& queue = TheQueue();
    const int receiver = queue.next++;
    queue.receivers.emplace(receiver, std::move(receive));
    return receiver;
}

void UnregisterReceiver(int receiver) { TheQueue().receivers.erase(receiver); }

bool QueueEmpty() { return TheQueue().posted.empty(); }

void DispatchQueued() {
    Queue& queue = TheQueue();
    for (std::size_t waiting = queue.posted.size(); waiting > 0 && !queue.posted.empty();
         --waiting) {
        const int receiver = queue.posted.front();
        queue.posted.pop_front();
        const auto found = queue.receivers.find(receiver);
        if (found == queue.receivers.end()) continue;
        // A copy: the receiver may unregister itself while it runs.
        const std::function<void()> receive = found->second;
        receive();
    }
}
}  // namespace vcl::web

// Called by the page's listeners (Dom.cpp). `coalesce`: not queued again while one waits (a
// timer's tick, as a window system merges timer messages).
extern "C" EMSCRIPTEN_KEEPALIVE void vcl_web_post(int receiver, int coalesce) {
    auto& posted = vcl::web::TheQueue().posted;
    if (coalesce != 0 && std::find(posted.begin(), posted.end(), receiver) != posted.end()) return;
    posted.push_back(receiver);
}
