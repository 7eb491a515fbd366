#pragma once

#include "core/browse_query.h"
#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/favorites_manager.h"
#include "core/watch_history.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/live/live_page.h"
#include "ui/shell/main_window.h"
#include "utils/json_parse.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zelvo::test {

// A window signed in to a fake provider whose catalogue downloads fail, and a live page of its own
// on a real data manager whose signals the test emits; update_started counts the downloads asked for.
class LivePageFixture : public testing::Test {
protected:
    explicit LivePageFixture(std::string language = "en") : lang(language) {
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})"));
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            provider.on_action(action, Reply::json("[]", 500));
        }
        const auto id = db.add_user("Live account", "demo user", "s3cret pass", provider.base_url());
        window = std::make_unique<MainWindow>(db, lang, *db.get_user(id));
        data_manager = std::make_shared<DataManager>(
            window->api(), QString::fromStdString((test_dirs().root / "live_cache").string()), [](const QString&) {});
        // A history of its own with a clock that ticks one second per write, so that entries have an order.
        history = std::make_shared<WatchHistory>("live_history.json", [this] {
            return std::chrono::system_clock::now() + std::chrono::seconds(++clock_ticks);
        });
        favorites = std::make_shared<FavoritesManager>("live_favorites.json");
    }

    void build() {
        page = std::make_unique<LivePage>(window.get(), data_manager, history, favorites);
        started = std::make_unique<QSignalSpy>(data_manager.get(), &DataManager::update_started);
        finished = std::make_unique<QSignalSpy>(data_manager.get(), &DataManager::update_finished);
    }
    // Waits for the downloads asked for to fail: the data manager ignores a request while one runs.
    void settle() {
        ASSERT_TRUE(wait_until([&] { return finished->count() >= started->count(); }));
    }

    static CataloguePayload payload(const std::string& json) {
        return catalogue_payload::share(json_parse::parse(json, catalogue_payload::make_arena()));
    }
    void loaded(const std::string& json, const QString& type = QStringLiteral("live")) {
        Q_EMIT data_manager->data_loaded(type, json.empty() ? CataloguePayload() : payload(json));
        idle();
    }
    void ready(const std::string& json, const QString& type = QStringLiteral("live")) {
        Q_EMIT data_manager->data_ready(type, payload(json));
        idle();
    }
    // Waits until the page shows what it was last asked for: catalogues and channel lists are worked
    // out off the GUI thread.
    void idle() const { ASSERT_TRUE(wait_until([&] { return !page->busy(); })); }

    std::vector<QString> category_labels() const {
        idle();
        std::vector<QString> labels;
        for (int row = 0; row < page->cat_list()->count(); ++row) labels.push_back(page->cat_list()->item(row)->text());
        return labels;
    }
    std::vector<std::string> channel_names() const {
        idle();
        std::vector<std::string> names;
        for (const auto& record : page->current_channels()) names.push_back(browse_query::name_text(record.object()));
        return names;
    }
    int row_of(const QString& label_start) const {
        for (int row = 0; row < page->cat_list()->count(); ++row) {
            if (page->cat_list()->item(row)->text().startsWith(label_start)) return row;
        }
        return -1;
    }

    FakeHttpServer provider;
    Database db;
    LanguageManager lang;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<DataManager> data_manager;
    int clock_ticks = 0;
    std::shared_ptr<WatchHistory> history;
    std::shared_ptr<FavoritesManager> favorites;
    std::unique_ptr<LivePage> page;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> finished;
};

}  // namespace zelvo::test
