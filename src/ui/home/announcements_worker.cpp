#include "ui/home/announcements_worker.h"

#include "core/http_client.h"
#include "utils/constants.h"
#include "utils/logger.h"

#include <boost/json/value.hpp>

#include <QMetaType>

#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zelvo {
namespace {

const auto logger = get_logger("ui.announcements_dialog");

std::mutex cache_mutex;
// Both written under the lock, so a reader that sees the flag also sees the list.
std::optional<boost::json::array> announcements_cache_value;
bool announcements_fetched = false;

}  // namespace

namespace announcements_cache {

bool fetched() {
    std::lock_guard lock(cache_mutex);
    return announcements_fetched;
}

std::optional<boost::json::array> announcements() {
    std::lock_guard lock(cache_mutex);
    return announcements_cache_value;
}

void store(const boost::json::array& announcements) {
    // Its own storage: the list is read later on other threads.
    boost::json::array copy(announcements, boost::json::storage_ptr());
    std::lock_guard lock(cache_mutex);
    announcements_cache_value = std::move(copy);
    announcements_fetched = true;
}

}  // namespace announcements_cache

AnnouncementsWorker::AnnouncementsWorker(QObject* parent) : QThread(parent) {
    qRegisterMetaType<boost::json::array>("boost::json::array");
}

AnnouncementsWorker::~AnnouncementsWorker() { wait(); }

void AnnouncementsWorker::run() {
    if (std::optional<boost::json::array> cached = announcements_cache::announcements()) {
        Q_EMIT finished(*cached);
        return;
    }
    try {
        const std::string address = service_url() + PATH;
        ZLOG_INFO(logger, "Fetching announcements from {}", address);
        HttpClient client;
        HttpOptions options;
        options.timeout = std::chrono::seconds(10);
        const HttpResponse response = client.get(address, {}, options);
        if (response.status != 200) {
            Q_EMIT error(QStringLiteral("HTTP Error: ") + QString::number(response.status));
            return;
        }
        const boost::json::value answer = response.json();
        // Only a list is an answer worth keeping: anything else would be shown, and cached, as
        // "no announcements" for the rest of the process.
        if (!answer.is_array()) throw std::runtime_error("The announcements answer is not a list");
        announcements_cache::store(answer.get_array());
        Q_EMIT finished(answer.get_array());
    } catch (const std::exception& failure) {
        Q_EMIT error(QString::fromUtf8(failure.what()));
    }
}

}  // namespace zelvo
