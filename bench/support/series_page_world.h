#pragma once

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/fake_http_server.h"
#include "ui/series/series_page.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <memory>
#include <optional>
#include <string>

namespace zelvo::bench {

// The series page on the catalogue of a large provider (30,000 series in 120 categories, posters of
// 600 x 900 served over loopback), which reached it as the data manager's answer; sized as a large
// window. The manager's own loads and downloads find nothing.
struct SeriesPageWorld {
    static constexpr int SERIES = 30000;
    static constexpr int CATEGORIES = 120;

    test::FakeHttpServer posters;
    std::string text;
    Database db;
    LanguageManager lang{std::string("en")};
    MainWindow window{db, lang, std::nullopt};
    std::shared_ptr<DataManager> manager;
    SeriesPage page;
    CataloguePayload payload;

    SeriesPageWorld();
    // The catalogue parsed anew: the same series in a payload of its own.
    CataloguePayload parse() const;
};

// Made at first use; dropped by drop_series_page_world, before the application object goes.
SeriesPageWorld& series_page_world();
void drop_series_page_world();

}  // namespace zelvo::bench
