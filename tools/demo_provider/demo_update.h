#pragma once

#include "support/fake_http_server.h"

#include <atomic>
#include <memory>
#include <string>

namespace zelvo::demo {

// The demo's self-update: the version path names 1.0.5 with a package of the program itself and a
// marker file, signed with a key made at start, until the package has been fetched once; from then
// on it names the running version, so that the restarted program is up to date.
class DemoUpdate {
public:
    static constexpr const char* VERSION = "1.0.5";
    static constexpr const char* PACKAGE_PATH = "/updates/zelvo_player-1.0.5.zip";
    static constexpr const char* MARKER_NAME = "DEMO_UPDATE_1.0.5.txt";

    // `program` is the executable put into the package; without it (unreadable) no update is
    // offered. The public key's hex goes to `key_file` when one is given. Throws when that file
    // cannot be written.
    DemoUpdate(const std::string& program, const std::string& key_file);

    // Scripts the version, package and signature paths.
    void script(test::FakeHttpServer& server);
    bool offered() const { return package_ != nullptr; }

private:
    std::shared_ptr<const std::string> package_;
    std::shared_ptr<const std::string> signature_;
    std::atomic<bool> fetched_{false};
};

}  // namespace zelvo::demo
