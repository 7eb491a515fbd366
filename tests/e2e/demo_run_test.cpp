// The real program against the demo provider, from a fresh data folder to a closed window: the
// provisioned account arrives, the user picks its card, the catalogue is downloaded and cached,
// and closing the window ends the process with status 0.

#include "demo_provider/demo_catalogue.h"
#include "log_lines.h"
#include "program_run.h"

#include "support/test_env.h"
#include "support/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::demo::DemoCatalogue;
using zelvo::test::ProgramRun;
using zelvo::test::header_of;
using zelvo::test::query_of;
using zelvo::test::read_file;
using zelvo::test::read_if_there;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

TEST(DemoRun, TheProvisionedAccountSignsInDownloadsTheCatalogueAndTheWindowClosesCleanly) {
    const QPoint card = zelvo::test::account_card_centre();
    ASSERT_FALSE(card.isNull()) << "the users page shows no card named " << DEMO_ACCOUNT_NAME;

    ProgramRun run(test_dirs().root / "run");
    const fs::path& data = run.data();
    const fs::path& log_file = run.log_file();
    auto& provider = run.provider();
    ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:"));
    ASSERT_TRUE(run.start());

    // Provisioning stores the account and leaves the flag; the window restarts to show it.
    ASSERT_TRUE(run.wait_for_window());
    EXPECT_THAT(read_file(log_file), HasSubstr("Successfully imported 1 playlists."));
    EXPECT_THAT(read_file(log_file), HasSubstr("Users exist but none active."));

    // Imported accounts are never made active: the user picks the card, as on a fresh machine.
    ASSERT_TRUE(run.sign_in(card));

    // The live, films and series pages load after the sign-in; with no cache they download.
    const struct {
        const char* type;
        std::size_t count;
    } catalogues[] = {{"live", DemoCatalogue::LIVE_CHANNELS},
                      {"movies", DemoCatalogue::FILMS},
                      {"series", DemoCatalogue::SERIES}};
    ASSERT_TRUE(wait_until(
        [&] {
            for (const auto& c : catalogues) {
                if (!fs::exists(data / "cache" / (std::string(c.type) + "_meta.json"))) return false;
            }
            return true;
        },
        60s))
        << read_file(log_file);
    for (const auto& c : catalogues) {
        SCOPED_TRACE(c.type);
        const json::value cached = json::parse(read_file(data / "cache" / (std::string(c.type) + "_data.json")));
        EXPECT_EQ(cached.at("streams").as_array().size(), c.count);
        EXPECT_FALSE(cached.at("categories").as_array().empty());
    }

    // The provider saw the sign-in and the six downloads, each naming the provider client.
    const auto requests = provider.requests();
    const auto api_calls = [&](const std::string& action) {
        std::vector<json::object> found;
        for (const json::object& r : requests) {
            bool has_action = false;
            const std::string value = query_of(r, "action", &has_action);
            if (r.at("path") == "/player_api.php" && (action.empty() ? !has_action : value == action))
                found.push_back(r);
        }
        return found;
    };
    for (const std::string action : {"", "get_live_categories", "get_live_streams", "get_vod_categories",
                                     "get_vod_streams", "get_series_categories", "get_series"}) {
        SCOPED_TRACE("action \"" + action + "\"");
        const auto calls = api_calls(action);
        ASSERT_FALSE(calls.empty());
        for (const json::object& call : calls) {
            EXPECT_EQ(header_of(call, "user-agent"), "Marlenta Player");
            EXPECT_EQ(query_of(call, "username"), DEMO_USERNAME);
            EXPECT_EQ(query_of(call, "password"), DEMO_PASSWORD);
        }
    }
    std::size_t playlist_calls = 0;
    for (const json::object& r : requests) {
        if (r.at("path") != "/api/playlist") continue;
        ++playlist_calls;
        EXPECT_THAT(header_of(r, "user-agent"), StartsWith("ZuruvEvizud/1.0.4 ("));
        EXPECT_FALSE(header_of(r, "x-device-key").empty());
    }
    EXPECT_EQ(playlist_calls, 1u);  // once per process, not again after the restart

    // Closing the window as a window manager does ends the process normally.
    ASSERT_TRUE(run.close());
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0);
    EXPECT_THAT(read_file(log_file), HasSubstr("Application closing normally."));

    // Neither the log file nor the console ever showed the password.
    for (const fs::path& output : {log_file, run.console_output(), run.console_errors()}) {
        EXPECT_THAT(read_if_there(output), Not(HasSubstr(DEMO_PASSWORD))) << output;
    }
}

}  // namespace
