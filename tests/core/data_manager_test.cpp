/*
 * Drives a DataManager from outside: a fake HTTP server plays the provider, the cache lies in a
 * test folder, and signals and preload calls are noted in one list in the order they come. An
 * update runs from two requests over the write of a data file and a meta file to data_ready, the
 * preloads and update_finished; a load runs from those files to data_loaded. The tests compare
 * that order, the bytes on disk, the account a cache belongs to and the thread that writes.
 * Workers answer later, so a test waits with wait_until, which also lets queued events through,
 * before it compares. The last part blocks, stops or kills writers and downloads midway and looks
 * at what is left.
 */
#include "core/data_manager.h"

#include "core/cache_writer.h"
#include "core/image_cache.h"
#include "core/xtream_api.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/writer_process.h"
#include "support/wait.h"
#include "utils/json_parse.h"
#include "utils/json_text.h"
#include "utils/logger.h"

#include <boost/json/object.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::CataloguePayload;
using zelvo::DataManager;
using zelvo::XtreamAPI;
using zelvo::test::FakeHttpServer;
using zelvo::test::read_file;
using zelvo::test::Reply;
using zelvo::test::spin_for;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;
using zelvo::test::write_file;

namespace {

// The answer of get_formatted_last_updated when there is no usable time: the meta file is missing,
// broken or of another account, the type is unknown, or the time is zero, out of range or no
// number.
const QString NEVER = QStringLiteral("Hiçbir zaman");

// The names of the two requests that make up one update of a data type.
struct Actions {
    const char* categories;
    const char* streams;
};
// The names cannot be built from the type: movies are asked for as vod, and the list of series is
// get_series, without a suffix.
const std::map<std::string, Actions> ACTIONS = {
    {"live", {"get_live_categories", "get_live_streams"}},
    {"movies", {"get_vod_categories", "get_vod_streams"}},
    {"series", {"get_series_categories", "get_series"}},
};

// Two categories and three streams are the smallest answers the tests need; both lists hold
// objects, since an answer without one counts as a failed download.
const char* const LIVE_CATEGORIES = R"([{"category_id": "1", "category_name": "Ulusal"}, {"category_id": "2", "category_name": "Spor"}])";
// The second stream has an empty icon on purpose: a successful update therefore preloads exactly
// two addresses, those of streams 11 and 13. The slashes are escaped as some providers send them,
// and the preload calls must show them plain.
const char* const LIVE_STREAMS =
    R"([{"num": 1, "name": "TRT 1", "stream_id": 11, "stream_icon": "http:\/\/logos.test\/11.png", "category_id": "1"},)"
    R"( {"num": 2, "name": "Spor", "stream_id": 12, "stream_icon": "", "category_id": "2"},)"
    R"( {"num": 3, "name": "Haber", "stream_id": 13, "stream_icon": "http:\/\/logos.test\/13.png", "category_id": "1"}])";

// Everything the manager announced, in order.
struct Heard {
    // One list across the signals and the preload callback, because separate lists could not show
    // that, say, a preload came after data_ready.
    std::vector<std::string> events;
    // The arguments of the signals, for closer looks. Holding the shared pointer keeps a payload
    // alive after its signal has returned. A null pointer here means that a load found nothing
    // usable.
    std::vector<std::pair<QString, CataloguePayload>> loaded;
    std::vector<std::pair<QString, CataloguePayload>> ready;
    std::vector<std::pair<QString, bool>> finished;
};

// Gives each test a server, an account on it and a manager that is built only when first needed. A
// test can therefore prepare files, the environment or another api beforehand, and call make()
// itself when it needs a hook or a new manager.
class DataManagerTest : public testing::Test {
protected:
    // The manager goes first, while the server its workers talk to and the lists its signals write
    // to still exist.
    ~DataManagerTest() override { manager_.reset(); }

    // The first call decides when the manager is built, so whatever its constructor should find
    // has to be in place by then.
    DataManager& manager() {
        if (!manager_) make();
        return *manager_;
    }

    // Builds a manager and listens to its four signals. Without cache_dir it uses the default
    // folder under APPDATA, the one cache_folder() names. A second call replaces the manager; the
    // new one is built before the old one is destroyed, and heard keeps what it held.
    void make(std::optional<QString> cache_dir = std::nullopt, DataManager::BeforeWritePiece before_write_piece = {}) {
        // The callback takes the place of the manager's own poster loader, so no picture is
        // fetched and the addresses can be compared as text.
        manager_ = std::make_unique<DataManager>(
            api, cache_dir, [this](const QString& url) { heard.events.push_back("preload " + url.toStdString()); },
            std::move(before_write_piece));
        // The manager is also the context of the connections: they end with it, and a signal sent
        // from another thread is delivered on the manager's.
        DataManager* m = manager_.get();
        QObject::connect(m, &DataManager::update_started, m,
                         [this](const QString& type) { heard.events.push_back("update_started " + type.toStdString()); });
        QObject::connect(m, &DataManager::data_ready, m, [this](const QString& type, const CataloguePayload& data) {
            heard.events.push_back("data_ready " + type.toStdString());
            heard.ready.emplace_back(type, data);
        });
        QObject::connect(m, &DataManager::update_finished, m, [this](const QString& type, bool success) {
            heard.events.push_back("update_finished " + type.toStdString() + (success ? " true" : " false"));
            heard.finished.emplace_back(type, success);
        });
        QObject::connect(m, &DataManager::data_loaded, m, [this](const QString& type, const CataloguePayload& data) {
            // A load without a result is marked in the event itself, so that the list alone tells
            // "data_loaded live" from "data_loaded live none".
            heard.events.push_back("data_loaded " + type.toStdString() + (data ? "" : " none"));
            heard.loaded.emplace_back(type, data);
        });
    }

    // Sets the answers to both requests of one type; a later call for the same type replaces them,
    // which the tables of cases rely on.
    void serve(const std::string& type, Reply categories, Reply streams) {
        server.on_action(ACTIONS.at(type).categories, std::move(categories));
        server.on_action(ACTIONS.at(type).streams, std::move(streams));
    }

    // Folder and file names are spelled out here instead of being asked of the manager, so that a
    // changed cache layout fails the tests rather than passing along with them.
    static fs::path cache_folder() { return test_dirs().appdata / "Zelvo_Player" / "cache"; }
    static fs::path data_file(const std::string& type) { return cache_folder() / (type + "_data.json"); }
    static fs::path meta_file(const std::string& type) { return cache_folder() / (type + "_meta.json"); }
    // A meta file of the fixture's account, its last_updated written as given.
    std::string own_meta(const std::string& last_updated = "1700000000.25") const {
        // last_updated goes in as raw JSON, so a case may pass null, true or a quoted number as
        // well. The server comes from the current api: after a test replaces api, the text names
        // the new account.
        return R"({"last_updated": )" + last_updated + R"(, "server": ")" + api->url() + R"(", "username": "user"})";
    }
    // The meta file belongs to it: a data file without the meta file of the same account loads as
    // no cache.
    void write_own_cache(const std::string& type, const std::string& data) const {
        write_file(data_file(type), data);
        write_file(meta_file(type), own_meta());
    }

    // Counts from the last time heard was emptied. A test that does not reset it has to ask for
    // the running total, as in wait_finished(2) for the second update.
    bool wait_finished(std::size_t count = 1) {
        return wait_until([&] { return heard.finished.size() >= count; });
    }
    bool wait_loaded(std::size_t count = 1) {
        return wait_until([&] { return heard.loaded.size() >= count; });
    }

    FakeHttpServer server;
    std::shared_ptr<XtreamAPI> api = std::make_shared<XtreamAPI>(server.base_url(), "user", "pass");
    Heard heard;
    std::unique_ptr<DataManager> manager_;
};

// A cache write run on the calling thread, as in a process that is killed while it writes.
class WriteOnThisThread : public zelvo::CacheWriter {
public:
    using CacheWriter::CacheWriter;
    using CacheWriter::run;
};

// Blocks the calling thread until released or until its thread is asked to stop.
void hold(const std::atomic<bool>& release) {
    while (!release && !QThread::currentThread()->isInterruptionRequested()) std::this_thread::sleep_for(1ms);
}

std::vector<std::string> cache_files() {
    std::vector<std::string> names;
    // Folders are left out, and the names are sorted below because a directory is listed in no
    // particular order.
    for (const auto& entry : fs::directory_iterator(test_dirs().appdata / "Zelvo_Player" / "cache")) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Seconds since 1970 with a fraction, the form in which the meta file holds last_updated, so the
// two compare directly.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TEST_F(DataManagerTest, ASuccessfulUpdateSavesThenAnnouncesThenPreloadsThenFinishes) {
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    // What the files held when the fresh payload was announced.
    std::string data_at_ready;
    bool meta_at_ready = false;
    // Reads the files from inside the signal. Read after the update had ended, they would look the
    // same even if the write had followed the announcement.
    QObject::connect(&manager(), &DataManager::data_ready, &manager(), [&] {
        data_at_ready = read_file(data_file("live"));
        meta_at_ready = fs::exists(meta_file("live"));
    });

    // Taken right around the update, so the stored time has to lie between the two, with a
    // millisecond of slack on either side.
    const double before = now_seconds();
    manager().update_data("live");
    ASSERT_TRUE(wait_finished());
    const double after = now_seconds();

    EXPECT_THAT(heard.events, ElementsAre("update_started live", "data_ready live", "preload http://logos.test/11.png",
                                          "preload http://logos.test/13.png", "update_finished live true"));
    ASSERT_EQ(heard.ready.size(), 1u);
    const CataloguePayload& payload = heard.ready[0].second;
    ASSERT_TRUE(payload && payload->is_object());
    // Exactly the two answers, as received, in this order.
    const json::object& object = payload->get_object();
    // Two members and no more: a count, the first key and both values together rule out an extra
    // member or a swapped order.
    ASSERT_EQ(object.size(), 2u);
    EXPECT_EQ(object.begin()->key(), "categories");
    EXPECT_EQ(object.at("categories"), zelvo::json_parse::parse(LIVE_CATEGORIES));
    EXPECT_EQ(object.at("streams"), zelvo::json_parse::parse(LIVE_STREAMS));

    // The file is the dump of the very payload that was announced, byte for byte, and not merely
    // equal JSON.
    EXPECT_EQ(data_at_ready, zelvo::json_text::dump(*payload));
    EXPECT_TRUE(meta_at_ready);
    const std::optional<json::value> stored = manager().get_last_updated("live");
    ASSERT_TRUE(stored && stored->is_double());
    EXPECT_GE(stored->get_double(), before - 1e-3);
    EXPECT_LE(stored->get_double(), after + 1e-3);
    EXPECT_THAT(read_file(meta_file("live")), StartsWith(R"({"last_updated": )"));
    EXPECT_NE(manager().get_formatted_last_updated("live"), NEVER);
}

TEST_F(DataManagerTest, TheDataFileIsOneLineOfAsciiThatReadsBackTheSame) {
    serve("live",
          Reply::json("[{\"category_id\":\"7\",\"category_name\":\"\xC3\x9CLKE \\/ \xC5\x9F" "ehir \\\"x\\\" \\\\ \\u0001\"}]"),
          Reply::json("[{\"name\":\"Film \xF0\x9F\x8E\xAC\",\"rating\":7.0,\"rating_5based\":3.65,\"small\":1e-05,"
                      "\"added\":\"1600000000\",\"stream_id\":12,\"custom_sid\":null,\"ok\":true,\"ids\":[1,2],"
                      "\"e\":{}}]"));
    manager().update_data("live");
    ASSERT_TRUE(wait_finished());
    ASSERT_TRUE(heard.finished[0].second);

    const std::string bytes = read_file(data_file("live"));
    EXPECT_EQ(bytes,
              R"({"categories": [{"category_id": "7", "category_name": "\u00dcLKE / \u015fehir \"x\" \\ \u0001"}], )"
              R"("streams": [{"name": "Film \ud83c\udfac", "rating": 7.0, "rating_5based": 3.65, "small": 1e-05, )"
              R"("added": "1600000000", "stream_id": 12, "custom_sid": null, "ok": true, "ids": [1, 2], "e": {}}]})");

    manager().load_data_async("live");
    ASSERT_TRUE(wait_loaded());
    const CataloguePayload& loaded = heard.loaded[0].second;
    ASSERT_TRUE(loaded);
    // Compares values after a full round trip, so that the escapes seen above must lead back to
    // the original characters.
    EXPECT_EQ(*loaded, *heard.ready[0].second);
    EXPECT_EQ(loaded->at("categories").at(0).at("category_name").as_string(),
              "\xC3\x9CLKE / \xC5\x9F" "ehir \"x\" \\ \x01");
}

TEST_F(DataManagerTest, AFailedDownloadChangesNoFileAndSendsNoPayload) {
    struct Case {
        const char* name;
        Reply categories;
        Reply streams;
    };
    // Announces a good answer but breaks the connection, so the failure lies in the transfer and
    // not in the content.
    Reply dropped = Reply::json(LIVE_STREAMS);
    dropped.failure = Reply::Failure::drop;
    const Case cases[] = {
        {"categories fail", Reply::json("{}", 500), Reply::json(LIVE_STREAMS)},
        {"streams fail", Reply::json(LIVE_CATEGORIES), Reply::json("[]", 404)},
        {"categories empty", Reply::json("[]"), Reply::json(LIVE_STREAMS)},
        {"streams empty", Reply::json(LIVE_CATEGORIES), Reply::json("[]")},
        {"both empty", Reply::json("[]"), Reply::json("[]")},
        {"streams an object", Reply::json(LIVE_CATEGORIES), Reply::json(R"({"1": {"name": "TRT 1"}})")},
        {"streams without a record", Reply::json(LIVE_CATEGORIES), Reply::json(R"([1, "x", null])")},
        {"categories without a record", Reply::json(R"([[], "1"])"), Reply::json(LIVE_STREAMS)},
        {"streams no JSON", Reply::json(LIVE_CATEGORIES), Reply::text("<html>busy</html>", 200, "text/html")},
        {"streams cut off", Reply::json(LIVE_CATEGORIES), dropped},
    };
    // A cache from an earlier update, whose survival is what the cases check. Its meta file names
    // this account, otherwise no time would be shown that could stay the same.
    const std::string old_data = R"({"categories": [{"category_id": "9"}], "streams": [{"name": "old"}]})";
    const std::string old_meta = own_meta();
    write_file(data_file("live"), old_data);
    write_file(meta_file("live"), old_meta);
    const QString old_time = manager().get_formatted_last_updated("live");
    ASSERT_NE(old_time, NEVER);

    // An answer fails not only by status but also by shape: it has to be a list with at least one
    // object in it. So [1, "x", null] is refused just as [] is, and so is an object that holds the
    // streams under keys.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve("live", c.categories, c.streams);
        // Forgets the requests of the case before, so that the count of one below speaks of this
        // update alone.
        server.clear_requests();
        heard = {};
        manager().update_data("live");
        ASSERT_TRUE(wait_finished());
        // Neither data_ready nor a preload may appear between the two events, even where one of
        // the lists arrived intact.
        EXPECT_THAT(heard.events, ElementsAre("update_started live", "update_finished live false"));
        // Both lists are always asked for.
        EXPECT_EQ(server.action_requests("get_live_categories").size(), 1u);
        EXPECT_EQ(server.action_requests("get_live_streams").size(), 1u);
        EXPECT_EQ(read_file(data_file("live")), old_data);
        EXPECT_EQ(read_file(meta_file("live")), old_meta);
        EXPECT_EQ(manager().get_formatted_last_updated("live"), old_time);
    }
}

TEST_F(DataManagerTest, OnlyTheThreeDataTypesBecomeFileNames) {
    // A file that a type like "../secret" would name if it were joined to the folder.
    write_file(cache_folder().parent_path() / "secret_data.json", LIVE_CATEGORIES);
    // "Live" is among them because types are matched with their case; on a file system that
    // ignores case it would otherwise name the files of "live".
    for (const QString& type : {QStringLiteral("radio"), QStringLiteral("../secret"), QStringLiteral("Live")}) {
        SCOPED_TRACE(type.toStdString());
        // An empty path is the sign for an unknown type; a caller has to check for it before
        // opening a file.
        EXPECT_EQ(manager().get_cache_path(type), QString());
        EXPECT_EQ(manager().get_meta_path(type), QString());
        EXPECT_EQ(manager().get_formatted_last_updated(type), NEVER);
    }
    EXPECT_EQ(manager().get_cache_path("movies"), QString::fromStdString(data_file("movies").string()));
    EXPECT_EQ(manager().get_meta_path("series"), QString::fromStdString(meta_file("series").string()));

    // An unknown type still gets its closing signal, so a listener that shows a busy state is not
    // left waiting.
    manager().update_data("radio");
    manager().load_data_async("../secret");
    ASSERT_TRUE(wait_finished());
    ASSERT_TRUE(wait_loaded());
    // The two workers end in either order.
    EXPECT_THAT(heard.events, testing::UnorderedElementsAre("update_started radio", "update_finished radio false",
                                                            "data_loaded ../secret none"));
    // The type is refused before the network is touched.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DataManagerTest, AnUpdateAskedForWhileOneRunsIsLeftToIt) {
    // The delay keeps the first update at its first request while the second call is made.
    Reply slow = Reply::json(LIVE_CATEGORIES);
    slow.delay = 300ms;
    serve("live", slow, Reply::json(LIVE_STREAMS));
    manager().update_data("live");
    // Returns without a signal of its own: not even update_started is sent twice.
    manager().update_data("live");
    ASSERT_TRUE(wait_finished());
    // Leaves time for the events of a second update, which would otherwise go unnoticed because
    // the test had already moved on.
    spin_for(100ms);
    EXPECT_THAT(heard.events, ElementsAre("update_started live", "data_ready live", "preload http://logos.test/11.png",
                                          "preload http://logos.test/13.png", "update_finished live true"));
    EXPECT_EQ(server.action_requests("get_live_categories").size(), 1u);

    // Once it has ended, the next request runs again.
    manager().update_data("live");
    // Two, because the finish of the first update is still in the list.
    ASSERT_TRUE(wait_finished(2));
    EXPECT_EQ(server.action_requests("get_live_categories").size(), 2u);
}

TEST_F(DataManagerTest, UpdatesOfTheThreeTypesRunAtOnce) {
    // Every category request waits until all three have arrived.
    std::mutex mutex;
    std::condition_variable all_in;
    int arrived = 0;
    std::atomic<int> met{0};
    for (const auto& [type, actions] : ACTIONS) {
        server.on_action(actions.categories, [&](const zelvo::test::Request&) {
            std::unique_lock lock(mutex);
            ++arrived;
            all_in.notify_all();
            // Run one after another, the updates would not meet: the first two would give up after
            // ten seconds with one and two arrivals, and only the third would see three, which
            // leaves met at 1. The handlers run beside the test, hence the mutex and the atomic.
            if (all_in.wait_for(lock, 10s, [&] { return arrived == 3; })) ++met;
            return Reply::json(LIVE_CATEGORIES);
        });
        server.on_action(actions.streams, Reply::json(LIVE_STREAMS));
    }
    for (const char* type : {"live", "movies", "series"}) manager().update_data(type);
    ASSERT_TRUE(wait_finished(3));
    // All three handlers saw each other, so no update waited for another one to end.
    EXPECT_EQ(met.load(), 3);
    for (const auto& [type, success] : heard.finished) EXPECT_TRUE(success) << type.toStdString();
    for (const char* type : {"live", "movies", "series"}) EXPECT_TRUE(fs::exists(data_file(type))) << type;
}

TEST_F(DataManagerTest, TwoQuickLoadsShareOneRead) {
    // Large enough that the first read still runs when the second request comes.
    const std::string films = zelvo::test::catalogue::vod_streams(20000);
    write_own_cache("movies", R"({"categories": [], "streams": )" + films + "}");
    manager().load_data_async("movies");
    // Joins the read already under way; both callers are served by its single data_loaded.
    manager().load_data_async("movies");
    ASSERT_TRUE(wait_loaded());
    spin_for(300ms);  // room for a second answer, had there been a second read
    ASSERT_EQ(heard.loaded.size(), 1u);
    ASSERT_TRUE(heard.loaded[0].second);
    EXPECT_EQ(heard.loaded[0].second->at("streams").as_array().size(), 20000u);

    // Sharing ends with the read: a request made afterwards reads the file again and gets its own
    // answer.
    manager().load_data_async("movies");
    ASSERT_TRUE(wait_loaded(2));
}

TEST_F(DataManagerTest, ALoadAnswersWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        const char* value;                   // JSON of the answer; null: none
        bool complaint;                      // a "Load failed for live: " line, the file set aside
    };
    const Case cases[] = {
        {"no file", std::nullopt, nullptr, false},
        {"catalogue", R"({"categories": [], "streams": [{"name": "\u00dc"}]})", R"({"categories":[],"streams":[{"name":"Ü"}]})", false},
        {"an array", "[1, 2.5]", "[1, 2.5]", false},
        // As the writer writes provider numbers out of range.
        {"floats that are not finite", R"({"streams": [{"rating": Infinity, "x": -Infinity}]})",
         R"({"streams": [{"rating": 1e400, "x": -1e400}]})", false},
        {"empty", "", nullptr, true},
        {"cut off", R"({"categories": [{"category_id": "1"}], "strea)", nullptr, true},
        {"not JSON", "<html>Bad Gateway</html>", nullptr, true},
        {"not UTF-8", "[\"caf\xE9\"]", nullptr, true},
        {"byte-order mark", "\xEF\xBB\xBF[1]", nullptr, true},
        {"two documents", "[1] [2]", nullptr, true},
    };
    // Built ahead of the loop, which lists the cache folder and so needs the manager to have
    // created it.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears the .corrupt file of the case before as well, so that the one checked below stems
        // from this case.
        for (const auto& entry : fs::directory_iterator(cache_folder())) fs::remove(entry.path(), ec);
        // A meta file of this account is there in each case, also without a data file, so the
        // outcome rests on the data file alone.
        write_file(meta_file("live"), own_meta());
        if (c.content) write_file(data_file("live"), *c.content);
        heard = {};
        testing::internal::CaptureStdout();
        manager().load_data_async("live");
        // The result is only kept here and asserted after the capture has ended; a failing
        // assertion leaves the test at once and would leave the output captured.
        const bool answered = wait_loaded();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        ASSERT_EQ(heard.loaded.size(), 1u);
        const CataloguePayload& data = heard.loaded[0].second;
        // A load checks that the file is JSON, not that it looks like a catalogue: the bare list
        // [1, 2.5] is handed on as it is.
        if (c.value) {
            ASSERT_TRUE(data);
            // The table writes 1e400 where the file has the bare word Infinity; both have to be
            // read as the same infinite number.
            EXPECT_EQ(*data, zelvo::json_parse::parse(c.value));
        } else {
            EXPECT_FALSE(data);
        }
        if (c.complaint) {
            EXPECT_THAT(printed, StartsWith("Load failed for live: "));
            // One line break in the output means one complaint for one failed load.
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
            // Kept aside once, and the next load finds no file.
            EXPECT_FALSE(fs::exists(data_file("live")));
            // Set aside by renaming with an added ending, the bytes unchanged, so the broken
            // content can still be looked at.
            EXPECT_EQ(read_file(data_file("live").string() + ".corrupt"), *c.content);
        } else {
            // A missing file is an ordinary state before the first update and is not reported.
            EXPECT_EQ(printed, "");
        }
    }
}

TEST_F(DataManagerTest, PreloadsTheFirst200ItemsThatCarryAPicture) {
    struct Case {
        const char* name;
        int items;
        std::function<json::object(int)> item;  // item number, counted from 1
        int first;                              // the item of the first address handed over
        int last;
        int step;
    };
    const auto icon = [](int n) { return "http://p.test/" + std::to_string(n) + ".jpg"; };
    const Case cases[] = {
        {"every item has an icon", 250, [&](int n) { return json::object{{"stream_icon", icon(n)}}; }, 1, 200, 1},
        {"every second item has none", 450,
         [&](int n) { return n % 2 ? json::object{{"stream_icon", icon(n)}} : json::object{{"name", "x"}}; }, 1, 399, 2},
        {"an empty icon gives the cover", 250,
         [&](int n) { return json::object{{"stream_icon", ""}, {"cover", icon(n)}}; }, 1, 200, 1},
        {"series carry covers", 50, [&](int n) { return json::object{{"cover", icon(n)}, {"stream_icon", nullptr}}; }, 1,
         50, 1},
    };
    // The limit counts pictures, not items. Of the 450 items in the second case only the odd ones
    // have an icon, so the 200 addresses come from items 1, 3, 5 and so on up to 399. Stopping
    // after 200 items would give only 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::array streams;
        for (int n = 1; n <= c.items; ++n) streams.push_back(c.item(n));
        // An entry that is no object has to be passed over without disturbing the others.
        streams.push_back("not a record");
        heard = {};
        // Called directly and not through an update: the callback runs before the call returns, so
        // the events are compared without waiting.
        manager().preload_images("movies", std::make_shared<const json::value>(
                                               json::object{{"categories", json::array()}, {"streams", streams}}));
        std::vector<std::string> expected;
        for (int n = c.first; n <= c.last; n += c.step) expected.push_back("preload " + icon(n));
        EXPECT_EQ(heard.events, expected);
    }
    // An item with both gives its icon.
    heard = {};
    manager().preload_images("live", std::make_shared<const json::value>(json::object{
                                         {"streams", json::array{json::object{{"stream_icon", "http://a.test/i.png"},
                                                                              {"cover", "http://a.test/c.png"}}}}}));
    EXPECT_THAT(heard.events, ElementsAre("preload http://a.test/i.png"));
    heard = {};
    manager().preload_images("live", std::make_shared<const json::value>(json::object{{"categories", json::array()}}));
    // Neither a payload without streams nor a null one is an error; both simply give nothing to
    // preload.
    manager().preload_images("live", nullptr);
    EXPECT_TRUE(heard.events.empty());
}

TEST_F(DataManagerTest, PreloadedPostersLandInThePosterCacheAndNotInMemory) {
    // A real picture is encoded here because the loader has to accept the answer as an image
    // before it can land in the cache.
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.on("/poster.png", Reply::text(png.toStdString(), 200, "image/png"));
    const std::string poster = server.base_url() + "/poster.png";
    serve("series", Reply::json(LIVE_CATEGORIES),
          Reply::json(R"([{"name": "A", "series_id": 1, "cover": ")" + poster + R"("}])"));

    // Goes around make(), whose callback would replace the loader under test. The signals are not
    // connected either, so this test watches the cache and the server instead of heard.
    manager_ = std::make_unique<DataManager>(api);  // its own poster loader
    manager_->update_data("series");
    // A second object on the same folder: it can find the poster only through the file on disk.
    const zelvo::ImageCache posters;
    EXPECT_TRUE(wait_until([&] { return posters.has_image(QString::fromStdString(poster)); }));
    ASSERT_EQ(server.requests_to("/poster.png").size(), 1u);
    // The poster is asked for at a width of 200, a parameter added to the address; the cache entry
    // is still found under the address without it.
    EXPECT_EQ(server.requests_to("/poster.png")[0].raw_query, "w=200");

    // Nothing of it stayed in the manager's memory: without its file the next update fetches it again.
    ASSERT_TRUE(QFile::remove(*posters.get_image_path(QString::fromStdString(poster))));
    // A copy kept in memory would answer this preload, and the server would see no second request.
    manager_->update_data("series");
    EXPECT_TRUE(wait_until([&] { return server.requests_to("/poster.png").size() == 2; }));
}

TEST_F(DataManagerTest, TheLastUpdateIsShownInLocalTime) {
    struct Case {
        std::optional<std::string> meta;  // none: no file
        const char* zone;
        QString shown;
    };
    // The sign in a POSIX zone is turned around: UTC-3 lies three hours east, so 22:13 becomes
    // 01:13 of the next day. The time is rounded and not cut, which is why 59.9999999 shows as
    // 00:01. Zero counts as no time, as do a quoted number, a boolean and a value beyond the range
    // of dates.
    const Case cases[] = {
        {own_meta("60"), "UTC", "01.01.1970 00:01"},
        {own_meta("1700000000.75"), "UTC", "14.11.2023 22:13"},
        {own_meta("1700000000.75"), "UTC-3", "15.11.2023 01:13"},
        {own_meta("59.9999999"), "UTC", "01.01.1970 00:01"},
        {own_meta("0"), "UTC", NEVER},
        {own_meta("0.0"), "UTC", NEVER},
        {own_meta(R"("1700000000")"), "UTC", NEVER},
        {own_meta("true"), "UTC", NEVER},
        {own_meta("null"), "UTC", NEVER},
        {own_meta("1e300"), "UTC", NEVER},
        {R"({"updated": 60, "server": ")" + api->url() + R"(", "username": "user"})", "UTC", NEVER},
        {"[60]", "UTC", NEVER},
        {"{\"last_updated\": 6", "UTC", NEVER},
        {std::nullopt, "UTC", NEVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta.value_or("no file") + " " + c.zone);
        // Puts the old zone back at the end of each round. The C library notices a changed TZ only
        // through tzset, hence the call after the change and the last one after the loop.
        zelvo::test::ScopedEnv zone("TZ", c.zone);
        ::tzset();
        std::error_code ec;
        // Removed in each round, so that the case without a meta file does not see the one before.
        fs::remove(meta_file("movies"), ec);
        if (c.meta) write_file(meta_file("movies"), *c.meta);
        EXPECT_EQ(manager().get_formatted_last_updated("movies"), c.shown);
    }
    ::tzset();
}

TEST_F(DataManagerTest, TheMetaFileNamesTheAccountAndNeverItsPassword) {
    struct Case {
        const char* name;
        const char* username;
        const char* username_text;  // as the meta file holds it
    };
    const Case cases[] = {
        {"plain", "user", "user"},
        {"escaped", "m\xC3\xBC\xC5\x9Fteri \"tv\" \\ 1", R"(m\u00fc\u015fteri \"tv\" \\ 1)"},
    };
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager takes the api when it is built, so a new account needs a new manager.
        api = std::make_shared<XtreamAPI>(server.base_url(), c.username, "s3cret pass");
        make();
        heard = {};
        manager().update_data("live");
        ASSERT_TRUE(wait_finished());
        ASSERT_TRUE(heard.finished[0].second);

        const std::optional<json::value> stored = manager().get_last_updated("live");
        ASSERT_TRUE(stored && stored->is_double());
        // The time stays the first member, as older versions read it.
        const std::string meta = read_file(meta_file("live"));
        // Compares the whole file, with only the time taken from what was stored. An additional
        // member would fail here, whatever its name.
        EXPECT_EQ(meta, R"({"last_updated": )" + zelvo::json_text::format_double(stored->get_double()) +
                            R"(, "server": ")" + server.base_url() + R"(", "username": ")" + c.username_text + R"("})");
        // The password holds a blank, which would be escaped in an address; searching for its
        // first word finds it in either form.
        EXPECT_THAT(meta, Not(HasSubstr("s3cret")));
        // What was written reads back as this account's.
        const CataloguePayload loaded = manager().load_data("live");
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, *heard.ready[0].second);
        EXPECT_NE(manager().get_formatted_last_updated("live"), NEVER);
    }
}

TEST_F(DataManagerTest, AnAddressWithUserInformationKeepsItsPasswordOutOfEveryMetaFile) {
    const std::string own = server.base_url();
    // Puts the user information between the scheme and the host: the text after the two slashes is
    // the host with its port.
    const std::string with_user_info = "http://joe:pw-in-address@" + own.substr(own.find("//") + 2);
    api = std::make_shared<XtreamAPI>(with_user_info, "user", "pass");
    for (const auto& [type, actions] : ACTIONS) serve(type, Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));

    // A cache that recorded the server with its user information is still this account's.
    const std::string catalogue = R"({"categories": [], "streams": [{"name": "cached", "stream_id": 7}]})";
    write_file(data_file("live"), catalogue);
    // The account is compared without the user information, so a meta file that still contains it
    // is not mistaken for that of somebody else.
    write_file(meta_file("live"),
               R"({"last_updated": 1700000000.25, "server": ")" + with_user_info + R"(", "username": "user"})");
    const CataloguePayload cached = manager().load_data("live");
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, zelvo::json_parse::parse(catalogue));
    EXPECT_EQ(manager().get_last_updated("live"), json::value(1700000000.25));

    for (const auto& [type, actions] : ACTIONS) manager().update_data(QString::fromStdString(type));
    ASSERT_TRUE(wait_finished(ACTIONS.size()));
    for (const auto& [type, success] : heard.finished) EXPECT_TRUE(success) << type.toStdString();
    std::size_t meta_files = 0;
    for (const auto& entry : fs::directory_iterator(cache_folder())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("_meta.json")) continue;
        SCOPED_TRACE(name);
        ++meta_files;
        const std::string meta = read_file(entry.path());
        EXPECT_THAT(meta, Not(HasSubstr("pw-in-address")));
        // The server is written in its bare form, without user information, so an update also
        // replaces the address that the older file of "live" contained.
        EXPECT_THAT(meta, HasSubstr(R"(, "server": ")" + own + R"(", "username": "user"})"));
    }
    // Without this count the loop would pass on a folder that held no meta file at all.
    EXPECT_EQ(meta_files, ACTIONS.size());
    // What was written reads back as this account's.
    for (const auto& [type, actions] : ACTIONS) EXPECT_TRUE(manager().load_data(QString::fromStdString(type))) << type;
}

TEST_F(DataManagerTest, ACacheOfAnotherAccountOrOfNoneLoadsAsNoCache) {
    // Stands for a case in which a folder takes the place of the meta file: the name exists, yet
    // reading it as a file fails.
    const std::string FOLDER = "(a folder)";
    struct Case {
        const char* name;
        std::optional<std::string> meta;  // none: no meta file
        bool ours;
    };
    const std::string own = api->url();
    const auto meta_of = [](const std::string& account_members) {
        return R"({"last_updated": 1700000000.25, )" + account_members + "}";
    };
    // The account is compared letter by letter: "User" is not "user", and a trailing slash makes
    // another server. When the meta file is missing, broken or incomplete, the owner is unknown
    // and the cache counts as foreign, because showing a stranger's catalogue would be worse than
    // downloading again.
    const Case cases[] = {
        {"this account", meta_of(R"("server": ")" + own + R"(", "username": "user")"), true},
        {"another user name", meta_of(R"("server": ")" + own + R"(", "username": "other")"), false},
        {"the user name in other case", meta_of(R"("server": ")" + own + R"(", "username": "User")"), false},
        {"another server", meta_of(R"("server": "http://127.0.0.2:)" + std::to_string(server.port()) +
                                   R"(", "username": "user")"),
         false},
        {"the server with a trailing slash", meta_of(R"("server": ")" + own + R"(/", "username": "user")"), false},
        {"an older cache, without an account", R"({"last_updated": 1700000000.25})", false},
        {"a server without a user name", meta_of(R"("server": ")" + own + R"(")"), false},
        {"a user name that is no text", meta_of(R"("server": ")" + own + R"(", "username": null)"), false},
        {"a meta file that holds no JSON", meta_of(R"("server": ")" + own + R"(", "username": "us)"), false},
        {"a meta file that cannot be read", FOLDER, false},
        {"no meta file", std::nullopt, false},
    };
    const std::string catalogue = R"({"categories": [], "streams": [{"name": "cached", "stream_id": 7}]})";
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removes the whole folder, since the case with a folder in place of the file leaves
        // something a plain remove of one file would not cover.
        fs::remove_all(cache_folder(), ec);
        write_file(data_file("live"), catalogue);
        if (c.meta == FOLDER) {
            fs::create_directories(meta_file("live"));
        } else if (c.meta) {
            write_file(meta_file("live"), *c.meta);
        }
        heard = {};
        testing::internal::CaptureStdout();
        manager().load_data_async("live");
        const bool answered = wait_loaded();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(answered);
        // A foreign cache is normal after a change of account and is not reported, unlike a data
        // file that cannot be parsed.
        EXPECT_EQ(printed, "");
        ASSERT_EQ(heard.loaded.size(), 1u);

        const CataloguePayload loaded = heard.loaded[0].second;
        // The same question asked three ways. The load on a worker, the load on this thread and
        // the stored time have to agree on whose cache it is, or a list could be shown with a time
        // that is not its own.
        const CataloguePayload read_here = manager().load_data("live");
        const std::optional<json::value> stored = manager().get_last_updated("live");
        if (c.ours) {
            ASSERT_TRUE(loaded && read_here);
            EXPECT_EQ(*loaded, zelvo::json_parse::parse(catalogue));
            EXPECT_EQ(*read_here, *loaded);
            EXPECT_EQ(stored, json::value(1700000000.25));
            EXPECT_NE(manager().get_formatted_last_updated("live"), NEVER);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(read_here);
            EXPECT_FALSE(stored);
            EXPECT_EQ(manager().get_formatted_last_updated("live"), NEVER);
        }
        // Not ours is no fault of the file: it stays as it was.
        EXPECT_EQ(read_file(data_file("live")), catalogue);
        EXPECT_FALSE(fs::exists(data_file("live").string() + ".corrupt"));
    }
}

TEST_F(DataManagerTest, AnUpdateOfAnotherAccountReplacesTheCacheWhichThenLoadsForThatAccountAlone) {
    const char* const second_streams = R"([{"name": "Second One", "stream_id": 901}, {"name": "Second Two", "stream_id": 902}])";
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    manager().update_data("live");
    ASSERT_TRUE(wait_finished());
    ASSERT_TRUE(heard.finished[0].second);
    // Kept for the comparison below; the pointer holds the first catalogue although its files are
    // replaced later in the test.
    const CataloguePayload first_catalogue = heard.ready[0].second;

    // The same user name at another provider.
    FakeHttpServer second_server;
    second_server.on_action("get_live_categories", Reply::json(R"([{"category_id": "5", "category_name": "Other"}])"));
    second_server.on_action("get_live_streams", Reply::json(second_streams));
    // Uses the same default folder as the fixture's manager, so the two accounts compete for the
    // same live files. Its preload callback does nothing.
    DataManager second(std::make_shared<XtreamAPI>(second_server.base_url(), "user", "pass"), std::nullopt,
                       [](const QString&) {});
    std::vector<CataloguePayload> second_loaded;
    QObject::connect(&second, &DataManager::data_loaded, &second,
                     [&](const QString&, const CataloguePayload& data) { second_loaded.push_back(data); });
    std::vector<bool> second_finished;
    QObject::connect(&second, &DataManager::update_finished, &second,
                     [&](const QString&, bool success) { second_finished.push_back(success); });

    // The first account's cache is its own and nobody else's.
    const CataloguePayload own = manager().load_data("live");
    // Checked before the second account reads, to show that the refusal further down is due to the
    // account and not to a broken cache.
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, *first_catalogue);
    second.load_data_async("live");
    ASSERT_TRUE(wait_until([&] { return second_loaded.size() == 1; }));
    // The second account gets no catalogue although a valid file lies there, and its reading does
    // not remove that file either.
    EXPECT_FALSE(second_loaded[0]);
    EXPECT_FALSE(second.load_data("live"));
    EXPECT_EQ(second.get_formatted_last_updated("live"), NEVER);

    second.update_data("live");
    ASSERT_TRUE(wait_until([&] { return second_finished.size() == 1; }));
    ASSERT_TRUE(second_finished[0]);
    // Only one cache per type exists. The update overwrites it and from then on the meta file
    // names the new owner.
    EXPECT_THAT(read_file(meta_file("live")), HasSubstr(R"("server": ")" + second_server.base_url() + R"(")"));

    second.load_data_async("live");
    ASSERT_TRUE(wait_until([&] { return second_loaded.size() == 2; }));
    ASSERT_TRUE(second_loaded[1]);
    EXPECT_EQ(second_loaded[1]->at("streams"), zelvo::json_parse::parse(second_streams));
    EXPECT_NE(second.get_formatted_last_updated("live"), NEVER);
    // And now the first account has none.
    manager().load_data_async("live");
    // One answer is enough to wait for: the earlier load_data sent no signal, so heard.loaded was
    // still empty.
    ASSERT_TRUE(wait_loaded());
    EXPECT_FALSE(heard.loaded[0].second);
    EXPECT_FALSE(manager().load_data("live"));
    EXPECT_EQ(manager().get_formatted_last_updated("live"), NEVER);
}

TEST_F(DataManagerTest, AMetaFileThatHoldsNoJsonIsSetAsideBeforeAnUpdateReplacesIt) {
    write_file(data_file("live"), R"({"categories": [], "streams": [{"name": "old"}]})");
    write_file(meta_file("live"), "{\"last_upd");
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    manager().update_data("live");
    ASSERT_TRUE(wait_finished());
    ASSERT_TRUE(heard.finished[0].second);
    // The broken bytes are kept under the added ending before the new meta file takes the name, so
    // the update neither fails on them nor loses them.
    EXPECT_EQ(read_file(meta_file("live").string() + ".corrupt"), "{\"last_upd");
    EXPECT_TRUE(manager().load_data("live"));
    EXPECT_NE(manager().get_formatted_last_updated("live"), NEVER);
}

// A catalogue with one stream whose name tells whose it is, so a single comparison shows which
// account's data was read.
CataloguePayload payload_named(const char* name) {
    return std::make_shared<const json::value>(
        json::object{{"categories", json::array()}, {"streams", json::array{json::object{{"name", name}}}}});
}

// The live cache of two accounts of one server (the data file, the meta file, the server), written in
// turns: the first account's, then the second's.
const zelvo::test::WriterProgram two_accounts_writer("two accounts", [](const std::vector<std::string>& arguments) {
    // The arguments come by position: data file, meta file, server. The call in the test below has
    // to pass them in this order.
    const QString data_path = QString::fromStdString(arguments.at(0));
    const QString meta_path = QString::fromStdString(arguments.at(1));
    const std::string server = arguments.at(2);
    // Both writers share the paths and the server; only the user name and the name in the payload
    // differ, and the two always go together.
    auto first = std::make_shared<WriteOnThisThread>("live", data_path, meta_path,
                                                     zelvo::catalogue_files::CacheAccount{server, "user"},
                                                     payload_named("first"));
    auto second = std::make_shared<WriteOnThisThread>("live", data_path, meta_path,
                                                      zelvo::catalogue_files::CacheAccount{server, "second"},
                                                      payload_named("second"));
    // Odd turns write the first account's cache and even ones the second's. The returned function
    // holds both writers, which therefore live as long as the loop that calls it.
    return [first, second](int i) { (i % 2 ? *first : *second).run(); };
});

TEST_F(DataManagerTest, AWriteKilledAtAnyMomentNeverGivesOneAccountTheOthersCatalogue) {
    make();
    // Same server, other user name: the two accounts differ in that one member of the meta file
    // alone.
    DataManager second(std::make_shared<XtreamAPI>(server.base_url(), "second", "pass"), std::nullopt,
                       [](const QString&) {});
    const QString data_path = manager().get_cache_path("live");
    const QString meta_path = manager().get_meta_path("live");
    // One undisturbed write first, in this process. It proves that a finished write can be loaded,
    // so that the rounds below start from a full cache.
    WriteOnThisThread first_write("live", data_path, meta_path, {api->url(), "user"}, payload_named("first"));
    first_write.run();
    ASSERT_TRUE(manager().load_data("live"));

    const std::pair<DataManager*, const char*> readers[] = {{&manager(), "first"}, {&second, "second"}};
    // The fixed seed gives the same sequence of random numbers in each run.
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The writes take turns, so that the kill falls into either account's write.
        EXPECT_TRUE(zelvo::test::kill_writer_mid_loop(
            "two accounts", {data_path.toStdString(), meta_path.toStdString(), api->url()}, 3 + round % 2, random));
        // Most kills land between the two files and leave no cache of anybody's; none leaves one of
        // the wrong account's.
        for (const auto& [reader, own] : readers) {
            const CataloguePayload data = reader->load_data("live");
            // Finding nothing is allowed after a kill, since the catalogue can be downloaded
            // again. What counts is that a catalogue, once given, carries the reader's own name.
            if (data) {
                EXPECT_EQ(data->at("streams").at(0).at("name"), own) << "read for " << own;
            }
        }
    }
}

TEST_F(DataManagerTest, ACatalogueThatCannotBeSavedIsShownAndTheNextUpdateSavesIt) {
    struct Case {
        const char* name;
        const char* blocked;  // made a folder, so that it cannot be written as a file
        // The data file is written before the meta file. A blocked meta file thus leaves a new
        // data file behind, which nobody loads, because no meta file says whose it is.
        bool data_written;
    };
    const Case cases[] = {
        {"data file", "live_data.json", false},
        {"meta file", "live_meta.json", true},
    };
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    // Opens the log, in which the complaint must appear as well as on standard output.
    zelvo::setup_logging();
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(cache_folder(), ec);
        // A folder of that name cannot be replaced by a file, which makes just this one write fail
        // while the other can go ahead.
        fs::create_directories(cache_folder() / c.blocked);
        heard = {};
        testing::internal::CaptureStdout();
        manager().update_data("live");
        const bool ended = wait_finished();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended);
        // Shown from what arrived, preloaded as well, yet the update failed: nothing new was kept.
        EXPECT_THAT(heard.events, ElementsAre("update_started live", "data_ready live",
                                              "preload http://logos.test/11.png", "preload http://logos.test/13.png",
                                              "update_finished live false"));
        ASSERT_EQ(heard.ready.size(), 1u);
        EXPECT_EQ(heard.ready[0].second->at("streams").as_array().size(), 3u);
        EXPECT_THAT(printed, StartsWith("Error saving cache for live: "));
        // The first printed line without its line break, which the log has to contain word for
        // word.
        const std::string line = printed.substr(0, printed.find('\n'));
        EXPECT_THAT(read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"), HasSubstr(line));
        EXPECT_EQ(fs::is_regular_file(data_file("live")), c.data_written);
        EXPECT_FALSE(fs::is_regular_file(meta_file("live")));
        // Tells that the catalogue on show exists only in memory; the mark stays until a later
        // update has been saved.
        EXPECT_TRUE(manager().is_unsaved("live"));

        // Once the file can be written, the next update keeps the catalogue.
        fs::remove_all(cache_folder() / c.blocked);
        heard = {};
        manager().update_data("live");
        ASSERT_TRUE(wait_finished());
        // Success here shows that a failed write leaves nothing behind that would block the next
        // update of the type.
        EXPECT_EQ(heard.finished, (std::vector<std::pair<QString, bool>>{{"live", true}}));
        EXPECT_FALSE(manager().is_unsaved("live"));
        EXPECT_TRUE(manager().load_data("live"));
    }
}

TEST_F(DataManagerTest, TheCacheIsWrittenOffTheGuiThreadAndTheStepsFollowTheWrite) {
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));
    const std::string old_data = R"({"categories": [{"category_id": "9"}], "streams": [{"name": "old"}]})";
    const std::string old_meta = R"({"last_updated": 1700000000.25})";
    write_file(data_file("live"), old_data);
    write_file(meta_file("live"), old_meta);
    // The test body runs on the GUI thread, so its id is what the hook has to compare with.
    const std::thread::id gui_thread = std::this_thread::get_id();
    std::atomic<bool> written_on_gui_thread{false};
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // The hook is called before a piece of the file is written. It stops the first write right
    // there, before the old files have been touched, and lets later ones pass because release
    // stays true.
    make(std::nullopt, [&](const QString&) {
        // Held on the GUI thread, the write would hold the test as well.
        if (std::this_thread::get_id() == gui_thread) {
            written_on_gui_thread = true;
            return;
        }
        // Set before the wait starts, so that the test goes on only once the worker really stands
        // still.
        holding = true;
        hold(release);
    });
    std::string data_at_ready;
    std::string meta_at_ready;
    QObject::connect(&manager(), &DataManager::data_ready, &manager(), [&] {
        data_at_ready = read_file(data_file("live"));
        meta_at_ready = read_file(meta_file("live"));
    });

    manager().update_data("live");
    // Either flag ends the wait, so a write on the wrong thread fails at once in the next line
    // instead of after the time limit.
    ASSERT_TRUE(wait_until([&] { return holding || written_on_gui_thread; }));
    ASSERT_FALSE(written_on_gui_thread);
    // The GUI thread handles its events meanwhile; nothing is announced and the old files stay.
    bool handled = false;
    // Runs only when the event loop of this thread turns, and so shows that the held write does
    // not block it.
    QTimer::singleShot(0, &manager(), [&] { handled = true; });
    EXPECT_TRUE(wait_until([&] { return handled; }));
    EXPECT_THAT(heard.events, ElementsAre("update_started live"));
    // The old files are complete during the write, so a reader at this moment still finds the
    // former cache and no half of the new one.
    EXPECT_EQ(read_file(data_file("live")), old_data);
    EXPECT_EQ(read_file(meta_file("live")), old_meta);
    // The write is still part of the update: a second one is left to it.
    manager().update_data("live");
    spin_for(50ms);
    EXPECT_THAT(heard.events, ElementsAre("update_started live"));
    EXPECT_EQ(server.action_requests("get_live_categories").size(), 1u);

    release = true;
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(heard.events, ElementsAre("update_started live", "data_ready live", "preload http://logos.test/11.png",
                                          "preload http://logos.test/13.png", "update_finished live true"));
    ASSERT_EQ(heard.ready.size(), 1u);
    // By the time data_ready is sent both files are the new ones, although the write ran on
    // another thread.
    EXPECT_EQ(data_at_ready, zelvo::json_text::dump(*heard.ready[0].second));
    EXPECT_NE(meta_at_ready, old_meta);
    EXPECT_THAT(meta_at_ready, StartsWith(R"({"last_updated": )"));
    EXPECT_EQ(server.action_requests("get_live_categories").size(), 1u);

    // An update asked for by a listener of update_finished runs.
    QObject::connect(&manager(), &DataManager::update_finished, &manager(), [&](const QString&, bool) {
        // This listener was connected after the fixture's, so the finish being announced is
        // already in the list. It fires for the second one only; without the condition each update
        // would start the next. That it runs at all shows that the type is no longer marked as
        // busy when update_finished is sent.
        if (heard.finished.size() == 2) manager().update_data("live");
    });
    manager().update_data("live");
    ASSERT_TRUE(wait_finished(3));
    // One request for the held update, one for the update above and one for that started by the
    // listener.
    EXPECT_EQ(server.action_requests("get_live_categories").size(), 3u);
    EXPECT_THAT(heard.finished, testing::Each(testing::Pair(QStringLiteral("live"), true)));
}

TEST_F(DataManagerTest, DestroyingTheManagerMidWriteLeavesTheOldFiles) {
    // Twenty thousand films make a text of several megabytes, too much to be written in one piece.
    const std::string films = zelvo::test::catalogue::vod_streams(20000);
    serve("movies", Reply::json(zelvo::test::catalogue::vod_categories(20)), Reply::json(films));
    const std::string old_data = R"({"categories": [], "streams": [{"name": "old"}]})";
    const std::string old_meta = R"({"last_updated": 1700000000.25})";
    write_file(data_file("movies"), old_data);
    write_file(meta_file("movies"), old_meta);
    // Held once part of the data file is out: the text takes several pieces.
    ASSERT_GT(films.size(), std::size_t{3} << 20);
    // Declared before the manager is made and used by its hook on the writing thread, so the
    // manager has to be reset while they still exist.
    std::atomic<int> pieces{0};
    const std::atomic<bool> never{false};
    make(std::nullopt, [&](const QString&) {
        // Holds before the second piece, when the first is already out. As never stays false, only
        // the request to stop the thread can end the wait.
        if (++pieces == 2) hold(never);
    });
    manager().update_data("movies");
    ASSERT_TRUE(wait_until([&] { return pieces >= 2; }));

    // Asks the writing thread to stop and returns after it has ended; nothing writes to the folder
    // from here on.
    manager_.reset();
    // Still two: the writer noticed the stop before it began a third piece.
    EXPECT_EQ(pieces.load(), 2);
    EXPECT_EQ(read_file(data_file("movies")), old_data);
    EXPECT_EQ(read_file(meta_file("movies")), old_meta);
    // No half-written file is left behind.
    EXPECT_THAT(cache_files(), ElementsAre("movies_data.json", "movies_meta.json"));
    spin_for(100ms);  // nothing of the stopped write arrives later
    // The stopped update sends no update_finished either, since the manager that would announce it
    // is gone.
    EXPECT_THAT(heard.events, ElementsAre("update_started movies"));
}

TEST_F(DataManagerTest, ACatalogueLiesInOneArenaBlockWhetherDownloadedOrLoaded) {
    // Far larger than any first block an arena would be given without knowing the text.
    const std::string films = zelvo::test::catalogue::vod_streams(20000);
    serve("movies", Reply::json(zelvo::test::catalogue::vod_categories(50)), Reply::json(films));
    manager().update_data("movies");
    ASSERT_TRUE(wait_finished());
    ASSERT_EQ(heard.ready.size(), 1u);
    manager().load_data_async("movies");
    ASSERT_TRUE(wait_loaded());
    const CataloguePayload& downloaded = heard.ready[0].second;
    const CataloguePayload& loaded = heard.loaded[0].second;
    ASSERT_TRUE(downloaded && loaded);
    for (const auto& [name, payload] : {std::pair{"downloaded", downloaded}, std::pair{"loaded", loaded}}) {
        SCOPED_TRACE(name);
        // Asks the arena that the payload was built in how many blocks it took and how many bytes
        // they hold.
        const zelvo::catalogue_payload::ArenaUse use = zelvo::catalogue_payload::arena_use(*payload);
        // One block means that the size was worked out from the text beforehand, on both ways into
        // memory. An arena that had to grow would show several blocks.
        EXPECT_EQ(use.blocks, 1u);
        // The block is at least as large as the text of the films, which rules out that the
        // measured arena is not the one holding the catalogue.
        EXPECT_GE(use.bytes, films.size());
    }
    // Last: comparing objects copies members into the arenas.
    EXPECT_EQ(*downloaded, *loaded);
}

TEST_F(DataManagerTest, ACacheFolderThatCannotBeMadeFailsEveryUpdateButShowsWhatCame) {
    // A plain file where a folder is expected: nothing can be created below it, so making the
    // cache folder fails.
    const fs::path not_a_folder = test_dirs().root / "appdata-file";
    write_file(not_a_folder, "");
    // Has to be set before make(), because the constructor looks up the folder and creates it.
    zelvo::test::ScopedEnv appdata("APPDATA", not_a_folder.c_str());
    serve("live", Reply::json(LIVE_CATEGORIES), Reply::json(LIVE_STREAMS));

    // Starts before the manager is built, since the first of the expected messages comes from its
    // constructor.
    testing::internal::CaptureStdout();
    make();
    manager().update_data("live");
    manager().load_data_async("live");
    const bool ended = wait_finished() && wait_loaded();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    EXPECT_THAT(printed, StartsWith("Error creating cache directory: "));
    EXPECT_THAT(printed, HasSubstr("\nError saving cache for live: "));
    // The update and the load run side by side and may end in either order, so only the presence
    // of their events is checked.
    EXPECT_THAT(heard.events, testing::Contains("update_finished live false"));
    EXPECT_THAT(heard.events, testing::Contains("data_loaded live none"));
    // What arrived is shown all the same.
    EXPECT_EQ(heard.ready.size(), 1u);
    // With no folder to write to the catalogue lives in memory alone, and it is marked
    // accordingly.
    EXPECT_TRUE(manager().is_unsaved("live"));
}

TEST_F(DataManagerTest, ClearingTheCacheDeletesOnlyTheJsonFiles) {
    make();
    for (const char* name : {"live_data.json", "live_meta.json", "series_data.json", "notes.txt", "images/a.jpg"})
        write_file(cache_folder() / name, "x");
    // Takes only the .json files directly in the folder: the posters in images and files of other
    // kinds stay.
    manager().clear_cache();
    std::vector<std::string> left;
    // Lists subfolders too, so the folder images appears as an entry of its own beside the picture
    // in it.
    for (const auto& entry : fs::recursive_directory_iterator(cache_folder()))
        left.push_back(fs::relative(entry.path(), cache_folder()).string());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ElementsAre("images", "images/a.jpg", "notes.txt"));
}

TEST_F(DataManagerTest, DestroyingTheManagerStopsItsWorkersAndWaits) {
    // Far longer than the test may take, so that no request ends by its own timeout and hides a
    // stop that does not work.
    api->set_timeouts({10min, 10min});
    // The categories are asked for first and their answer stalls, so each update hangs in its
    // first request and does not get to the streams.
    for (const char* type : {"live", "movies", "series"}) serve(type, Reply::stalled(), Reply::json(LIVE_STREAMS));
    for (const char* type : {"live", "movies", "series"}) manager().update_data(type);
    // One hanging request per type: the manager is destroyed only when all three downloads are
    // truly under way.
    ASSERT_TRUE(wait_until([&] { return server.requests().size() == 3; }));

    // Should the stop not reach the downloads, the server lets them go after a while.
    std::atomic<bool> destroyed{false};
    std::atomic<bool> rescued{false};
    std::thread watchdog([&] {
        // Waits for up to 3000 times 10 ms, about 30 seconds, in short steps, so that it ends soon
        // after the manager is gone.
        for (int i = 0; i < 3000 && !destroyed; ++i) std::this_thread::sleep_for(10ms);
        if (!destroyed) {
            rescued = true;
            // Ends the hanging requests from the other side, so a stop that fails shows up as a
            // failed test and not as one that never returns.
            server.stop();
        }
    });
    testing::internal::CaptureStdout();
    manager_.reset();
    destroyed = true;
    // Joined before rescued is read, so that the watchdog can no longer change it or touch the
    // server.
    watchdog.join();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(rescued) << "destroying the manager waited for the downloads to end by themselves";
    spin_for(100ms);  // nothing of the stopped workers arrives later
    // Three starts and no finish: a worker that was stopped reports nothing, neither success nor
    // failure.
    EXPECT_THAT(heard.events, ElementsAre("update_started live", "update_started movies", "update_started series"));
    EXPECT_FALSE(fs::exists(data_file("movies")));
    // No update went on to its second request after the stop.
    EXPECT_EQ(server.action_requests("get_vod_streams").size(), 0u);
}
