/*
 * Builds one world that benchmarks share: the catalogue text is put together, its picture
 * addresses are turned to the loopback server, and the parsed payload reaches the page through the
 * manager's data_loaded signal. The text is kept so that parse can make further payloads from it.
 */
#include "support/series_page_world.h"

#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "support/gui_gap.h"
#include "utils/json_parse.h"

namespace zelvo::bench {

SeriesPageWorld::SeriesPageWorld()
    : manager(std::make_shared<DataManager>(std::make_shared<XtreamAPI>("http://127.0.0.1:9", "u", "p"))),
      page(&window, manager) {
    posters.on_prefix("/t/p/", [](const test::Request&) {
        return test::Reply::text(poster_jpeg(), 200, "image/jpeg");
    });
    text = R"({"categories": )" + test::catalogue::series_categories(CATEGORIES) + R"(, "streams": )" +
           test::catalogue::series(SERIES, CATEGORIES) + "}";
    // Posters from the loopback server, never from the outside.
    text = test::catalogue::with_pictures_from(text, posters.base_url());
    payload = parse();
    page.resize(1600, 1000);
    Q_EMIT manager->data_loaded("series", payload);
}

CataloguePayload SeriesPageWorld::parse() const {
    // Each call asks for an arena of its own, at twice the length of the text.
    return catalogue_payload::share(json_parse::parse(text, catalogue_payload::make_arena(text.size() * 2)));
}

namespace {
std::unique_ptr<SeriesPageWorld> the_world;
}  // namespace

SeriesPageWorld& series_page_world() {
    // A call after a drop builds a new world; references taken before the drop dangle.
    if (!the_world) the_world = std::make_unique<SeriesPageWorld>();
    return *the_world;
}

void drop_series_page_world() { the_world.reset(); }

}  // namespace zelvo::bench
