// The live page of a window signed in to the demo provider, with the real media engine: a double
// click on a channel fetches its stream from the provider as the player, and the log never shows
// the account in the played address.

#include "demo_provider/demo_catalogue.h"
#include "log_lines.h"
#include "signed_in_window.h"

#include "support/test_env.h"
#include "support/wait.h"
#include "ui/live/live_page.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <boost/json/value.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using zelvo::CatalogueRecord;
using zelvo::LivePage;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::test::SignedInWindow;
using zelvo::test::header_of;
using zelvo::test::lines_with;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

TEST(LivePlaybackE2E, ADoubleClickPlaysTheChannelsStreamAsThePlayerAndTheLogMasksTheAccount) {
    const fs::path log_file = test_dirs().root / "live.log";
    zelvo::setup_logging(log_file.string());
    SignedInWindow demo(test_dirs().root / "provider", "tr");
    ASSERT_TRUE(demo.open(QStringLiteral("live"), QSize(1400, 850)));
    auto* page = demo.page<LivePage>(QStringLiteral("live"));
    ASSERT_NE(page, nullptr);
    auto& provider = demo.provider();
    // The first show downloads the catalogue into an empty cache.
    ASSERT_TRUE(wait_until([&] { return page->chan_list()->count() > 0; }, 60s));

    QListWidgetItem* item = page->chan_list()->item(0);
    const auto record = item->data(Qt::UserRole).value<CatalogueRecord>();
    ASSERT_TRUE(record.valid());
    const std::string stream_id = std::to_string(record->at("stream_id").to_number<std::int64_t>());
    const std::string stream_path = std::string("/live/") + DEMO_USERNAME + "/" + DEMO_PASSWORD + "/" + stream_id + ".ts";

    // A user's double click: the first press and release, then the second press as a double click.
    const QPoint row = page->chan_list()->visualItemRect(item).center();
    QTest::mouseClick(page->chan_list()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(page->chan_list()->viewport(), Qt::LeftButton, {}, row);

    const auto stream_requests = [&] { return provider.requests_to(stream_path); };
    ASSERT_TRUE(wait_until([&] { return !stream_requests().empty(); }, 30s)) << "the stream was never fetched";
    for (const auto& request : stream_requests()) EXPECT_EQ(header_of(request, "user-agent"), "Marlenta Player");
    // The guide of the channel came with the double click: asked for at each click, the first
    // request aborted by the second, which is shown (the first reaches the provider unless it was
    // aborted before it was sent).
    const auto guide_requests = [&] {
        std::size_t count = 0;
        for (const auto& request : provider.requests()) {
            if (request.at("path") == "/player_api.php" &&
                zelvo::test::query_of(request, "action") == "get_simple_data_table")
                ++count;
        }
        return count;
    };
    // The guide answers off the GUI thread: its rows come after the clicks.
    EXPECT_TRUE(wait_until([&] { return page->epg_table()->rowCount() > 1; }));
    EXPECT_GE(guide_requests(), 1u);
    EXPECT_LE(guide_requests(), 2u);

    zelvo::get_logger()->flush();
    const std::string log = read_file(log_file);
    const auto played = lines_with(log, "Playing URL: ");
    ASSERT_EQ(played.size(), 1u) << log;
    EXPECT_THAT(played[0], HasSubstr("Playing URL: " + provider.base_url() + "/live/***/***/" + stream_id + ".ts"));
    EXPECT_THAT(log, Not(HasSubstr(DEMO_PASSWORD)));
}
