#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <memory>

namespace zelvo {

class Database;

struct ProvisioningOptions {
    std::chrono::milliseconds initial_delay{1000};
    // Bounds the connection and each wait for the answer.
    std::chrono::milliseconds timeout{5000};
};

// Imports the playlists that the maker's service holds for this machine as accounts, once per
// process, and leaves the restart flag when at least one was stored. Imported accounts are never
// made active and never checked for duplicates. Nothing here is shown to the user: every failure
// ends in one log line of the application logger.
class PlaylistProvisioning {
public:
    explicit PlaylistProvisioning(std::shared_ptr<Database> db, ProvisioningOptions options = {});

    // Starts run() on a background thread of its own and returns at once; the thread shares the
    // database and ends by itself (the process never waits for it). Only the first call of the
    // process starts a thread: later ones (a restarted window) give false and do nothing.
    static bool start(std::shared_ptr<Database> db, ProvisioningOptions options = {});

    // The whole import on the calling thread: request, items, flag. Never throws. Gives the number
    // of accounts stored.
    int run();

private:
    int import_items(const boost::json::array& items);
    bool import_item(const boost::json::value& element);

    std::shared_ptr<Database> db_;
    ProvisioningOptions options_;
};

}  // namespace zelvo
