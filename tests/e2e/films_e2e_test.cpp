// The real program against the demo provider: after the sign-in, the films tile of the home page
// opens the films page, whose first show reads the downloaded film catalogue from the cache and
// whose first strips ask the provider for their posters.

#include "demo_provider/demo_catalogue.h"
#include "log_lines.h"
#include "program_run.h"

#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/home_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::demo::DemoCatalogue;
using zelvo::test::ProgramRun;
using zelvo::test::occurrences;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

TEST(FilmsRun, TheFilmsTileOpensThePageWhichReadsTheCachedFilms) {
    ProgramRun run(test_dirs().root / "run");
    const fs::path& data = run.data();
    const fs::path& log_file = run.log_file();
    auto& provider = run.provider();
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    const QPoint card = zelvo::test::account_card_centre();
    const QPoint films_tile = zelvo::test::home_tile_centre(provider.base_url(), &zelvo::HomePage::movies_widget);
    ASSERT_FALSE(card.isNull());
    ASSERT_FALSE(films_tile.isNull());

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.wait_for_window());
    ASSERT_TRUE(run.sign_in(card));
    // The films page's timed load found no cache and downloaded it.
    ASSERT_TRUE(wait_until([&] { return fs::exists(data / "cache" / "movies_meta.json"); }, 60s)) << read_file(log_file);
    EXPECT_EQ(occurrences(read_file(log_file), "MoviesPage shown, loading data..."), 0u);

    const std::string loaded = "Movies data loaded. Count: " + std::to_string(DemoCatalogue::FILMS);
    ASSERT_TRUE(run.click_until_logged(films_tile, loaded, 10s));
    const std::string log = read_file(log_file);
    EXPECT_THAT(log, HasSubstr("Switching to page: movies"));
    EXPECT_EQ(occurrences(log, "MoviesPage shown, loading data..."), 1u);
    EXPECT_EQ(occurrences(log, "Error processing movies data: "), 0u);

    // ALL shows its strips: the first strip holds the first category's films, newest first, and its
    // first cards ask for their posters sized for the loader. These are the catalogue's last films,
    // beyond the download's own 200 preloads, so the requests are the page's.
    const auto cached = boost::json::parse(read_file(data / "cache" / "movies_data.json")).as_object();
    const std::string first_category(cached.at("categories").as_array().at(0).at("category_id").as_string());
    struct Card {
        long long added;
        std::size_t position;
        std::string poster;
    };
    std::vector<Card> strip;
    const auto& films = cached.at("streams").as_array();
    for (std::size_t position = 0; position < films.size(); ++position) {
        const auto& record = films[position].as_object();
        if (record.at("category_id").as_string() != first_category) continue;
        strip.push_back({std::stoll(std::string(record.at("added").as_string())), position,
                         std::string(record.at("stream_icon").as_string()).substr(provider.base_url().size())});
    }
    std::sort(strip.begin(), strip.end(), [](const Card& a, const Card& b) { return a.added > b.added; });
    ASSERT_GE(strip.size(), 3u);
    std::set<std::string> first_cards;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_GE(strip[i].position, 200u) << "a preloaded poster proves nothing about the page";
        first_cards.insert(strip[i].poster);
    }
    const auto poster_requests = [&] {
        std::set<std::string> paths;
        for (const auto& request : provider.requests()) {
            const std::string path(request.at("path").as_string());
            if (path.rfind("/images/poster/movie/", 0) == 0 && query_of(request, "w") == "200") paths.insert(path);
        }
        return paths;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            const auto asked = poster_requests();
            return std::includes(asked.begin(), asked.end(), first_cards.begin(), first_cards.end());
        },
        20s))
        << read_file(log_file);

    ASSERT_TRUE(run.close());
    EXPECT_EQ(run.process().exitCode(), 0);
}
