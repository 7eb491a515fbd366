#pragma once

#include <QSemaphore>

class QThreadPool;

namespace zelvo::test {

// Keeps every thread of a pool busy from construction until release (at the latest when this
// goes): work started on the pool meanwhile waits. Construction returns once every thread is held.
class PoolHold {
public:
    explicit PoolHold(QThreadPool& pool);
    ~PoolHold();
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;

    void release();

private:
    QThreadPool& pool_;
    const int threads_;
    QSemaphore started_;
    QSemaphore let_go_;
    bool released_ = false;
};

}  // namespace zelvo::test
