// The demo provider program, driven through the program's own provider client.

#include "demo_provider/demo_catalogue.h"
#include "demo_provider_process.h"

#include "core/xtream_api.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "utils/constants.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <QByteArray>
#include <QImage>

#include <boost/json/parse.hpp>

#include <set>
#include <string>

namespace json = boost::json;
using testing::HasSubstr;
using testing::StartsWith;
using zelvo::XtreamAPI;
using zelvo::demo::DEMO_ACCOUNT_NAME;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::demo::DemoCatalogue;
using zelvo::demo::SECOND_DEMO_ACCOUNT;
using zelvo::test::DemoProviderProcess;
using zelvo::test::data_path;
using zelvo::test::read_file;
using zelvo::test::test_dirs;

namespace {

// The outcome of one plain GET. A status of 0 means no HTTP answer came at all, so a dead
// connection fails a comparison with 200 or 404 instead of needing its own check.
struct Fetched {
    int status = 0;
    std::string body;
    std::string content_type;
};

Fetched fetch(const std::string& address, const httplib::Headers& headers = {}) {
    // "http://127.0.0.1:<port>/path"
    const auto path_start = address.find('/', std::string("http://").size());
    httplib::Client client(address.substr(0, path_start));
    const auto result = client.Get(address.substr(path_start).c_str(), headers);
    if (!result) return {};
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

// Brings ids to one form, because JSON may carry them as numbers or as strings: 7 and "7" both
// give "7" and can be compared or kept in one set. Any other kind of value, null included, gives
// "".
std::string text(const json::value& value) {
    if (value.is_string()) return std::string(value.as_string());
    if (value.is_int64()) return std::to_string(value.as_int64());
    return {};
}

// GoogleTest builds a new fixture for each test, so each one talks to a provider process of its
// own, started by the member's constructor before SetUp() runs.
class DemoProviderTest : public testing::Test {
protected:
    DemoProviderTest() : provider(test_dirs().root / "provider") {}
    // A fatal assertion works here but not in a constructor: when the provider did not come up,
    // its address is empty and the test body is skipped.
    void SetUp() override { ASSERT_THAT(provider.base_url(), StartsWith("http://127.0.0.1:")); }

    DemoProviderProcess provider;
    // The bytes expected from every stream address that answers 200, whatever its kind.
    std::string clip = read_file(data_path("media/clip_two_audio_one_subtitle.mkv"));
};

TEST_F(DemoProviderTest, TheDemoAccountSignsInAndGetsTheWholeCatalogueWithItsPictures) {
    XtreamAPI api(provider.base_url(), DEMO_USERNAME, DEMO_PASSWORD);
    const auto answer = api.authenticate();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("user_info").at("status"), "Active");

    // One row per kind of content, so that the same checks run on all three. The lists are
    // downloaded while the table is built, before the first check of the loop.
    struct Case {
        const char* kind;
        json::value categories;
        json::value items;
        std::size_t count;
        // Series carry their picture under another key than channels and films.
        const char* icon_key;
    };
    const Case cases[] = {
        {"live", api.get_live_categories(), api.get_live_streams(), DemoCatalogue::LIVE_CHANNELS, "stream_icon"},
        {"movies", api.get_vod_categories(), api.get_vod_streams(), DemoCatalogue::FILMS, "stream_icon"},
        {"series", api.get_series_categories(), api.get_series(), DemoCatalogue::SERIES, "cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // as_array() below needs an array. A failure here ends the whole test, not just this kind.
        ASSERT_TRUE(c.items.is_array());
        EXPECT_EQ(c.items.as_array().size(), c.count);
        std::set<std::string> category_ids;
        for (const json::value& category : c.categories.as_array()) category_ids.insert(text(category.at("category_id")));
        // Counted from the set, so a category id listed twice counts once.
        EXPECT_GE(category_ids.size(), 8u);

        // Every item sits in a listed category; one picture per category is served and decodes.
        std::set<std::string> pictured;
        for (const json::value& item : c.items.as_array()) {
            const std::string category = text(item.at("category_id"));
            EXPECT_TRUE(category_ids.count(category)) << category;
            const std::string icon = text(item.at(c.icon_key));
            // The order of the two conditions matters. An item without a picture is skipped before
            // insert() runs, so it does not use up its category. If the first item of category "3"
            // has no icon and the second has one, the second is fetched, and a third is skipped
            // because insert() then reports "3" as present.
            if (icon.empty() || !pictured.insert(category).second) continue;
            EXPECT_THAT(icon, StartsWith(provider.base_url() + "/images/"));
            const Fetched picture = fetch(icon + "?w=200");
            ASSERT_EQ(picture.status, 200) << icon;
            EXPECT_THAT(picture.content_type, StartsWith("image/"));
            // The content type alone would not prove a picture: fromData() gives a null image for
            // bytes it cannot decode.
            EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(picture.body)).isNull()) << icon;
        }
        // With each item's category already checked against the list, equal sizes mean that no
        // category is without a picture.
        EXPECT_EQ(pictured.size(), category_ids.size());

        // A category asked for alone gives only its items.
        const std::string first = *category_ids.begin();
        // The kind is turned into a std::string because == on two const char* compares addresses,
        // not text.
        const json::value one = std::string(c.kind) == "live"     ? api.get_live_streams(first)
                                : std::string(c.kind) == "movies" ? api.get_vod_streams(first)
                                                                  : api.get_series(first);
        // An empty answer would let the loop below pass without checking anything.
        ASSERT_FALSE(one.as_array().empty());
        for (const json::value& item : one.as_array()) EXPECT_EQ(text(item.at("category_id")), first);
    }
}

TEST_F(DemoProviderTest, DetailsGuideAndEveryKindOfStreamAddressServeWhatThePagesRead) {
    XtreamAPI api(provider.base_url(), DEMO_USERNAME, DEMO_PASSWORD);
    const json::value channel = api.get_live_streams().as_array().at(1);
    const json::value film = api.get_vod_streams().as_array().at(3);
    const json::value show = api.get_series().as_array().at(2);

    const json::value info = api.get_vod_info(film.at("stream_id"));
    // The film list gives the year and the details a date that must begin with it, so a year of
    // 1999 fits "1999-05-02". text() lets the year be a number or a string.
    EXPECT_THAT(text(info.at("info").at("releasedate")), StartsWith(text(film.at("year"))));
    EXPECT_FALSE(text(info.at("info").at("plot")).empty());

    const json::value series_info = api.get_series_info(show.at("series_id"));
    // Episodes are grouped in an object with one member per season, each holding an array.
    const json::object& seasons = series_info.at("episodes").as_object();
    ASSERT_FALSE(seasons.empty());
    std::set<std::string> episode_ids;
    std::size_t episodes = 0;
    for (const auto& season : seasons) {
        for (const json::value& episode : season.value().as_array()) {
            episode_ids.insert(text(episode.at("id")));
            ++episodes;
            EXPECT_EQ(fetch(text(episode.at("info").at("movie_image"))).status, 200);
        }
    }
    // The set drops repeats while the counter does not, so they agree only if no id occurs twice,
    // even across seasons: ids 5, 6, 5 would give 2 against 3.
    EXPECT_EQ(episode_ids.size(), episodes);
    // Refers into series_info, which must stay alive as long as this is used.
    const json::value& episode = seasons.begin()->value().as_array().at(0);

    const json::value guide = api.get_epg(channel.at("stream_id"));
    const json::array& listings = guide.at("epg_listings").as_array();
    ASSERT_GE(listings.size(), 10u);
    int now_playing = 0;
    for (const json::value& entry : listings) {
        EXPECT_EQ(text(entry.at("start")).size(), 19u);  // "%Y-%m-%d %H:%M:%S"
        // Guide titles travel as Base64 over UTF-8 text, so both layers are undone before looking
        // for visible characters.
        const QByteArray title = QByteArray::fromBase64(QByteArray::fromStdString(text(entry.at("title"))));
        EXPECT_FALSE(QString::fromUtf8(title).trimmed().isEmpty());
        // The comparison adds 1 or 0, and exactly one entry may be marked as current.
        now_playing += entry.at("now_playing").as_int64() == 1;
    }
    EXPECT_EQ(now_playing, 1);

    struct Stream {
        std::string address;
        int status;
    };
    // The refusals differ by cause: a real film with a wrong extension and an unknown id give 404,
    // while a real channel asked for with a wrong password gives 403.
    const Stream streams[] = {
        {api.get_stream_url(channel.at("stream_id"), "ts", "live"), 200},
        {api.get_stream_url(film.at("stream_id"), film.at("container_extension"), "movie"), 200},
        {api.get_stream_url(episode.at("id"), episode.at("container_extension"), "series"), 200},
        {api.get_stream_url(film.at("stream_id"), "wrong", "movie"), 404},
        {api.get_stream_url(999, "ts", "live"), 404},
        {XtreamAPI(provider.base_url(), DEMO_USERNAME, "other").get_stream_url(channel.at("stream_id"), "ts"), 403},
    };
    for (const Stream& s : streams) {
        const Fetched got = fetch(s.address);
        EXPECT_EQ(got.status, s.status) << s.address;
        if (s.status == 200) {
            EXPECT_EQ(got.body, clip) << s.address;
        }
    }
    // Players seek with ranges.
    const Fetched part = fetch(streams[0].address, {{"Range", "bytes=100-199"}});
    EXPECT_EQ(part.status, 206);
    // Both ends of a byte range are included, so 100-199 is 100 bytes, the same slice as
    // substr(100, 100).
    EXPECT_EQ(part.body, clip.substr(100, 100));
}

// The user name is right and only the password is wrong, so a check of the name alone would not
// pass this test.
TEST_F(DemoProviderTest, OtherAccountsAreRefusedEverywhere) {
    XtreamAPI api(provider.base_url(), DEMO_USERNAME, "not-the-password");
    EXPECT_FALSE(api.authenticate());
    EXPECT_FALSE(api.last_error());  // a refusal, not a failure
    // After a refusal the list call gives something other than an array, which is why callers test
    // is_array() before as_array().
    EXPECT_FALSE(api.get_live_streams().is_array());
}

// Both clients use the same provider in turn, so each answer has to follow the credentials of its
// request and not the latest sign-in. The first client never calls authenticate() here, yet its
// lists must arrive too.
TEST_F(DemoProviderTest, TheSecondAccountHasACatalogueOfItsOwn) {
    XtreamAPI first(provider.base_url(), DEMO_USERNAME, DEMO_PASSWORD);
    XtreamAPI second(provider.base_url(), SECOND_DEMO_ACCOUNT.username, SECOND_DEMO_ACCOUNT.password);
    const auto answer = second.authenticate();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("user_info").at("username"), SECOND_DEMO_ACCOUNT.username);
    // One account's user name with the other's password is no account.
    EXPECT_FALSE(XtreamAPI(provider.base_url(), DEMO_USERNAME, SECOND_DEMO_ACCOUNT.password).authenticate());
    EXPECT_FALSE(XtreamAPI(provider.base_url(), SECOND_DEMO_ACCOUNT.username, DEMO_PASSWORD).authenticate());

    struct Case {
        const char* kind;
        json::value first_categories, second_categories;
        json::value first_items, second_items;
        const char* id_key;
        std::size_t count;
    };
    const Case cases[] = {
        {"live", first.get_live_categories(), second.get_live_categories(), first.get_live_streams(),
         second.get_live_streams(), "stream_id", DemoCatalogue::LIVE_CHANNELS},
        {"movies", first.get_vod_categories(), second.get_vod_categories(), first.get_vod_streams(),
         second.get_vod_streams(), "stream_id", DemoCatalogue::FILMS},
        {"series", first.get_series_categories(), second.get_series_categories(), first.get_series(),
         second.get_series(), "series_id", DemoCatalogue::SERIES},
    };
    // Collects one field of every item as text. Repeats merge, and at() throws if an item lacks
    // the key.
    const auto values_of = [](const json::value& list, const char* key) {
        std::set<std::string> values;
        for (const json::value& item : list.as_array()) values.insert(text(item.at(key)));
        return values;
    };
    // Size of the overlap: count() on a set is 0 or 1, so {"1", "2"} and {"2", "3"} give 1.
    const auto shared = [](const std::set<std::string>& a, const std::set<std::string>& b) {
        std::size_t count = 0;
        for (const std::string& value : a) count += b.count(value);
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(c.second_items.is_array());
        EXPECT_EQ(c.second_items.as_array().size(), c.count);
        // Item ids must not overlap, or the 404 answers expected further down for the other
        // account's ids could not hold.
        EXPECT_EQ(shared(values_of(c.first_items, c.id_key), values_of(c.second_items, c.id_key)), 0u);
        EXPECT_EQ(shared(values_of(c.first_items, "name"), values_of(c.second_items, "name")), 0u);
        // Only the names of categories are compared between the accounts, not their ids.
        EXPECT_EQ(shared(values_of(c.first_categories, "category_name"), values_of(c.second_categories, "category_name")),
                  0u);
        // Every item sits in one of its own categories.
        const std::set<std::string> category_ids = values_of(c.second_categories, "category_id");
        for (const json::value& item : c.second_items.as_array()) EXPECT_TRUE(category_ids.count(text(item.at("category_id"))));
    }

    // Its streams, pictures and details are its own: the other account's ids are none of them.
    const json::value channel = second.get_live_streams().as_array().at(1);  // the first has no logo
    const json::value first_channel = first.get_live_streams().as_array().at(1);
    const json::value show = second.get_series().as_array().at(0);
    const json::value info = second.get_series_info(show.at("series_id"));
    const json::value& episodes = info.at("episodes");
    // The first half guards the second, as as_object() needs an object, and the episode taken next
    // needs at least one season.
    ASSERT_TRUE(episodes.is_object() && !episodes.as_object().empty());
    const json::value& episode = episodes.as_object().begin()->value().as_array().at(0);
    struct Stream {
        std::string address;
        int status;
    };
    // Both accounts are valid here, so an id from the other catalogue is simply unknown and gives
    // 404, not 403. The channel's icon is already a full address and is fetched as it stands.
    const Stream streams[] = {
        {second.get_stream_url(channel.at("stream_id"), "ts", "live"), 200},
        {second.get_stream_url(episode.at("id"), "mkv", "series"), 200},
        {text(channel.at("stream_icon")), 200},
        {second.get_stream_url(first_channel.at("stream_id"), "ts", "live"), 404},
        {first.get_stream_url(channel.at("stream_id"), "ts", "live"), 404},
    };
    for (const Stream& s : streams) EXPECT_EQ(fetch(s.address).status, s.status) << s.address;
    const json::value film_id = second.get_vod_streams().as_array().at(0).at("stream_id");
    // The type of "info" tells a known film from an unknown one: the same id gives an object to
    // its own account and an array to the other.
    EXPECT_TRUE(second.get_vod_info(film_id).at("info").is_object());
    EXPECT_TRUE(first.get_vod_info(film_id).at("info").is_array());  // the answer to an unknown id
}

// The order of requests is part of this test: the playlist is handed out once per device, the
// package download ends the update offer, and the log is checked by position at the end.
TEST_F(DemoProviderTest, ServicePathsAnswerAsTheProgramReadsThem) {
    EXPECT_EQ(fetch(provider.base_url() + "/api/playlist").status, 400);  // no device named
    const Fetched playlist =
        fetch(provider.base_url() + "/api/playlist", {{"x-device-mac", "02:00:00:00:00:01"}, {"x-device-key", "k"}});
    ASSERT_EQ(playlist.status, 200);
    const json::array items = json::parse(playlist.body).as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("name"), DEMO_ACCOUNT_NAME);
    EXPECT_EQ(items[0].at("type"), "xtream");
    // Built from nothing but the playlist's own fields, to prove that what a device receives is
    // enough to sign in.
    XtreamAPI account(text(items[0].at("url")), text(items[0].at("username")), text(items[0].at("password")));
    EXPECT_TRUE(account.authenticate());
    // Once per device: the same key again gets nothing, another key its own copy.
    const auto playlist_for = [&](const char* key) {
        // The MAC address stays the same and only the key changes, so a new key alone is enough to
        // count as another device.
        return fetch(provider.base_url() + "/api/playlist", {{"x-device-mac", "02:00:00:00:00:01"}, {"x-device-key", key}});
    };
    EXPECT_EQ(playlist_for("k").body, "[]");
    EXPECT_EQ(json::parse(playlist_for("other").body).as_array().size(), 1u);

    // The demo offers its update until the package has been fetched once, then names the running version.
    const std::string version_url = provider.base_url() + "/api/device/version?platform=linux";
    const json::value offer = json::parse(fetch(version_url).body);
    EXPECT_EQ(offer.at("version"), "1.0.5");
    const std::string package_url = text(offer.at("update_url"));
    EXPECT_EQ(package_url, provider.base_url() + "/updates/zelvo_player-1.0.5.zip");
    // Asking for the version again, without a download, must not end the offer.
    EXPECT_EQ(json::parse(fetch(version_url).body).at("version"), "1.0.5");
    const Fetched signature = fetch(package_url + ".sig");
    EXPECT_EQ(signature.status, 200);
    EXPECT_EQ(signature.body.size(), 64u);
    // This download is what ends the offer, so the checks that expect 1.0.5 have to come before
    // it.
    EXPECT_EQ(fetch(package_url).status, 200);
    const json::value after = json::parse(fetch(version_url).body);
    EXPECT_EQ(after.at("version"), zelvo::APP_VERSION);
    EXPECT_EQ(after.at("update_url"), "");

    const json::value agreement = json::parse(fetch(provider.base_url() + "/api/device/agreement").body);
    EXPECT_THAT(text(agreement.at("text")), HasSubstr("<p>"));

    const json::array notes = json::parse(fetch(provider.base_url() + "/api/device/announcements").body).as_array();
    ASSERT_FALSE(notes.empty());
    for (const json::value& note : notes) {
        EXPECT_FALSE(text(note.at("title")).empty());
        EXPECT_EQ(text(note.at("created_at")).size(), 19u);
        EXPECT_FALSE(text(note.at("content")).empty());
    }

    // Every request is in the log, with its query decoded and its headers.
    const auto logged = provider.requests();
    ASSERT_FALSE(logged.empty());
    // Positions count from zero: entry 0 is the playlist request without a device, entry 1 the one
    // with key "k".
    EXPECT_EQ(logged[1].at("path"), "/api/playlist");
    EXPECT_EQ(zelvo::test::header_of(logged[1], "x-device-key"), "k");
    // stop() gives -1 for a process that did not end normally, so 0 shows that the provider
    // handles SIGTERM with an orderly exit.
    EXPECT_EQ(provider.stop(), 0);
}

// Needs three providers with different arguments, so it does without the fixture. The first finds
// a free port, the second takes that port over, and the third collides with the second.
TEST(DemoProviderPort, ServesOnTheFixedPortAndRefusesOneThatIsTaken) {
    DemoProviderProcess first(test_dirs().root / "first");
    ASSERT_FALSE(first.base_url().empty());
    const std::string port = first.base_url().substr(first.base_url().rfind(':') + 1);
    const std::string first_url = first.base_url();
    // The first provider must be gone before the next one can bind its port.
    ASSERT_EQ(first.stop(), 0);

    // Stays in scope to the end of the test and so keeps the port occupied for the third provider.
    DemoProviderProcess fixed(test_dirs().root / "fixed", {QStringLiteral("--port"), QString::fromStdString(port)});
    EXPECT_EQ(fixed.base_url(), first_url);
    DemoProviderProcess taken(test_dirs().root / "taken", {QStringLiteral("--port"), QString::fromStdString(port)});
    EXPECT_TRUE(taken.base_url().empty());
    // exitCode() means something only once the process has finished, and an empty address alone
    // does not show that it has.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return taken.process().state() == QProcess::NotRunning; }));
    EXPECT_EQ(taken.process().exitCode(), 1);
    EXPECT_THAT(read_file(test_dirs().root / "taken" / "provider.err"), HasSubstr("could not bind"));
}

}  // namespace
