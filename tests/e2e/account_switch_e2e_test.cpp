// A window signed in to one demo account, then to the other from the users page: every page of the
// second sign-in lists the second account's own catalogue, not the one the first left in the cache,
// and a double click on a channel asks the provider for the second account's stream.

#include "demo_provider/demo_catalogue.h"
#include "signed_in_window.h"

#include "core/catalogue_record.h"
#include "core/xtream_api.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/accounts/user_card.h"
#include "ui/accounts/users_page.h"
#include "ui/films/movies_page.h"
#include "ui/live/live_page.h"
#include "ui/series/series_page.h"
#include "ui/widgets/category_row.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json/value.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::LivePage;
using zelvo::MoviesPage;
using zelvo::SeriesPage;
using zelvo::XtreamAPI;
using zelvo::demo::DEMO_ACCOUNT;
using zelvo::demo::DemoAccount;
using zelvo::demo::SECOND_DEMO_ACCOUNT;
using zelvo::test::SignedInWindow;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

std::string id_text(const json::value* id) {
    if (!id) return {};
    if (id->is_string()) return std::string(id->get_string());
    if (id->is_int64()) return std::to_string(id->get_int64());
    return {};
}

std::string id_of(const CatalogueRecord& record, const char* key) {
    return record.valid() ? id_text(record->if_contains(key)) : std::string();
}

// The ids of one account's items, as the provider gives them to that account.
struct Catalogue {
    std::set<std::string> channels;
    std::set<std::string> films;
    std::set<std::string> series;
};

Catalogue catalogue_of(const std::string& base_url, const DemoAccount& account) {
    XtreamAPI api(base_url, account.username, account.password);
    Catalogue catalogue;
    const auto collect = [](const json::value& list, const char* key, std::set<std::string>& into) {
        if (!list.is_array()) return;
        for (const json::value& item : list.get_array())
            if (item.is_object()) into.insert(id_text(item.get_object().if_contains(key)));
    };
    collect(api.get_live_streams(), "stream_id", catalogue.channels);
    collect(api.get_vod_streams(), "stream_id", catalogue.films);
    collect(api.get_series(), "series_id", catalogue.series);
    return catalogue;
}

std::vector<std::string> ids_in(const QListWidget* list, const char* key) {
    std::vector<std::string> ids;
    for (int i = 0; i < list->count(); ++i) ids.push_back(id_of(list->item(i)->data(Qt::UserRole).value<CatalogueRecord>(), key));
    return ids;
}

// The ids on the cards of the rows view's strips.
std::vector<std::string> ids_in_strips(const QVBoxLayout* rows, const char* key) {
    std::vector<std::string> ids;
    for (int i = 0; i < rows->count(); ++i) {
        if (auto* strip = qobject_cast<zelvo::SharedCategoryRowWidget*>(rows->itemAt(i)->widget())) {
            const std::vector<std::string> more = ids_in(strip->list_widget(), key);
            ids.insert(ids.end(), more.begin(), more.end());
        }
    }
    return ids;
}

// Something is listed, and all of it is in `own`.
bool lists_only(const std::vector<std::string>& listed, const std::set<std::string>& own) {
    if (listed.empty()) return false;
    for (const std::string& id : listed)
        if (!own.count(id)) return false;
    return true;
}

// Shows each browse page of the window in turn and waits until it lists items of `expected` alone.
testing::AssertionResult pages_list(SignedInWindow& demo, const Catalogue& expected) {
    zelvo::MainWindow& window = demo.window();
    window.switch_page(QStringLiteral("live"));
    auto* live = demo.page<LivePage>(QStringLiteral("live"));
    if (!live || !wait_until([&] { return lists_only(ids_in(live->chan_list(), "stream_id"), expected.channels); }, 60s))
        return testing::AssertionFailure() << "the live page lists other channels";
    window.switch_page(QStringLiteral("movies"));
    auto* films = demo.page<MoviesPage>(QStringLiteral("movies"));
    if (!films ||
        !wait_until([&] { return lists_only(ids_in_strips(films->scroll_layout(), "stream_id"), expected.films); }, 60s))
        return testing::AssertionFailure() << "the films page lists other films";
    window.switch_page(QStringLiteral("series"));
    auto* series = demo.page<SeriesPage>(QStringLiteral("series"));
    if (!series ||
        !wait_until([&] { return lists_only(ids_in_strips(series->scroll_layout(), "series_id"), expected.series); }, 60s))
        return testing::AssertionFailure() << "the series page lists other series";
    return testing::AssertionSuccess();
}

}  // namespace

TEST(AccountSwitchE2E, TheSecondAccountsPagesListItsOwnCatalogueAndPlayItsOwnStream) {
    SignedInWindow demo(test_dirs().root / "provider", "en");
    const std::string base_url = demo.provider().base_url();
    const Catalogue first = catalogue_of(base_url, DEMO_ACCOUNT);
    const Catalogue second = catalogue_of(base_url, SECOND_DEMO_ACCOUNT);
    ASSERT_FALSE(first.channels.empty());
    ASSERT_FALSE(second.channels.empty());
    const auto second_id =
        demo.db().add_user(SECOND_DEMO_ACCOUNT.name, SECOND_DEMO_ACCOUNT.username, SECOND_DEMO_ACCOUNT.password, base_url);

    // Signed in to the first account, each page downloads its catalogue into the empty cache.
    ASSERT_TRUE(demo.open(QStringLiteral("live"), QSize(1400, 900)));
    ASSERT_TRUE(pages_list(demo, first));
    const fs::path cache = test_dirs().appdata / "Zelvo_Player" / "cache";
    for (const char* type : {"live", "movies", "series"})
        EXPECT_TRUE(fs::exists(cache / (std::string(type) + "_data.json"))) << type;
    const zelvo::Page* first_live = demo.window().page(QStringLiteral("live"));

    // The second account's card on the users page.
    demo.window().switch_page(QStringLiteral("users"));
    auto* users = demo.page<zelvo::UsersPage>(QStringLiteral("users"));
    ASSERT_NE(users, nullptr);
    zelvo::UserCard* card = nullptr;
    for (auto* candidate : users->findChildren<zelvo::UserCard*>())
        if (candidate->user_id() == second_id) card = candidate;
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return demo.window().page(QStringLiteral("live")) != first_live; }, 30s))
        << "the second sign-in built no pages";

    ASSERT_TRUE(pages_list(demo, second));

    demo.window().switch_page(QStringLiteral("live"));
    auto* live = demo.page<LivePage>(QStringLiteral("live"));
    ASSERT_NE(live, nullptr);
    QListWidgetItem* item = live->chan_list()->item(0);
    const std::string stream_id = id_of(item->data(Qt::UserRole).value<CatalogueRecord>(), "stream_id");
    ASSERT_TRUE(second.channels.count(stream_id)) << stream_id;
    const std::string stream_path = std::string("/live/") + SECOND_DEMO_ACCOUNT.username + "/" +
                                    SECOND_DEMO_ACCOUNT.password + "/" + stream_id + ".ts";
    const QPoint row = live->chan_list()->visualItemRect(item).center();
    QTest::mouseClick(live->chan_list()->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(live->chan_list()->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(wait_until([&] { return !demo.provider().requests_to(stream_path).empty(); }, 30s))
        << "the second account's stream was never asked for";

    // No stream address of the second account names an id it does not have.
    const std::string prefix = std::string("/live/") + SECOND_DEMO_ACCOUNT.username + "/";
    for (const auto& request : demo.provider().requests()) {
        const std::string path(request.at("path").as_string());
        if (path.rfind(prefix, 0) == 0) {
            EXPECT_EQ(path, stream_path);
        }
    }
}
