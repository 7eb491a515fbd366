#include "core/update_worker.h"

#include "core/catalogue_files.h"
#include "core/xtream_api.h"
#include "utils/console.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <utility>

namespace zelvo {
namespace {

namespace json = boost::json;

using Call = json::value (*)(XtreamAPI&, json::storage_ptr);

// The provider's two lists of each data type, asked in this order.
struct Source {
    const char* data_type;
    Call categories;
    Call streams;
};

constexpr Source SOURCES[] = {
    {"live", [](XtreamAPI& api, json::storage_ptr s) { return api.get_live_categories(std::move(s)); },
     [](XtreamAPI& api, json::storage_ptr s) { return api.get_live_streams(nullptr, std::move(s)); }},
    {"movies", [](XtreamAPI& api, json::storage_ptr s) { return api.get_vod_categories(std::move(s)); },
     [](XtreamAPI& api, json::storage_ptr s) { return api.get_vod_streams(nullptr, std::move(s)); }},
    {"series", [](XtreamAPI& api, json::storage_ptr s) { return api.get_series_categories(std::move(s)); },
     [](XtreamAPI& api, json::storage_ptr s) { return api.get_series(nullptr, std::move(s)); }},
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
        // Both lists and the object around them share one arena, so nothing is copied.
        const json::storage_ptr arena = catalogue_payload::make_arena(std::size_t{1} << 20);
        json::value categories = source->categories(*api_, arena);
        if (isInterruptionRequested()) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        json::value streams = source->streams(*api_, arena);
        if (isInterruptionRequested() || !is_catalogue_list(categories) || !is_catalogue_list(streams)) {
            Q_EMIT finished(data_type_, false, nullptr);
            return;
        }
        json::object object(arena);
        object.reserve(2);
        object.emplace("categories", std::move(categories));
        object.emplace("streams", std::move(streams));
        const CataloguePayload payload = catalogue_payload::share(json::value(std::move(object)));
        cache_text_ = std::make_shared<const std::string>(catalogue_files::data_file_text(*payload));
        Q_EMIT finished(data_type_, true, payload);
    } catch (const std::exception& error) {
        cache_text_.reset();
        print_line(QStringLiteral("Update failed for ") + data_type_ + QStringLiteral(": ") +
                   QString::fromLocal8Bit(error.what()));
        Q_EMIT finished(data_type_, false, nullptr);
    }
}

}  // namespace zelvo
