#include "support/series_page_world.h"

#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "utils/json_parse.h"

namespace zelvo::bench {

SeriesPageWorld::SeriesPageWorld()
    : manager(std::make_shared<DataManager>(std::make_shared<XtreamAPI>("http://127.0.0.1:9", "u", "p"))),
      page(&window, manager) {
    const std::string text = R"({"categories": )" + test::catalogue::series_categories(CATEGORIES) +
                             R"(, "streams": )" + test::catalogue::series(SERIES, CATEGORIES) + "}";
    payload = catalogue_payload::share(json_parse::parse(text, catalogue_payload::make_arena(text.size() * 2)));
    page.resize(1600, 1000);
    Q_EMIT manager->data_loaded("series", payload);
}

namespace {
std::unique_ptr<SeriesPageWorld> the_world;
}  // namespace

SeriesPageWorld& series_page_world() {
    if (!the_world) the_world = std::make_unique<SeriesPageWorld>();
    return *the_world;
}

void drop_series_page_world() { the_world.reset(); }

}  // namespace zelvo::bench
