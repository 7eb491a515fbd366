#pragma once

#include "demo_catalogue.h"
#include "demo_pictures.h"
#include "demo_update.h"
#include "support/fake_http_server.h"

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zelvo::demo {

struct DemoOptions {
    int port = 0;           // 0: a free port
    std::string clip_path;  // the media file served for every stream address
    std::string update_program;   // the executable the demo update package carries
    std::string update_key_file;  // where the update key's public half is written ("" for nowhere)
};

// A provider and the maker's service in one server on 127.0.0.1: the Xtream player interface of
// the two demo accounts, each over a generated catalogue of its own, their pictures, a playable clip
// for every stream address, and the service paths (playlist with the first demo account, once per
// device key, agreement, announcements, version). Serves from construction until destruction, on
// threads of its own.
class DemoProvider {
public:
    explicit DemoProvider(const DemoOptions& options);

    int port() const { return server_.port(); }
    std::string base_url() const { return server_.base_url(); }
    // False when the clip could not be read; stream addresses then answer 404.
    bool has_clip() const { return clip_ != nullptr; }
    // False when the update program could not be read; the version path then names the running one.
    bool offers_update() const { return update_.offered(); }

    void set_request_observer(test::RequestObserver observer) { server_.set_request_observer(std::move(observer)); }

private:
    void script_player_api();
    void script_streams();
    void script_service();
    // The catalogue of the account the request signs in with; null for credentials of no account.
    const DemoCatalogue* catalogue_for(const std::string& username, const std::string& password) const;

    test::FakeHttpServer server_;
    std::array<DemoCatalogue, 2> catalogues_;
    DemoPictures pictures_;
    std::shared_ptr<const std::string> clip_;
    std::mutex devices_mutex_;
    std::set<std::string> served_devices_;  // device keys that have had the playlist
    DemoUpdate update_;
};

}  // namespace zelvo::demo
