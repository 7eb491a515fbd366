#include "ui/live/live_engine_worker.h"

namespace zelvo {

LiveEngineWorker::~LiveEngineWorker() { wait(); }

void LiveEngineWorker::stop(MediaEngine& engine) {
    post([&engine] { engine.stop(); });
}

void LiveEngineWorker::play(MediaEngine& engine, const std::string& url) {
    if (!busy()) {
        engine.play(url);
        return;
    }
    post([&engine, url] { engine.play(url); });
}

bool LiveEngineWorker::busy() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void LiveEngineWorker::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
    if (thread_.joinable()) thread_.join();
}

void LiveEngineWorker::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (running_) return;
    // The previous thread has given up the queue and only has to return.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { drain(); });
}

void LiveEngineWorker::drain() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                running_ = false;
                idle_.notify_all();
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // A failed stop changes nothing the page could act on; a later play opens anew.
        }
    }
}

}  // namespace zelvo
