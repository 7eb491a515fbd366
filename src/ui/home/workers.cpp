#include "ui/home/workers.h"

#include "core/xtream_api.h"

#include <QMetaType>

#include <exception>

namespace zelvo {

UserInfoWorker::UserInfoWorker(std::shared_ptr<XtreamAPI> api) : api_(std::move(api)) {
    qRegisterMetaType<boost::json::object>("boost::json::object");
}

UserInfoWorker::~UserInfoWorker() { wait(); }

std::optional<boost::json::object> fetch_user_info(XtreamAPI* api) {
    if (!api) return std::nullopt;
    try {
        const std::optional<boost::json::object> answer = api->authenticate();
        if (!answer || answer->empty()) return std::nullopt;
        const boost::json::value* user_info = answer->if_contains("user_info");
        if (!user_info || !user_info->is_object()) return std::nullopt;
        // A copy of its own: the receiver keeps it on another thread.
        return boost::json::object(user_info->get_object(), boost::json::storage_ptr());
    } catch (const std::exception&) {
        // Failure is told by silence; the client has already reported why.
        return std::nullopt;
    }
}

void UserInfoWorker::run() {
    if (std::optional<boost::json::object> info = fetch_user_info(api_.get())) Q_EMIT info_ready(*info);
}

void start_detached(QThread* thread) {
    // Connected before the start, so that the end can never be missed.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace zelvo
