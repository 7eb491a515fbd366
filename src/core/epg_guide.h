#pragma once

#include <boost/json/value.hpp>

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The programme guide of one channel as the live page shows it: times read the way the provider's
// listings were always read (Python's strptime rules for "%Y-%m-%d %H:%M:%S"), titles decoded from
// Base64, entries sorted by start and repeats dropped.
namespace zelvo::epg {

// A date and time without time zone; the default value is the earliest one, 1 January of year 1.
struct GuideTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    auto operator<=>(const GuideTime&) const = default;
};

// "%Y-%m-%d %H:%M:%S" as strptime reads it: exactly four year digits, one or two digits for the other
// fields (a day may also be a blank and one digit), any run of blanks for the blank, nothing left
// over, and a date and time that exist (no 30 February, no second 60).
std::optional<GuideTime> read_time(std::string_view text);
// read_time, or the earliest time when the text does not parse: such entries sort first.
GuideTime parse_time(std::string_view text);

// Standard Base64 the lenient way: characters outside the alphabet are skipped, decoding ends at
// the padding that completes a group, and an incomplete last group or a character outside ASCII
// fails.
std::optional<std::string> decode_base64(std::string_view text);
// The title to show: Base64 of UTF-8 decoded, else the text as received. A null or missing title is
// empty; a number or a bool shows its text form and is not decoded.
std::string decode_title(const boost::json::value& title);

// A start or end as the table reads it: null is empty, a number or a bool its text form.
std::string time_text(const boost::json::value& value);

// One row of the guide table: date, start, end and title.
struct GuideRow {
    std::string date;
    std::string start;
    std::string end;
    std::string title;

    bool operator==(const GuideRow&) const = default;
};

// The rows for a get_epg answer, in order; empty when there is nothing to show (an answer that is
// not an object with a non-empty epg_listings list, or one whose listings hold no object).
std::vector<GuideRow> guide_rows(const boost::json::value& epg_data);

}  // namespace zelvo::epg
