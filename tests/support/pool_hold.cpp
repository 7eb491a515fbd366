/*
 * Starts one blocking task per pool thread, with one semaphore counting those that run and another
 * letting them end.
 */
#include "support/pool_hold.h"

#include <QThreadPool>

namespace zelvo::test {

PoolHold::PoolHold(QThreadPool& pool) : pool_(pool), threads_(pool.maxThreadCount()) {
    for (int i = 0; i < threads_; ++i) {
        pool_.start([this] {
            started_.release();
            let_go_.acquire();
        });
    }
    started_.acquire(threads_);
}

PoolHold::~PoolHold() {
    release();
    // The tasks use this object's semaphores, so they must have ended before it goes.
    pool_.waitForDone();
}

void PoolHold::release() {
    if (released_) return;
    released_ = true;
    let_go_.release(threads_);
}

}  // namespace zelvo::test
