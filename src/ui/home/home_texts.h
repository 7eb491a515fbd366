#pragma once

// The texts of the home page that depend on the time and on the provider's account info, apart from
// the page so that they can be checked for any instant and any language.

#include <boost/json/object.hpp>

#include <QDateTime>
#include <QString>

namespace zelvo {

class LanguageManager;

namespace home_texts {

// The clock: the date line ("05 Ocak 2026 Pazartesi"), a line feed and the time line, in the
// 12 hour form when time_format is "12", else in the 24 hour form. Seconds are never shown.
QString clock_text(const QDateTime& now, const LanguageManager& lang, const QString& time_format);

// The expiry line for the account info: unlimited, the local date of exp_date, or unknown when
// exp_date cannot be read as a date (the reason is printed to standard output).
QString expiration_text(const boost::json::object& user_info, const LanguageManager& lang);

}  // namespace home_texts
}  // namespace zelvo
