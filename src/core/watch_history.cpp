/*
 * Keeps the stopping point of each watched item in one JSON object in memory and writes the whole
 * object back to its file after a change. Instances whose paths give the same store key work on
 * one shared Store, so a change made through one shows in the others at once. Construction fetches
 * or loads that store and then drops old entries. Times are written as local text without a zone:
 * the clean-up turns them back into microseconds to compare them with its cutoff, while the recent
 * list compares the texts themselves.
 */
#include "core/watch_history.h"

#include "core/save_failures.h"
#include "core/store_file.h"
#include "utils/json_text.h"
#include "utils/logger.h"
#include "utils/py_compat.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>

namespace zelvo {

// The state behind all instances with the same key. path is that key rather than the name the
// caller passed, and loading, moving aside and saving all use it.
struct WatchHistory::Store {
    std::string path;
    boost::json::object history;
    // The file on disk held something the history does not (bad JSON, a wrong shape, entries that are
    // no objects): it is moved aside before the first save replaces it.
    bool set_aside_pending = false;
};

namespace {

using Micros = std::chrono::microseconds;
constexpr std::int64_t MICROS_PER_DAY = 86'400'000'000;
// 2'592'000'000'000 microseconds, far beyond 32 bits; MICROS_PER_DAY being 64-bit keeps the
// product from overflowing.
constexpr std::int64_t MAX_AGE = 30 * MICROS_PER_DAY;

std::shared_ptr<spdlog::logger> history_log() {
    static const auto logger = get_logger("core.watch_history");
    return logger;
}

// A wall-clock time without a zone, as microseconds from 1970-01-01T00:00 on that same clock.
struct NaiveTime {
    std::int64_t micros;
};

// Refuses what the calendar or the clock does not have, such as 30 February or hour 24. Negative
// times of day and micro are not checked, so callers must pass micro as 0 to 999'999. Example:
// 1970-01-02T00:00:01 gives 86'400'000'000 + 1'000'000 = 86'401'000'000.
std::optional<NaiveTime> naive_time(int year, unsigned month, unsigned day, int hour, int minute, int second,
                                    std::int64_t micro) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (year < 1 || !date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    return NaiveTime{days * MICROS_PER_DAY + ((hour * 60LL + minute) * 60 + second) * 1'000'000 + micro};
}

struct LocalTime {
    std::tm fields{};
    int micro = 0;
};

// Splits the time into whole seconds for localtime_r and a remainder that always ends up between 0
// and 999'999.
LocalTime local_time(std::chrono::system_clock::time_point when) {
    const std::int64_t micros = std::chrono::duration_cast<Micros>(when.time_since_epoch()).count();
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t micro = micros % 1'000'000;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder. One
    // microsecond before it gives 0 s and -1, corrected here to -1 s and 999'999.
    if (micro < 0) {
        micro += 1'000'000;
        --seconds;
    }
    LocalTime local;
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &local.fields);
    local.micro = static_cast<int>(micro);
    return local;
}

// Puts the current time on the same zoneless scale as parse_naive_iso, so the two can be compared
// directly. A leap second (60) is lowered to 59, which naive_time would otherwise refuse. If the
// date is refused all the same, the result is 1970, and a cutoff taken from it removes nothing
// watched since then.
NaiveTime naive_local(std::chrono::system_clock::time_point when) {
    const LocalTime local = local_time(when);
    const std::tm& f = local.fields;
    return naive_time(f.tm_year + 1900, static_cast<unsigned>(f.tm_mon + 1), static_cast<unsigned>(f.tm_mday),
                      f.tm_hour, f.tm_min, std::min(f.tm_sec, 59), local.micro)
        .value_or(NaiveTime{0});
}

// Takes exactly count ASCII digits, with no sign or blank. pos moves only on success; out may
// already be overwritten on failure, so it must not be used then.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// "YYYY-MM-DD", optionally followed by "T" or a blank and "HH", "HH:MM", "HH:MM:SS" or
// "HH:MM:SS.f" (1 to 6 digits). A time with a zone (an offset or "Z") cannot be compared with the local
// cutoff, so it is no usable time either.
std::optional<NaiveTime> parse_naive_iso(std::string_view text) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each separator is checked against the end of the text before it is read, so a cut-off text
    // such as "2025-03" is refused without reading past it.
    if (!read_digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
        !read_digits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
        !read_digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    std::int64_t micro = 0;
    // A bare date skips this block and stands for midnight.
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != ' ') return std::nullopt;
        ++pos;
        if (!read_digits(text, pos, 2, hour)) return std::nullopt;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!read_digits(text, pos, 2, minute)) return std::nullopt;
            if (pos < text.size() && text[pos] == ':') {
                ++pos;
                if (!read_digits(text, pos, 2, second)) return std::nullopt;
                if (pos < text.size() && text[pos] == '.') {
                    ++pos;
                    std::size_t digits = 0;
                    // Reads up to seven digits, one more than allowed, so that a longer fraction
                    // is noticed and refused below instead of being cut short.
                    while (pos < text.size() && digits < 7 && text[pos] >= '0' && text[pos] <= '9') {
                        micro = micro * 10 + (text[pos] - '0');
                        ++pos;
                        ++digits;
                    }
                    if (digits == 0 || digits > 6) return std::nullopt;
                    // Scales the fraction to microseconds: ".5" is read as 5 with one digit and
                    // becomes 500'000.
                    for (; digits < 6; ++digits) micro *= 10;
                }
            }
        }
        // Whatever is left over makes the time unusable; this is where "Z" or "+02:00" is turned
        // down.
        if (pos != text.size()) return std::nullopt;
    }
    return naive_time(year, static_cast<unsigned>(month), static_cast<unsigned>(day), hour, minute, second, micro);
}

// Gives an empty view when the entry is no object or has no such text. The view points into the
// entry, so it must not outlive a change to it.
std::string_view last_watched_of(const boost::json::value& entry) {
    if (const boost::json::object* object = entry.if_object()) {
        if (const boost::json::value* text = object->if_contains("last_watched"); text && text->is_string()) {
            return text->get_string();
        }
    }
    return {};
}

struct Loaded {
    boost::json::object history;
    bool incomplete = false;
};

// A file that does not exist yields an empty history that is not incomplete, so nothing is moved
// aside before the first save. An unreadable file or skipped entries set incomplete, which the
// constructor turns into set_aside_pending.
Loaded load_file(const std::string& path) {
    Loaded loaded;
    store_file::ReadResult read = store_file::read_json(path);
    if (!read.exists) return loaded;
    if (!read.value || !read.value->is_object()) {
        ZLOG_ERROR(history_log(), "Error loading watch history: {}", read.value ? "the file holds no JSON object" : read.error);
        loaded.incomplete = true;
        return loaded;
    }
    std::size_t skipped = 0;
    for (auto& member : read.value->get_object()) {
        // Only objects get in here, and add_watch_entry stores only objects. The readers and
        // update_position call get_object() without checking, so any new way of filling the
        // history must keep this rule.
        if (member.value().is_object()) loaded.history.emplace(member.key(), std::move(member.value()));
        else ++skipped;
    }
    if (skipped > 0) {
        ZLOG_WARNING(history_log(), "Skipped {} watch history entries that are not objects", skipped);
        loaded.incomplete = true;
    }
    return loaded;
}

}  // namespace

std::string history_item_id(const boost::json::value& id) { return py::str(id); }

// Zero-padded fields make the order of the texts the order of the times, which get_recent_watches
// relies on. A time without a fraction is a prefix of later ones in the same second and so sorts
// before them.
std::string last_watched_text(std::chrono::system_clock::time_point when) {
    const LocalTime local = local_time(when);
    const std::tm& f = local.fields;
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                                   f.tm_hour, f.tm_min, f.tm_sec);
    if (local.micro != 0) text += fmt::format(".{:06}", local.micro);
    return text;
}

WatchHistory::WatchHistory(std::string history_file, Clock clock)
    : history_file_(std::move(history_file)), clock_(clock ? std::move(clock) : Clock(std::chrono::system_clock::now)) {
    const std::string key = store_file::store_key(history_file_);
    // The callback builds the store from the file, taking over whether the load lost anything, so
    // that the first save knows it must move the file aside.
    store_ = store_file::shared_store<Store>(key, [&] {
        auto store = std::make_shared<Store>();
        store->path = key;
        Loaded loaded = load_file(key);
        store->history = std::move(loaded.history);
        store->set_aside_pending = loaded.incomplete;
        return store;
    });
    // Must come last, since it uses clock_ and store_ and may already save.
    cleanup_old_entries();
}

const boost::json::object& WatchHistory::history() const { return store_->history; }

std::string WatchHistory::now_text() const { return last_watched_text(clock_()); }

// Writes the complete history. On failure it logs, reports and keeps the reason in last_error_,
// while the change stays in memory and goes out with the next successful save.
bool WatchHistory::save_history() {
    const auto failed = [this](const std::string& reason) {
        last_error_ = "Error saving watch history: " + store_->path + ": " + reason;
        ZLOG_ERROR(history_log(), "{}", last_error_);
        SaveFailures::instance().report(UserStore::history, QString::fromStdString(store_->path),
                                        QString::fromStdString(reason));
        return false;
    };
    if (store_->set_aside_pending) {
        // If moving the file aside fails, nothing is written: the old file stays in place and the
        // flag stays set, so the next save tries again.
        if (auto error = store_file::set_aside(store_->path)) return failed(*error);
        store_->set_aside_pending = false;
    }
    const std::string text = json_text::dump(store_->history, json_text::Style{.indent = 2, .ensure_ascii = false});
    if (auto error = store_file::write_atomically(store_->path, text)) return failed(*error);
    return true;
}

// Removes entries watched before the cutoff; one exactly 30 days old stays. At 2025-03-31T12:00
// the cutoff is 2025-03-01T12:00, so an entry from 11:59:59 that day goes. Entries whose time is
// missing or cannot be parsed are kept.
void WatchHistory::cleanup_old_entries() {
    const std::int64_t cutoff = naive_local(clock_()).micros - MAX_AGE;
    const auto too_old = [&](const boost::json::value& entry) {
        const std::optional<NaiveTime> watched = parse_naive_iso(last_watched_of(entry));
        return watched && watched->micros < cutoff;
    };
    // Counting first means that a history with nothing old is neither rebuilt nor written to disk.
    const auto removed = static_cast<std::size_t>(std::count_if(
        store_->history.begin(), store_->history.end(), [&](const auto& member) { return too_old(member.value()); }));
    if (removed == 0) return;
    boost::json::object kept;
    kept.reserve(store_->history.size() - removed);
    for (auto& member : store_->history) {
        // The age is tested before the value is moved out, because a moved-from entry no longer
        // has its time. Survivors keep their order.
        if (!too_old(member.value())) kept.emplace(member.key(), std::move(member.value()));
    }
    store_->history = std::move(kept);
    ZLOG_INFO(history_log(), "Cleaned up {} old entries from watch history", removed);
    save_history();
}

void WatchHistory::add_watch_entry(std::string_view item_id, std::string_view item_type, std::int64_t position,
                                   std::int64_t duration, const boost::json::value& metadata) {
    // For a film of 6'000'000 ms, a position above 5'700'000 removes the entry and one below
    // 60'000 changes nothing. The test for a duration above 0 also avoids dividing by zero.
    if (duration > 0) {
        const double ratio = static_cast<double>(position) / static_cast<double>(duration);
        if (ratio > 0.95) {
            // stable_erase keeps the order of the remaining entries, and the file is written only
            // if there was something to erase.
            if (store_->history.stable_erase(item_id) > 0) save_history();
            return;
        }
        if (ratio < 0.01) return;
    }
    // The entry is built afresh, so any further keys of an earlier entry are lost, unlike in
    // update_position.
    boost::json::object entry;
    entry["type"] = item_type;
    entry["position"] = position;
    entry["duration"] = duration;
    entry["last_watched"] = now_text();
    entry["metadata"] = metadata;
    store_->history.insert_or_assign(item_id, std::move(entry));
    save_history();
}

std::int64_t WatchHistory::get_watch_position(std::string_view item_id) const {
    const boost::json::value* entry = store_->history.if_contains(item_id);
    if (!entry) return 0;
    const boost::json::value* position = entry->get_object().if_contains("position");
    if (!position) return 0;
    if (position->is_int64()) return position->get_int64();
    // Out of range or not finite (a hand-edited 1e300, NaN): resumed from the start.
    if (position->is_uint64()) {
        // A value above the signed maximum would not survive the cast, so it counts as 0.
        const std::uint64_t value = position->get_uint64();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? static_cast<std::int64_t>(value)
                   : 0;
    }
    if (position->is_double()) {
        const double value = position->get_double();
        // 2^63 is the first double above the range; NaN fails both comparisons.
        constexpr double bound = 9223372036854775808.0;
        // The fraction is cut off: 1234.9 resumes at 1234.
        return value >= -bound && value < bound ? static_cast<std::int64_t>(value) : 0;
    }
    return 0;
}

// Sorts pointers to the members and copies just the chosen ones, so the result stays valid after
// later changes to the history.
std::vector<RecentWatch> WatchHistory::get_recent_watches(int limit) const {
    std::vector<const boost::json::key_value_pair*> members;
    members.reserve(store_->history.size());
    for (const auto& member : store_->history) members.push_back(&member);
    // A last_watched that is missing or no text sorts as the empty text, after all others.
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
        // The operands are swapped to put the latest first.
        return last_watched_of(b->value()) < last_watched_of(a->value());
    });
    // A negative limit becomes 0 before the cast, which would otherwise turn it into a huge count.
    const std::size_t count = std::min(members.size(), static_cast<std::size_t>(std::max(limit, 0)));
    std::vector<RecentWatch> recent;
    recent.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        recent.push_back({std::string(members[i]->key()), members[i]->value().get_object()});
    }
    return recent;
}

void WatchHistory::remove_watch_entry(std::string_view item_id) {
    if (store_->history.stable_erase(item_id) > 0) save_history();
}

// An unknown id is ignored and creates no entry. Type, duration and metadata stay as they were.
void WatchHistory::update_position(std::string_view item_id, std::int64_t position) {
    boost::json::value* entry = store_->history.if_contains(item_id);
    if (!entry) return;
    boost::json::object& object = entry->get_object();
    object["position"] = position;
    object["last_watched"] = now_text();
    save_history();
}

// Saves even when the history was already empty, which also moves a pending damaged file aside. If
// saving fails, the history in memory is empty all the same.
bool WatchHistory::clear_history() {
    store_->history.clear();
    return save_history();
}

}  // namespace zelvo
