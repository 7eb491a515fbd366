#include "core/save_failures.h"

namespace zelvo {

SaveFailures& SaveFailures::instance() {
    // Left to the end of the process: a store may save while the last window goes.
    static SaveFailures* failures = new SaveFailures;
    return *failures;
}

void SaveFailures::report(UserStore store, const QString& file, const QString& reason) {
    Q_EMIT save_failed(store, file, reason);
}

bool SaveFailures::take_notice(UserStore store) { return noticed_.insert(store).second; }

}  // namespace zelvo
