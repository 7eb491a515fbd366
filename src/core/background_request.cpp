#include "core/background_request.h"

#include <QThreadPool>

namespace zelvo::background_request {

QThreadPool& pool() {
    // Left to the end of the process on purpose: its destructor would wait for every request.
    static QThreadPool* requests = [] {
        auto* made = new QThreadPool;
        // Enough for a few clicks waiting at once; each thread mostly waits for the network.
        made->setMaxThreadCount(8);
        made->setObjectName(QStringLiteral("requests"));
        return made;
    }();
    return *requests;
}

void start_on_pool(std::function<void()> task) { pool().start(std::move(task)); }

}  // namespace zelvo::background_request
