/*
 * Turns a provider's timestamp, held in a JSON value, into a local calendar date or a text saying
 * why there is none, and recognises expiry values that mean no end. local_date narrows the value
 * step by step: whole number, range of time_t, system conversion, then a year from 1 to 9999. The
 * failure texts follow the wording of Python's int() and date errors. is_unlimited_expiry is a
 * separate test that does not go through local_date.
 */
#include "ui/home/account_dates.h"

#include "utils/py_compat.h"

#include <boost/json/string.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <string_view>

namespace zelvo::account_dates {
namespace {

const char* kind_name(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::array: return "list";
        case boost::json::kind::object: return "dict";
        case boost::json::kind::null: return "NoneType";
        default: return "value";
    }
}

// Digits too many for a 64-bit number still make an integer, just not a date.
bool looks_like_integer(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // One sign is dropped, so "-5" passes, while "-" leaves nothing and "+-5" leaves a non-digit;
    // both fail.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LocalDate local_date(const boost::json::value& seconds) {
    const std::optional<std::int64_t> whole = py::to_int(seconds);
    if (!whole) {
        if (seconds.is_string() && !looks_like_integer(seconds.get_string()))
            return {std::nullopt, "invalid literal for int() with base 10: " + py::repr(seconds)};
        // Reached by text such as a 25-digit number, which is an integer but not a usable time.
        if (seconds.is_number() || seconds.is_string()) return {std::nullopt, "timestamp out of range for platform time_t"};
        return {std::nullopt, std::string("int() argument must be a string or a real number, not '") +
                                  kind_name(seconds) + "'"};
    }
    // Checked before the cast below, which could change the value where time_t is narrower than 64
    // bits.
    if (*whole > std::numeric_limits<std::time_t>::max() || *whole < std::numeric_limits<std::time_t>::min())
        return {std::nullopt, "timestamp out of range for platform time_t"};
    // The system's own conversion, so that the date is the one of the machine's time zone rules;
    // TZ is read again in case it changed.
    tzset();
    const std::time_t t = static_cast<std::time_t>(*whole);
    std::tm fields{};
    if (!localtime_r(&t, &fields)) return {std::nullopt, "timestamp out of range for platform localtime()"};
    // tm_year counts from 1900, so 125 is 2025; widening first keeps the sum from overflowing.
    const long long year = static_cast<long long>(fields.tm_year) + 1900;
    if (year < 1 || year > 9999) return {std::nullopt, "year " + std::to_string(year) + " is out of range"};
    return {QDate(static_cast<int>(year), fields.tm_mon + 1, fields.tm_mday), {}};
}

bool is_unlimited_expiry(const boost::json::value& exp_date) {
    if (!py::truthy(exp_date)) return true;
    // The text "0" is not empty and so counts as true above; it has to be read as a number here.
    return exp_date.is_string() && py::int_from_text(exp_date.get_string()) == 0;
}

}  // namespace zelvo::account_dates
