/*
 * Turns a provider's guide JSON into display rows, sorted by start and without repeats. guide_rows
 * parses each start through read_time, whose match_from walks one fixed date and time format step
 * by step, and sorts the entries by the result. Each entry that is kept goes through row_of, which
 * formats its times and has decode_title undo the Base64 of its title. Input that cannot be read
 * is not an error: a bad time is shown in pieces as received, and a title that does not decode
 * stays as it is.
 */
#include "core/epg_guide.h"

#include "utils/json_parse.h"
#include "utils/py_compat.h"

#include <boost/json.hpp>

#include <array>
#include <cstdio>

namespace zelvo::epg {
namespace {

namespace json = boost::json;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The code point at i of UTF-8 text and its length in bytes; length 0 for a broken sequence.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The lead byte gives the length; a continuation byte (0x80 to 0xBF) cannot start a character
    // and gives 0. The size check that follows keeps the loop from reading past the end of a cut
    // sequence.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return {0, 0};
    if (length == 1) return {c, 1};
    // The shift leaves just the payload bits of the lead byte. For E2 80 83 the mask is 0x0F and
    // leaves 2, and the two continuation bytes make it 0x80 and then 0x2003, an em space.
    char32_t point = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        point = (point << 6) | (byte(i + k) & 0x3F);
    }
    return {point, length};
}

// str.isspace(), which is what a blank in a strptime format matches.
bool is_python_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length of the run of blanks at i.
std::size_t blanks_at(std::string_view text, std::size_t i) {
    std::size_t end = i;
    while (end < text.size()) {
        const auto [point, length] = code_point_at(text, end);
        // A broken sequence ends the run like any other character that is no blank.
        if (length == 0 || !is_python_space(point)) break;
        end += length;
    }
    return end - i;
}

// One field of the format as strptime's pattern spells it: alternatives tried in order.
using Alternative = bool (*)(std::string_view);
// lengths[k] belongs to accepts[k]. match_from cuts the piece to that length before it calls the
// test, which is why the tests index s[0] and s[1] unchecked. The order counts: the first
// alternative that lets the rest of the text match wins.
struct Field {
    std::vector<std::size_t> lengths;  // per alternative
    std::vector<Alternative> accepts;
};

bool in(char c, char low, char high) { return c >= low && c <= high; }

// 1[0-2] | 0[1-9] | [1-9]
const Field MONTH{{2, 2, 1},
                  {[](std::string_view s) { return s[0] == '1' && in(s[1], '0', '2'); },
                   [](std::string_view s) { return s[0] == '0' && in(s[1], '1', '9'); },
                   [](std::string_view s) { return in(s[0], '1', '9'); }}};
// 3[01] | [12]\d | 0[1-9] | [1-9] | " "[1-9]
const Field DAY{{2, 2, 2, 1, 2},
                {[](std::string_view s) { return s[0] == '3' && in(s[1], '0', '1'); },
                 [](std::string_view s) { return in(s[0], '1', '2') && is_digit(s[1]); },
                 [](std::string_view s) { return s[0] == '0' && in(s[1], '1', '9'); },
                 [](std::string_view s) { return in(s[0], '1', '9'); },
                 [](std::string_view s) { return s[0] == ' ' && in(s[1], '1', '9'); }}};
// 2[0-3] | [01]\d | \d
const Field HOUR{{2, 2, 1},
                 {[](std::string_view s) { return s[0] == '2' && in(s[1], '0', '3'); },
                  [](std::string_view s) { return in(s[0], '0', '1') && is_digit(s[1]); },
                  [](std::string_view s) { return is_digit(s[0]); }}};
// [0-5]\d | \d
const Field MINUTE{{2, 1},
                   {[](std::string_view s) { return in(s[0], '0', '5') && is_digit(s[1]); },
                    [](std::string_view s) { return is_digit(s[0]); }}};
// 6[01] | [0-5]\d | \d  (60 and 61 match here and are refused as a time afterwards)
const Field SECOND{{2, 2, 1},
                   {[](std::string_view s) { return s[0] == '6' && in(s[1], '0', '1'); },
                    [](std::string_view s) { return in(s[0], '0', '5') && is_digit(s[1]); },
                    [](std::string_view s) { return is_digit(s[0]); }}};

int number_of(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        // Skipping what is no digit lets the day alternative with a leading blank give 5 for " 5".
        // The pieces passed in have at most four characters, so the value cannot overflow.
        if (is_digit(c)) value = value * 10 + (c - '0');
    }
    return value;
}

// Matches the rest of the format from step on, backtracking through the alternatives the way the
// pattern does; values[k] receives field k.
bool match_from(std::string_view text, std::size_t at, int step, std::array<int, 6>& values) {
    // Steps: Y - m - d blank H : M : S end
    switch (step) {
    case 0:
        // The year takes exactly four digits, so "24-01-02 03:04:05" fails at once.
        if (at + 4 > text.size()) return false;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!is_digit(text[at + k])) return false;
        }
        values[0] = number_of(text.substr(at, 4));
        return match_from(text, at + 4, 1, values);
    case 1:
    case 3:
    case 7:
    case 9: {
        const char separator = step <= 3 ? '-' : ':';
        return at < text.size() && text[at] == separator && match_from(text, at + 1, step + 1, values);
    }
    case 5: {
        const std::size_t run = blanks_at(text, at);
        // A run of blanks is followed by a digit, so the greedy run is the only one that can match.
        return run > 0 && match_from(text, at + run, 6, values);
    }
    case 11:
        // The whole text must be used up: "2024-01-02 03:04:05Z" fails here, and a text without
        // seconds has already failed at step 9.
        return at == text.size();
    default:
        break;
    }
    // Both tables are indexed by step. Just the even steps 2 to 10 get this far, so the null
    // entries are never dereferenced.
    static const std::array<const Field*, 12> fields = {nullptr, nullptr, &MONTH,  nullptr, &DAY,    nullptr,
                                                        &HOUR,   nullptr, &MINUTE, nullptr, &SECOND, nullptr};
    static const std::array<int, 12> slot = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    const Field& field = *fields[static_cast<std::size_t>(step)];
    for (std::size_t k = 0; k < field.lengths.size(); ++k) {
        const std::size_t length = field.lengths[k];
        // Too long for what is left, but a shorter alternative may still fit: for seconds of "7"
        // at the end both two-character forms are passed over and the single digit matches.
        if (at + length > text.size()) continue;
        const std::string_view piece = text.substr(at, length);
        if (!field.accepts[k](piece)) continue;
        // Written before the rest is known to match; a later alternative overwrites it, so values
        // means something only when the whole match gives true.
        values[static_cast<std::size_t>(slot[static_cast<std::size_t>(step)])] = number_of(piece);
        if (match_from(text, at + length, step + 1, values)) return true;
    }
    return false;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, which the month pattern ensures. February has 29 days in 2000 but 28
    // in 1900.
    return month == 2 && is_leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// str.split(" "): cut at every single blank, empty pieces kept.
std::vector<std::string_view> split_on_blank(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', from);
        if (blank == std::string_view::npos) break;
        pieces.push_back(text.substr(from, blank - from));
        from = blank + 1;
    }
    // Added even when empty, so there is at least one piece and row_of may take the first without
    // a check.
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string two_digits(int value) {
    std::array<char, 4> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%02d", value);
    return buffer.data();
}

std::string formatted_date(const GuideTime& t) {
    std::array<char, 16> year{};
    std::snprintf(year.data(), year.size(), "%04d", t.year);
    return two_digits(t.day) + "-" + two_digits(t.month) + "-" + year.data();
}

std::string formatted_clock(const GuideTime& t) { return two_digits(t.hour) + ":" + two_digits(t.minute); }

std::string member_text(const json::object& entry, std::string_view key) {
    const json::value* value = entry.if_contains(key);
    // A missing member and a null both give empty text, which row_of takes as no time given, not
    // as a failure.
    return value != nullptr ? time_text(*value) : std::string();
}

std::string member_title(const json::object& entry) {
    const json::value* value = entry.if_contains("title");
    return value != nullptr ? decode_title(*value) : std::string();
}

GuideRow row_of(const json::object& entry) {
    const std::string start = member_text(entry, "start");
    const std::string end = member_text(entry, "end");
    GuideRow row;
    bool failed = false;
    if (!start.empty()) {
        if (const auto t = read_time(start)) {
            row.date = formatted_date(*t);
            row.start = formatted_clock(*t);
        } else {
            failed = true;
        }
    }
    if (!end.empty()) {
        if (const auto t = read_time(end)) {
            row.end = formatted_clock(*t);
        } else {
            failed = true;
        }
    }
    // One unreadable time puts both into the raw form, so that a row does not mix two styles. With
    // start "2024-01-02 03:04:05" and end "soon" the row gets date "2024-01-02", start "03:04" and
    // an empty end, as "soon" has no second piece.
    if (failed) {
        // Shown as received, cut at the blanks: the date stays year first.
        const auto start_pieces = split_on_blank(start);
        const auto end_pieces = split_on_blank(end);
        row.date = std::string(start_pieces[0]);
        row.start = start_pieces.size() > 1 ? std::string(py::head(start_pieces[1], 5)) : std::string();
        row.end = end_pieces.size() > 1 ? std::string(py::head(end_pieces[1], 5)) : std::string();
    }
    row.title = member_title(entry);
    return row;
}

}  // namespace

std::optional<GuideTime> read_time(std::string_view text) {
    std::array<int, 6> v{};
    if (!match_from(text, 0, 0, v)) return std::nullopt;
    const GuideTime t{v[0], v[1], v[2], v[3], v[4], v[5]};
    // The pattern checks each field alone. Year 0000, 30 February and the seconds 60 and 61 all
    // match it and are refused here.
    if (t.year < 1 || t.day > days_in_month(t.year, t.month) || t.second > 59) return std::nullopt;
    return t;
}

GuideTime parse_time(std::string_view text) { return read_time(text).value_or(GuideTime{}); }

std::optional<std::string> decode_base64(std::string_view text) {
    static const auto table = [] {
        // -1 marks a character outside the alphabet, which the decoding loop skips.
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    // Checked ahead of the decoding, since that may return at the padding before it has seen the
    // rest: one byte outside ASCII anywhere refuses the whole text.
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    std::string out;
    int quad_pos = 0;
    int pads = 0;
    unsigned left = 0;
    for (const char c : text) {
        if (c == '=') {
            // Padding counts only once two characters of the group are there; it ends the input
            // when it completes the group.
            if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
            continue;
        }
        const int value = table[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        // A letter after incomplete padding cancels that padding, and the group goes on.
        pads = 0;
        const auto v = static_cast<unsigned>(value);
        switch (quad_pos) {
        case 0:
            left = v;
            break;
        case 1:
            out += static_cast<char>(((left << 2) | (v >> 4)) & 0xFF);
            left = v & 0x0F;
            break;
        case 2:
            out += static_cast<char>(((left << 4) | (v >> 2)) & 0xFF);
            left = v & 0x03;
            break;
        default:
            out += static_cast<char>(((left << 6) | v) & 0xFF);
            left = 0;
            break;
        }
        quad_pos = (quad_pos + 1) % 4;
    }
    // A group left open without its padding refuses the text, although some bytes were decoded:
    // "QUI=" gives "AB", "QUI" gives none.
    if (quad_pos != 0) return std::nullopt;
    return out;
}

std::string decode_title(const boost::json::value& title) {
    if (title.is_null()) return {};
    if (!title.is_string()) return py::str(title);
    const std::string_view text = title.get_string();
    const auto bytes = decode_base64(text);
    // A plain title can pass as Base64, and the UTF-8 check catches many of those: "News" decodes
    // to the bytes 35 EC 2C, which are not UTF-8, so "News" itself is kept.
    if (bytes && json_parse::is_valid_utf8(*bytes)) return *bytes;
    return std::string(text);
}

std::string time_text(const boost::json::value& value) { return value.is_null() ? std::string() : py::str(value); }

std::vector<GuideRow> guide_rows(const boost::json::value& epg_data) {
    const json::value* listings = epg_data.is_object() ? epg_data.get_object().if_contains("epg_listings") : nullptr;
    if (listings == nullptr || !listings->is_array()) return {};

    struct Entry {
        // Points into epg_data, which outlives the list, so sorting moves small entries and copies
        // no JSON.
        const json::object* object;
        GuideTime start;
    };
    std::vector<Entry> entries;
    for (const json::value& element : listings->get_array()) {
        if (element.is_object()) {
            const json::object& object = element.get_object();
            entries.push_back({&object, parse_time(member_text(object, "start"))});
        }
    }
    // The loop below compares an entry with the last kept one alone, which finds overlaps only in
    // order of start.
    py::sort_asc(entries, [](const Entry& e) -> const GuideTime& { return e.start; });

    // A repeat is an entry with the title of the last kept one that starts before that one ends.
    std::vector<GuideRow> rows;
    std::string last_title;
    GuideTime last_end_time;
    for (const Entry& entry : entries) {
        std::string title = member_title(*entry.object);
        // After a "News" from 20:00 to 21:00 another at 20:30 is dropped, while one at 21:00
        // stays, as the comparison is strict. A dropped entry leaves last_end_time alone, so a
        // chain of repeats cannot stretch the span.
        if (title == last_title && entry.start < last_end_time) continue;
        last_end_time = parse_time(member_text(*entry.object, "end"));
        rows.push_back(row_of(*entry.object));
        last_title = std::move(title);
    }
    return rows;
}

}  // namespace zelvo::epg
