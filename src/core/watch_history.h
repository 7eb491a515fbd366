#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// The text form of a history item id, the form every id has in the file: a text as it is, a number as
// its digits ("123"), null as "None". Ids are always compared in this form, so 123 and "123" are one
// item.
std::string history_item_id(const boost::json::value& id);

// The local wall-clock time as "2025-03-07T21:05:09.482113", or "2025-03-07T21:05:09" on a whole second.
std::string last_watched_text(std::chrono::system_clock::time_point when);

struct RecentWatch {
    std::string item_id;
    boost::json::object entry;
};

// What was watched and where playback stopped, keyed by history item id, in one JSON object
// ("watch_history.json" in the working folder) shared by all accounts. Every holder of the same file
// shares one history for the whole process, so a player window left open across a sign-in and the new
// pages never overwrite each other's changes. Each construction drops entries older than 30 days.
// GUI thread only.
class WatchHistory {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // clock: the time of writes and clean-ups; the system clock unless given.
    explicit WatchHistory(std::string history_file = "watch_history.json", Clock clock = {});

    const std::string& history_file() const { return history_file_; }
    // Item id to entry, in the file's order; valid until the next change.
    const boost::json::object& history() const;

    // With a duration above 0: past 0.95 of it the item counts as finished and its entry goes; below
    // 0.01 nothing is stored and an earlier entry stays. Otherwise (live channels have duration 0) the
    // entry is written, replacing an earlier one in its place.
    void add_watch_entry(std::string_view item_id, std::string_view item_type, std::int64_t position,
                         std::int64_t duration, const boost::json::value& metadata = nullptr);
    // The stored position in ms; 0 when the id or its position is missing.
    std::int64_t get_watch_position(std::string_view item_id) const;
    // The latest entries first (by last_watched; equal times keep their order), at most limit of them.
    std::vector<RecentWatch> get_recent_watches(int limit = 30) const;
    void remove_watch_entry(std::string_view item_id);
    // Moves a stored entry's position and time, without the thresholds of add_watch_entry.
    void update_position(std::string_view item_id, std::int64_t position);
    // Whether the emptied history was saved; a failure's line stays as last_error().
    bool clear_history();
    const std::string& last_error() const { return last_error_; }

private:
    struct Store;

    bool save_history();
    std::string last_error_;
    void cleanup_old_entries();
    std::string now_text() const;

    std::string history_file_;
    Clock clock_;
    std::shared_ptr<Store> store_;
};

}  // namespace zelvo
