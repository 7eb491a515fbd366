#pragma once

#include "utils/heap.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zelvo {

// The work a browse page hands off the GUI thread: whatever passes over a whole catalogue (indexes,
// groups, counts, searches, sorts). Jobs run one at a time, in the order given, on a thread that
// goes once there is nothing to do; each answer is applied on the page's thread, through its event
// loop, unless a later job of the same lane was given since (the later one supersedes it), the lane
// was dropped, or the page is gone. A job that is superseded before it starts does not run.
class BrowseWorker {
public:
    static constexpr std::size_t LANES = 4;

    // The answers are applied while context lives; the worker must not outlive it.
    explicit BrowseWorker(QObject* context);
    // Drops the answers and waits for the running job.
    ~BrowseWorker();
    BrowseWorker(const BrowseWorker&) = delete;
    BrowseWorker& operator=(const BrowseWorker&) = delete;

    // work runs on the worker's thread and must only read what it captured (immutable payloads,
    // indexes, copies); apply gets its result on the context's thread. An answer that is not applied
    // goes back to the worker's thread with apply, so both must capture only what may be let go of
    // there.
    template <typename Result>
    void run(std::size_t lane, std::function<Result()> work, std::function<void(Result&&)> apply) {
        const std::uint64_t serial = ++latest_[lane];
        ++pending_;
        pool_.start([this, lane, serial, epoch = epoch_, work = std::move(work), apply = std::move(apply)]() mutable {
            auto result = std::make_shared<std::optional<Result>>();
            if (latest_[lane].load() == serial) result->emplace(work());
            QMetaObject::invokeMethod(
                context_,
                [this, lane, serial, epoch, result, apply = std::move(apply)]() mutable {
                    if (epoch == epoch_) --pending_;
                    if (epoch == epoch_ && latest_[lane].load() == serial && *result) {
                        apply(std::move(**result));
                        return;
                    }
                    // A dropped answer may be the last owner of a whole catalogue or index.
                    drop_on_thread(std::move(result), std::move(apply));
                },
                Qt::QueuedConnection);
            // What the job captured goes here, off the GUI thread (a replaced catalogue included).
            work = nullptr;
        });
    }

    // Drops what it is given on the worker's thread: a replaced catalogue's last owner there, so
    // that taking its records apart never holds the GUI thread, and the memory it took goes back to
    // the system. Whoever still holds a part of it drops that later instead. Works also after stop.
    template <typename... Held>
    void release(Held&&... held) {
        drop_on_thread(std::forward<Held>(held)...);
        pool_.start(&heap::give_back_freed_memory);
    }

    // The answers of the lane's jobs given so far are not applied.
    void drop(std::size_t lane) { ++latest_[lane]; }
    // Drops every answer not yet applied and waits for the jobs given so far, which no longer do
    // their work but still let go of what they captured on the worker's thread: the thread is gone
    // after.
    void stop();
    // True while an answer is still to come.
    bool busy() const { return pending_ > 0; }

private:
    template <typename... Held>
    void drop_on_thread(Held&&... held) {
        pool_.start([box = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::forward<Held>(held)...)]() mutable {
            box.reset();
        });
    }

    QObject* context_;
    QThreadPool pool_;
    std::array<std::atomic<std::uint64_t>, LANES> latest_{};
    std::uint64_t epoch_ = 0;
    int pending_ = 0;
};

}  // namespace zelvo
