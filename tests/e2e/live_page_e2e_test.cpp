// The real program against the demo provider: after signing in, the live tile of the home page opens
// the live page, which shows the cached channels and asks the provider for the first batch's logos.

#include "program_run.h"

#include "support/test_env.h"
#include "support/wait.h"
#include "ui/home/home_page.h"
#include "ui/live/live_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::test::ProgramRun;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

TEST(LivePageRun, TheLiveTileOpensThePageWithTheCachedChannelsAndTheirLogos) {
    const QPoint card = zelvo::test::account_card_centre();
    ASSERT_FALSE(card.isNull());
    ProgramRun run(test_dirs().root / "run");
    const fs::path& data = run.data();
    const fs::path& log_file = run.log_file();
    auto& provider = run.provider();
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    const QPoint tile = zelvo::test::home_tile_centre(provider.base_url(), &zelvo::HomePage::live_widget);
    ASSERT_FALSE(tile.isNull());

    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.wait_for_window());
    ASSERT_TRUE(run.sign_in(card));
    // The live catalogue is downloaded and cached after the sign-in.
    ASSERT_TRUE(wait_until([&] { return fs::exists(data / "cache" / "live_meta.json"); }, 60s)) << read_file(log_file);

    ASSERT_TRUE(run.click_until_logged(tile, "Switching to page: live", 5s));

    // The logos of the first batch are asked for, sized for the loader (the data manager's preload
    // may have fetched them first; the page then finds them in the poster cache).
    std::set<std::string> first_batch;
    const auto cached = boost::json::parse(read_file(data / "cache" / "live_data.json"));
    for (const auto& channel : cached.at("streams").as_array()) {
        if (first_batch.size() == static_cast<std::size_t>(zelvo::LivePage::BATCH_SIZE)) break;
        const auto* icon = channel.as_object().if_contains("stream_icon");
        if (icon && icon->is_string() && !icon->get_string().empty())
            first_batch.insert(std::string(icon->get_string()).substr(provider.base_url().size()));
    }
    ASSERT_FALSE(first_batch.empty());
    const auto logo_requests = [&] {
        std::set<std::string> paths;
        for (const auto& request : provider.requests()) {
            const std::string path(request.at("path").as_string());
            if (path.rfind("/images/logo/", 0) == 0 && query_of(request, "w") == "200") paths.insert(path);
        }
        return paths;
    };
    EXPECT_TRUE(wait_until(
        [&] {
            const auto asked = logo_requests();
            return std::includes(asked.begin(), asked.end(), first_batch.begin(), first_batch.end());
        },
        20s))
        << read_file(log_file);
    // The catalogue download of this first sign-in also preloads up to 200 pictures, so more may come.

    ASSERT_TRUE(run.close());
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_THAT(read_file(log_file), HasSubstr("Application closing normally."));
}
