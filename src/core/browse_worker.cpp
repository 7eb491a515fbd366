#include "core/browse_worker.h"

namespace zelvo {

BrowseWorker::BrowseWorker(QObject* context) : context_(context) {
    pool_.setMaxThreadCount(1);
    // No thread stays behind once the work is done.
    pool_.setExpiryTimeout(0);
}

BrowseWorker::~BrowseWorker() { stop(); }

void BrowseWorker::stop() {
    for (auto& latest : latest_) ++latest;
    pool_.waitForDone();
    // Answers already posted find another epoch and leave the count alone.
    ++epoch_;
    pending_ = 0;
}

}  // namespace zelvo
