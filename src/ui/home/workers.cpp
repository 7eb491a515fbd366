#include "ui/home/workers.h"

#include "core/xtream_api.h"

#include <QMetaType>

#include <exception>

namespace zelvo {

UserInfoWorker::UserInfoWorker(std::shared_ptr<XtreamAPI> api) : api_(std::move(api)) {
    qRegisterMetaType<boost::json::object>("boost::json::object");
}

UserInfoWorker::~UserInfoWorker() { wait(); }

void UserInfoWorker::run() {
    if (!api_) return;
    try {
        const std::optional<boost::json::object> answer = api_->authenticate();
        if (!answer || answer->empty()) return;
        const boost::json::value* user_info = answer->if_contains("user_info");
        if (!user_info || !user_info->is_object()) return;
        // A copy of its own: the receiver keeps it on another thread.
        Q_EMIT info_ready(boost::json::object(user_info->get_object(), boost::json::storage_ptr()));
    } catch (const std::exception&) {
        // Failure is told by silence; the client has already reported why.
    }
}

void start_detached(QThread* thread) {
    // Connected before the start, so that the end can never be missed.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace zelvo
