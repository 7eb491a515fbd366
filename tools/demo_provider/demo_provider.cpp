/*
 * Wires the answers of one HTTP server in the constructor: player calls, stream and picture paths,
 * service paths and, last, the update paths. Player and stream requests pass through
 * catalogue_for, which picks a catalogue by the user name and password of the request; pictures
 * are looked up in both catalogues without credentials. The handlers capture the provider and run
 * on the server's threads. What they share is either left unchanged after construction or guarded
 * by a mutex or an atomic flag.
 */
#include "demo_provider.h"

#include <boost/json/serialize.hpp>

#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace zelvo::demo {
namespace json = boost::json;
using test::Reply;
using test::Request;

namespace {

// What a provider answers every call of an account it does not know.
Reply refused() { return Reply::json(R"({"user_info":{"auth":0}})"); }

// Uses localtime_r because handlers run on several threads and localtime would share one static
// buffer among them. With a four-digit year the text is 19 characters, so 32 bytes leave room for
// the closing zero.
std::string local_time(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// Null stands for an unreadable file and for an empty one, so callers need a single test. The
// whole clip stays in memory, and the same pointer goes into each stream reply.
std::shared_ptr<const std::string> read_clip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes->empty() ? nullptr : bytes;
}

}  // namespace

// Members are built in the order the class declares them. The server comes first because the
// catalogues take its base address, whose port is known only once the server exists when port 0
// was asked for. The handlers are registered in the body, after the members they use are built. An
// exception from the update, such as an unwritable key file, leaves this constructor.
DemoProvider::DemoProvider(const DemoOptions& options)
    : server_(options.port),
      catalogues_{DemoCatalogue(server_.base_url(), DEMO_ACCOUNT), DemoCatalogue(server_.base_url(), SECOND_DEMO_ACCOUNT)},
      clip_(read_clip(options.clip_path)),
      update_(options.update_program, options.update_key_file) {
    script_player_api();
    script_streams();
    script_service();
    update_.script(server_);
}

// The result points into the provider's own array, so it is valid as long as the provider and must
// not be freed. Callers choose the refusal for null: player calls answer with auth 0, streams with
// 403.
const DemoCatalogue* DemoProvider::catalogue_for(const std::string& username, const std::string& password) const {
    for (const DemoCatalogue& catalogue : catalogues_) {
        if (catalogue.signs_in(username, password)) return &catalogue;
    }
    return nullptr;
}

void DemoProvider::script_player_api() {
    // Each answer comes from the catalogue of the account that asks.
    const auto answer = [this](auto produce) {
        // Copies produce, since the outer lambda has long returned when a request arrives and a
        // reference to its parameter would dangle. Credentials are checked before produce runs, so
        // an unknown account gets the same refusal whatever action it names.
        return [this, produce](const Request& r) {
            const DemoCatalogue* catalogue = catalogue_for(r.query_value("username"), r.query_value("password"));
            return catalogue ? Reply::json(produce(*catalogue, r)) : refused();
        };
    };
    // An empty action is the sign-in. The time is read at each request, so the answer carries the
    // current clock and not that of the start.
    server_.on_action("", answer([](const DemoCatalogue& c, const Request&) { return c.sign_in(std::time(nullptr)); }));
    server_.on_action("get_live_categories",
                      answer([](const DemoCatalogue& c, const Request&) { return c.live_categories(); }));
    server_.on_action("get_vod_categories",
                      answer([](const DemoCatalogue& c, const Request&) { return c.vod_categories(); }));
    server_.on_action("get_series_categories",
                      answer([](const DemoCatalogue& c, const Request&) { return c.series_categories(); }));
    server_.on_action("get_live_streams", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.live_streams(r.query_value("category_id"));
                      }));
    server_.on_action("get_vod_streams", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.vod_streams(r.query_value("category_id"));
                      }));
    server_.on_action("get_series", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.series(r.query_value("category_id"));
                      }));
    server_.on_action("get_vod_info", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.vod_info(r.query_value("vod_id"));
                      }));
    server_.on_action("get_series_info", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.series_info(r.query_value("series_id"));
                      }));
    // The guide is built around the moment of the request, so it moves on while the demo keeps
    // running.
    server_.on_action("get_simple_data_table", answer([](const DemoCatalogue& c, const Request& r) {
                          return c.epg(r.query_value("stream_id"), std::time(nullptr));
                      }));
    // Any other action of a known account: an empty list, as providers answer what they lack.
    server_.on("/player_api.php", answer([](const DemoCatalogue&, const Request&) { return std::string("[]"); }));
}

void DemoProvider::script_streams() {
    // Each pass gives its handler a copy of kind, because the loop variable is gone by the time
    // requests come in.
    for (const std::string kind : {"live", "movie", "series"}) {
        server_.on_prefix("/" + kind + "/", [this, kind](const Request& r) {
            // "/<kind>/<user>/<password>/<id>.<extension>"
            std::vector<std::string> parts;
            // Skips the kind and the slashes around it: for "live" that is 4 + 2 = 6 characters,
            // so "/live/u/p/7.ts" leaves "u/p/7.ts" and three parts. An empty part in the middle
            // still counts, while a single trailing slash adds none.
            std::stringstream path(r.path.substr(kind.size() + 2));
            for (std::string part; std::getline(path, part, '/');) parts.push_back(part);
            if (parts.size() != 3) return Reply::text("Not Found", 404);
            // The account is settled before the id is looked up, so wrong credentials get 403
            // whether or not the stream exists.
            const DemoCatalogue* catalogue = catalogue_for(parts[0], parts[1]);
            if (!catalogue) return Reply::text("Forbidden", 403);
            // Another account's id is no stream of this one.
            if (!clip_ || !catalogue->has_stream(kind, parts[2])) return Reply::text("Not Found", 404);
            // Every stream sends the same bytes under the same content type; the extension in the
            // address does not change either.
            Reply reply = Reply::shared(clip_);
            reply.content_type = "video/x-matroska";
            return reply;
        });
    }
    server_.on_prefix("/images/", [this](const Request& r) {
        // Ids of the two catalogues never meet, so a path names one picture of one of them.
        std::optional<PictureDescription> description;
        // The first catalogue that knows the path wins, and the other is then not asked.
        for (const DemoCatalogue& catalogue : catalogues_) {
            if (!description) description = catalogue.picture(r.path);
        }
        if (!description) return Reply::text("Not Found", 404);
        // The path is the key under which the drawn picture is kept. Paths without a description
        // were turned away above, so they add no entry.
        const DemoPictures::Picture picture = pictures_.get(r.path, *description);
        Reply reply = Reply::shared(picture.bytes);
        reply.content_type = picture.content_type;
        return reply;
    });
}

void DemoProvider::script_service() {
    server_.on("/api/playlist", [this](const Request& r) {
        // The service hands out what waits for one device, so it needs to know which one asks.
        if (r.header("x-device-mac").empty() || r.header("x-device-key").empty())
            return Reply::json(R"({"error":"device headers missing"})", 400);
        // Handed out once per device, as a maker's service does: a second start adds no second card.
        {
            // The insert both tests and marks the key in one step under the lock, so of two
            // simultaneous requests with one key just one gets the playlist. Only the key counts
            // here; the other header merely has to be present. The set lives in memory, so a
            // restarted demo hands the playlist out again.
            std::lock_guard lock(devices_mutex_);
            if (!served_devices_.insert(r.header("x-device-key")).second) return Reply::json("[]");
        }
        // The url is this server's own base address, which brings the player's later calls back to
        // the handlers above.
        json::array playlists{json::object{
            {"id", 1},
            {"name", DEMO_ACCOUNT_NAME},
            {"username", DEMO_USERNAME},
            {"password", DEMO_PASSWORD},
            {"url", server_.base_url()},
            {"type", "xtream"},
        }};
        return Reply::json(json::serialize(playlists));
    });
    // This text never changes, so it is serialized once here instead of at each request.
    server_.on("/api/device/agreement", Reply::json(json::serialize(json::object{
                                            {"text",
                                             "<h3>Zelvo Player demo</h3>"
                                             "<p>This agreement comes from the demo provider that runs on your own "
                                             "machine. It serves a generated catalogue: the channels, films and "
                                             "series, their pictures and the short clip behind every stream are "
                                             "made up for trying the program.</p>"
                                             "<ul><li>No data leaves this machine.</li>"
                                             "<li>Stop the demo by closing the program.</li></ul>"},
                                        })));
    server_.on("/api/device/announcements", [](const Request&) {
        // Read per request, so the notes stay 2, 9 and 30 days old however long the demo runs. A
        // day is counted as 86400 seconds, so the hour shown can shift by one across a clock
        // change.
        const std::time_t now = std::time(nullptr);
        json::array notes{
            json::object{{"title", "Welcome to the demo"},
                         {"created_at", local_time(now - 2 * 86400)},
                         {"content", "Every channel, film and episode of the demo plays the same short clip. "
                                     "Try the search, the favourites and the programme guide."}},
            json::object{{"title", "Yeni özellik: Çoklu dil"},
                         {"created_at", local_time(now - 9 * 86400)},
                         {"content", "Arayüz artık on dilde kullanılabilir. Ayarlar sayfasından seçin."}},
            json::object{{"title", "Planned maintenance"},
                         {"created_at", local_time(now - 30 * 86400)},
                         {"content", "The demo provider never goes down for maintenance: it runs on your machine."}},
        };
        return Reply::json(json::serialize(notes));
    });
}

}  // namespace zelvo::demo
