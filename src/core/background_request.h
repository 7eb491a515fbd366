#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace zelvo::background_request {

// The threads of the requests that a click or a shown dialog waits for: apart from the global pool,
// which posters and indexes keep busy, and never torn down, so that closing the program never waits
// for a provider that does not answer.
QThreadPool& pool();

// What run hands to the pool.
void start_on_pool(std::function<void()> task);

// Runs `work` (a provider or maker's-service request, blocking up to its own time-outs) on the pool,
// then `done` with its result on the thread of `context`, unless context is gone by then: an answer
// for a dialog or page closed meanwhile is dropped. `work` runs on another thread, so it holds only
// what stays valid there (a shared client, copied values), never the context or its widgets. An
// exception from work is thrown again on context's thread, where done would have run.
template <typename Work, typename Done>
void run(QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "a request gives an answer");
    auto promise = std::make_shared<QPromise<Result>>();
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         // Once only: done may run a nested event loop (a message box), in which
                         // the watcher can report its end again after the result was taken.
                         QObject::disconnect(watcher, &QFutureWatcherBase::finished, nullptr, nullptr);
                         watcher->deleteLater();
                         done(watcher->future().takeResult());
                     });
    watcher->setFuture(promise->future());
    promise->start();
    start_on_pool([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

}  // namespace zelvo::background_request
