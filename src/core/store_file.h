#pragma once

// What the favourites and watch-history stores share: one in-memory store per file for the whole
// process, reading the file, writing it atomically and setting a bad file aside before it is replaced.

#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::store_file {

// The absolute path, with links resolved as far as the path exists: two names of one file give one key.
std::string store_key(const std::string& path);

struct ReadResult {
    bool exists = false;
    std::optional<boost::json::value> value;  // empty when the file is missing or could not be read
    std::string error;                        // why it could not be read
};
// Reads and parses the whole file as UTF-8 JSON.
ReadResult read_json(const std::string& path);

// Writes through a temporary file and a rename, so a crash mid-write leaves the old file whole. The
// new file takes the old one's place only once every byte is on disk: a write that fails anywhere, the
// last one included (a full disk, a quota), leaves the old file as it was. Gives the system's reason on
// failure.
std::optional<std::string> write_atomically(const std::string& path, std::string_view bytes);
// The same for bytes made a piece at a time: produce hands each piece to the sink it gets. before_commit,
// when given, runs once every piece is written, just before the new file takes the old one's place. An
// exception from either abandons the write (the old file stays) and reaches the caller.
using Sink = std::function<void(std::string_view piece)>;
std::optional<std::string> write_atomically(const std::string& path, const std::function<void(const Sink&)>& produce,
                                            const std::function<void()>& before_commit = {});

// Renames the file to "<path>.corrupt", replacing an earlier copy, and removes the numbered copies
// "<path>.corrupt.1", ... of older versions. Gives the error's message on failure; a missing file is
// no error.
std::optional<std::string> set_aside(const std::string& path);

// The one live store of a file: every holder of a key gets the same object while any holder lives;
// make() builds it (reading the file) when there is none.
template <typename Store, typename Make>
std::shared_ptr<Store> shared_store(const std::string& key, Make make) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Store>, std::less<>> stores;
    std::lock_guard lock(mutex);
    std::weak_ptr<Store>& slot = stores[key];
    if (auto existing = slot.lock()) return existing;
    std::shared_ptr<Store> fresh = make();
    slot = fresh;
    return fresh;
}

}  // namespace zelvo::store_file
