/*
 * Builds the clock and expiry texts from values handed in by the caller, keeping no state between
 * calls and touching no widget. Both functions look month names up through entry and fall back to
 * two_digits, so a language without a usable month list still gives a complete date.
 */
#include "ui/home/home_texts.h"

#include "ui/home/account_dates.h"
#include "utils/logger.h"
#include "utils/language.h"
#include "utils/py_compat.h"

#include <QStringList>

namespace zelvo::home_texts {
namespace {

QString two_digits(int number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); }

// A language the table lacks gives short lists; a name that is missing is left out rather than
// shown as the list's key.
QString entry(const QStringList& names, int index, qsizetype expected_size) {
    if (names.size() != expected_size || index < 0 || index >= names.size()) return {};
    return names.at(index);
}

}  // namespace

QString clock_text(const QDateTime& now, const LanguageManager& lang, const QString& time_format) {
    const QDate date = now.date();
    const QTime time = now.time();
    const QStringList days = lang.get_list("days");
    const QStringList months = lang.get_list("months");

    // The list must hold 13 names because month() counts from 1 and slot 0 goes unused: January
    // reads index 1. A list of 12 fails the size check, and January then shows as "01".
    QString month = entry(months, date.month(), 13);
    if (month.isEmpty()) month = two_digits(date.month());
    QString date_line = two_digits(date.day()) + QLatin1Char(' ') + month + QLatin1Char(' ') + QString::number(date.year());
    // dayOfWeek() is 1 for Monday, so the list starts with Monday at index 0. Without a usable
    // list the weekday is dropped together with its space.
    const QString weekday = entry(days, date.dayOfWeek() - 1, 7);
    if (!weekday.isEmpty()) date_line += QLatin1Char(' ') + weekday;

    QString time_line;
    if (time_format == QLatin1String("12")) {
        const bool morning = time.hour() < 12;
        QString suffix = morning ? lang.get("am_suffix") : lang.get("pm_suffix");
        if (suffix.isEmpty()) suffix = morning ? QStringLiteral("ÖÖ") : QStringLiteral("ÖS");
        // Hours 0 and 12 both leave 0 and become 12: 00:05 reads "12:05" with the morning suffix,
        // 13:07 reads "1:07" with the other.
        int hour = time.hour() % 12;
        if (hour == 0) hour = 12;
        time_line = QString::number(hour) + QLatin1Char(':') + two_digits(time.minute()) + QLatin1Char(' ') + suffix;
    } else {
        time_line = two_digits(time.hour()) + QLatin1Char(':') + two_digits(time.minute());
    }
    return date_line + QLatin1Char('\n') + time_line;
}

QString expiration_text(const boost::json::object& user_info, const LanguageManager& lang) {
    const QString prefix = lang.get("expiration_date") + QStringLiteral(" : ");
    const boost::json::value& exp_date = py::get(user_info, "exp_date", py::none());
    // Tested before the date is parsed, so an unlimited account never reaches the error print
    // below.
    if (account_dates::is_unlimited_expiry(exp_date)) return prefix + lang.get("unlimited");

    const account_dates::LocalDate local = account_dates::local_date(exp_date);
    if (!local.date) {
        ZPRINT_LOGGED("ui.home_texts", "Date parsing error: " + local.error);
        return prefix + lang.get("unknown");
    }
    const QStringList months = lang.get_list("months");
    QString month = entry(months, local.date->month(), 13);
    if (month.isEmpty()) month = two_digits(local.date->month());
    return prefix + two_digits(local.date->day()) + QLatin1Char(' ') + month + QLatin1Char(' ') +
           QString::number(local.date->year());
}

}  // namespace zelvo::home_texts
