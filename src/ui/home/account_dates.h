#pragma once

// The provider's account dates (`exp_date`, `created_at`): epoch seconds as a number or as digit
// text, shown as local calendar dates by the home page and the account sheet.

#include <boost/json/value.hpp>

#include <QDate>

#include <optional>
#include <string>

namespace zelvo::account_dates {

// The local date of a value read as whole epoch seconds (a number without its fraction, or text
// that reads as a decimal integer); `error` says why there is none.
struct LocalDate {
    std::optional<QDate> date;
    std::string error;
};
LocalDate local_date(const boost::json::value& seconds);

// An expiry that means "never expires": false-like values (null, "", 0, false) and text that reads
// as the integer 0, which providers send as often as the number.
bool is_unlimited_expiry(const boost::json::value& exp_date);

}  // namespace zelvo::account_dates
