#pragma once

#include "core/media_engine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo {

// Runs the live page's engine stops off the GUI thread, one after the other, and a play that must
// follow them after them. libVLC's stop can take a while (a stalled stream), so the GUI thread never
// waits for it. A thread runs only while there is work: an idle worker holds no running thread.
class LiveEngineWorker {
public:
    LiveEngineWorker() = default;
    // Waits for the queued work.
    ~LiveEngineWorker();
    LiveEngineWorker(const LiveEngineWorker&) = delete;
    LiveEngineWorker& operator=(const LiveEngineWorker&) = delete;

    // Queues engine.stop() and returns at once; whatever the stop throws is dropped. The engine
    // must outlive the queued work (wait() before releasing it).
    void stop(MediaEngine& engine);
    // engine.play(url) after every stop queued so far: at once on the calling thread when nothing
    // is queued, else queued behind them.
    void play(MediaEngine& engine, const std::string& url);

    // True while queued work has not finished.
    bool busy() const;
    // Blocks until the queued work has finished and the thread has ended.
    void wait();

private:
    void post(std::function<void()> job);
    void drain();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;  // a thread drains the queue
    std::thread thread_;
};

}  // namespace zelvo
