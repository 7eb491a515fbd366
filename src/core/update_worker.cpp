#include "core/update_worker.h"

#include "core/xtream_api.h"
#include "utils/logger.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace zelvo {
namespace {

namespace json = boost::json;

// The provider's two lists of each data type, asked in this order.
struct Source {
    const char* data_type;
    const char* categories;
    const char* streams;
};

constexpr Source SOURCES[] = {
    {"live", "get_live_categories", "get_live_streams"},
    {"movies", "get_vod_categories", "get_vod_streams"},
    {"series", "get_series_categories", "get_series"},
};

const Source* source_of(const QString& data_type) {
    for (const Source& source : SOURCES) {
        if (data_type == QLatin1String(source.data_type)) return &source;
    }
    return nullptr;
}

// The provider answers a failed request with an empty list, so an empty list is no catalogue; nor is a
// list without a single record, which would replace a good cache with junk.
bool is_catalogue_list(const json::value& answer) {
    if (!answer.is_array()) return false;
    const json::array& list = answer.get_array();
    return std::any_of(list.begin(), list.end(), [](const json::value& element) { return element.is_object(); });
}

std::size_t text_size(const std::optional<HttpResponse>& answer) { return answer ? answer->body.size() : 0; }

}  // namespace

UpdateWorker::UpdateWorker(std::shared_ptr<XtreamAPI> api, QString data_type, QObject* parent)
    : QThread(parent), api_(std::move(api)), data_type_(std::move(data_type)) {}

void UpdateWorker::run() {
    try {
        const Source* source = source_of(data_type_);
        if (!source || !api_) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        std::optional<HttpResponse> categories = api_->fetch_list(source->categories);
        if (isInterruptionRequested()) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        std::optional<HttpResponse> streams = api_->fetch_list(source->streams);
        if (isInterruptionRequested()) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        // Both lists and the object around them share one arena sized from both texts, as a load sizes
        // it from the file; each text goes as soon as it is decoded.
        const json::storage_ptr arena = catalogue_payload::make_arena_for_text(text_size(categories) + text_size(streams));
        json::value category_list = api_->decode_list(std::move(categories), arena);
        json::value stream_list = api_->decode_list(std::move(streams), arena);
        if (!is_catalogue_list(category_list) || !is_catalogue_list(stream_list)) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        json::object object(arena);
        object.reserve(2);
        object.emplace("categories", std::move(category_list));
        object.emplace("streams", std::move(stream_list));
        Q_EMIT finished(data_type_, true, catalogue_payload::share(json::value(std::move(object))));
    } catch (const std::exception& error) {
        ZPRINT_LOGGED("core.update_worker", QStringLiteral("Update failed for ") + data_type_ + QStringLiteral(": ") +
                   QString::fromLocal8Bit(error.what()));
        Q_EMIT finished(data_type_, false, nullptr);
    }
}

}  // namespace zelvo
