/*
 * Checks the two texts built for the home screen, a clock line and an account expiry line, by
 * calling their functions directly, with no window or network. The clock tests pass fixed
 * date-times and compare the whole two-line string for one language at a time. The expiry tests
 * parse account JSON first and also lean on process-wide state: the TZ variable, which takes
 * effect for the C library after tzset(), and stdout, captured to see whether a parse error was
 * reported.
 */
#include "ui/home/home_texts.h"

#include "support/test_env.h"
#include "utils/language.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using zelvo::LanguageManager;
using zelvo::home_texts::clock_text;
using zelvo::home_texts::expiration_text;
using zelvo::test::ScopedEnv;

namespace {

// 5 January 2026 is a Monday.
QDateTime at(int hour, int minute) { return QDateTime(QDate(2026, 1, 5), QTime(hour, minute, 42)); }

}  // namespace

TEST(HomeClock, TwelveAndTwentyFourHourFormsInTurkishAndEnglish) {
    struct Case {
        const char* lang;
        int hour, minute;
        const char* twelve;
        const char* twenty_four;
    };
    // Covers both ends of the 12 hour rule: hour 0 shows as 12 with the morning suffix, 12 stays
    // 12 with the afternoon one, and 13 becomes 1. The 12 hour form drops the leading zero
    // ("9:03") while the 24 hour form keeps it ("09:03").
    const Case cases[] = {
        {"tr", 0, 5, "12:05 ÖÖ", "00:05"},  {"tr", 9, 3, "9:03 ÖÖ", "09:03"},
        {"tr", 12, 0, "12:00 ÖS", "12:00"}, {"tr", 13, 7, "1:07 ÖS", "13:07"},
        {"en", 0, 5, "12:05 AM", "00:05"},  {"en", 9, 3, "9:03 AM", "09:03"},
        {"en", 12, 0, "12:00 PM", "12:00"}, {"en", 13, 7, "1:07 PM", "13:07"},
        {"en", 23, 59, "11:59 PM", "23:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
        const LanguageManager lang{std::string(c.lang)};
        const QString date = std::string(c.lang) == "tr" ? QStringLiteral("05 Ocak 2026 Pazartesi")
                                                         : QStringLiteral("05 January 2026 Monday");
        // The time passed in has 42 seconds, which must show in neither form.
        EXPECT_EQ(clock_text(at(c.hour, c.minute), lang, "12"), date + "\n" + QString::fromUtf8(c.twelve));
        EXPECT_EQ(clock_text(at(c.hour, c.minute), lang, "24"), date + "\n" + c.twenty_four);
        // Anything but "12" is the 24 hour form.
        for (const char* other : {"", "12h", " 12", "abc"})
            EXPECT_EQ(clock_text(at(c.hour, c.minute), lang, other), date + "\n" + c.twenty_four) << other;
    }
}

TEST(HomeClock, DayAndMonthNamesFollowTheDate) {
    const LanguageManager tr{std::string("tr")};
    // The last month of the year and, below, a Sunday: an index into the name lists that is off by
    // one would pick a wrong name or run past the end.
    EXPECT_EQ(clock_text(QDateTime(QDate(2025, 12, 31), QTime(8, 0)), tr, "24"),
              QStringLiteral("31 Aralık 2025 Çarşamba\n08:00"));
    EXPECT_EQ(clock_text(QDateTime(QDate(2026, 3, 1), QTime(20, 30)), tr, "24"),
              QStringLiteral("01 Mart 2026 Pazar\n20:30"));
}

TEST(HomeClock, ALanguageWithoutTheNamesStillGivesADateLine) {
    // Its lists hold only their keys, and the suffix lookups give the keys themselves.
    const LanguageManager unknown{std::string("xx")};
    // Without names the month falls back to its two-digit number and the weekday is left out, with
    // no trailing space before the line break.
    EXPECT_EQ(clock_text(at(0, 5), unknown, "12"), QStringLiteral("05 01 2026\n12:05 am_suffix"));
    EXPECT_EQ(clock_text(at(13, 7), unknown, "24"), QStringLiteral("05 01 2026\n13:07"));
}

namespace {

// One account JSON with the line expected in each of two zones. The flag tells whether the call
// must also print an error, which separates "unknown" from "unlimited".
struct ExpiryCase {
    const char* name;
    const char* user_info;  // JSON
    const char* in_istanbul;
    const char* in_utc;
    bool parse_error;
};

// 1700000000 is 22:13:20 UTC on 14 November 2023.
const ExpiryCase EXPIRY_CASES[] = {
    {"number", R"({"exp_date": 1700000000})", "Bitiş Tarihi : 15 Kasım 2023", "Bitiş Tarihi : 14 Kasım 2023", false},
    {"number with a fraction", R"({"exp_date": 1700000000.9})", "Bitiş Tarihi : 15 Kasım 2023",
     "Bitiş Tarihi : 14 Kasım 2023", false},
    {"digit text", R"({"exp_date": "1700000000"})", "Bitiş Tarihi : 15 Kasım 2023", "Bitiş Tarihi : 14 Kasım 2023",
     false},
    {"missing", R"({"status": "Active"})", "Bitiş Tarihi : Sınırsız", "Bitiş Tarihi : Sınırsız", false},
    {"null", R"({"exp_date": null})", "Bitiş Tarihi : Sınırsız", "Bitiş Tarihi : Sınırsız", false},
    {"empty text", R"({"exp_date": ""})", "Bitiş Tarihi : Sınırsız", "Bitiş Tarihi : Sınırsız", false},
    {"zero", R"({"exp_date": 0})", "Bitiş Tarihi : Sınırsız", "Bitiş Tarihi : Sınırsız", false},
    {"zero as text", R"({"exp_date": "0"})", "Bitiş Tarihi : Sınırsız", "Bitiş Tarihi : Sınırsız", false},
    {"huge", R"({"exp_date": 99999999999999999})", "Bitiş Tarihi : Bilinmiyor", "Bitiş Tarihi : Bilinmiyor", true},
    {"huge text", R"({"exp_date": "1000000000000000000000"})", "Bitiş Tarihi : Bilinmiyor",
     "Bitiş Tarihi : Bilinmiyor", true},
    {"the text null", R"({"exp_date": "null"})", "Bitiş Tarihi : Bilinmiyor", "Bitiş Tarihi : Bilinmiyor", true},
    {"a date text", R"({"exp_date": "2025-01-01"})", "Bitiş Tarihi : Bilinmiyor", "Bitiş Tarihi : Bilinmiyor", true},
};

}  // namespace

TEST(HomeExpiry, TheLineShowsTheLocalDateOrUnlimitedOrUnknown) {
    const LanguageManager tr{std::string("tr")};
    // POSIX zone rules count westwards, so "<+03>-3" lies three hours east of UTC. 22:13:20 UTC
    // becomes 01:13:20 on the next day there, which is why the two expected dates differ.
    for (const char* zone : {"<+03>-3", "UTC0"}) {
        ScopedEnv tz("TZ", zone);
        tzset();
        for (const auto& c : EXPIRY_CASES) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            const boost::json::object info = boost::json::parse(c.user_info).as_object();
            // The capture surrounds just this call, so the printed text belongs to the current
            // case.
            testing::internal::CaptureStdout();
            const QString line = expiration_text(info, tr);
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(line, QString::fromUtf8(std::string(zone) == "UTC0" ? c.in_utc : c.in_istanbul));
            if (c.parse_error) {
                EXPECT_TRUE(printed.starts_with("Date parsing error: ")) << printed;
                // Longer than the prefix and its newline together, so some reason must follow the
                // prefix.
                EXPECT_GT(printed.size(), std::string("Date parsing error: \n").size()) << printed;
            } else {
                EXPECT_EQ(printed, "");
            }
        }
    }
    tzset();
}

TEST(HomeExpiry, EnglishTexts) {
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    const LanguageManager en{std::string("en")};
    EXPECT_EQ(expiration_text(boost::json::parse(R"({"exp_date": "1700000000"})").as_object(), en),
              QStringLiteral("Expiration Date : 14 November 2023"));
    EXPECT_EQ(expiration_text(boost::json::parse(R"({"exp_date": 0})").as_object(), en),
              QStringLiteral("Expiration Date : Unlimited"));
    tzset();
}
