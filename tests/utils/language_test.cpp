/*
 * Checks the translated texts, how they are looked up, and how a start language is found in the
 * environment. A LanguageManager keeps a current code, and get() and get_list() search only that
 * language, then answer the caller's default, or the key itself if none was given. The table tests
 * walk every language against a stored key list and the expectations kept here. The last test sets
 * locale variables and asks system_language() for the result.
 */
#include "utils/language.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using zelvo::LanguageManager;

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// Converts lists too, so that they compare with plain std::string values and a failure prints
// readable text.
std::vector<std::string> utf8(const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& text : list) out.push_back(text.toStdString());
    return out;
}

// Every language of the table with the keys it lacks; Turkish holds them all.
struct LanguageKeys {
    const char* code;
    std::set<std::string> lacking;
    // Has to equal 152 less the size of lacking: Swedish lacks two keys, so 150. A key added to
    // the table changes these counts, the stored key list and the total asserted below.
    std::size_t key_count;
};
const std::vector<LanguageKeys>& languages() {
    static const std::vector<LanguageKeys> all = {
        {"tr", {}, 152},
        {"en", {"updating"}, 151},
        {"de", {"updating"}, 151},
        {"fr", {"updating"}, 151},
        {"nl", {"updating"}, 151},
        {"sq", {"updating"}, 151},
        {"sv", {"updating", "update"}, 150},
        {"uk", {"watch", "updating", "update"}, 149},
        {"ru", {"watch", "updating", "update"}, 149},
        {"ar", {"watch", "updating", "update"}, 149},
    };
    return all;
}

// Keeps the table's own order. It is compared with a sorted list below, so the table has to
// iterate in key order as well.
std::vector<std::string> keys_of(const zelvo::LanguageTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table) keys.push_back(key);
    return keys;
}

}  // namespace

TEST(LanguageManager, StartsInTheGivenLanguageEvenOneTheTableLacks) {
    EXPECT_EQ(LanguageManager().current_lang(), "tr");
    EXPECT_EQ(LanguageManager(std::nullopt).current_lang(), "tr");
    EXPECT_EQ(LanguageManager("en").current_lang(), "en");
    EXPECT_EQ(LanguageManager("xx").current_lang(), "xx");
    // An empty code is a given code and is kept, unlike nullopt, which selects Turkish.
    EXPECT_EQ(LanguageManager("").current_lang(), "");

    LanguageManager english("en");
    EXPECT_EQ(utf8(english.get("home")), "Home");
    // A default is used only when the text is not found, so it does not replace "Home".
    EXPECT_EQ(utf8(english.get("home", "fallback")), "Home");
    EXPECT_EQ(utf8(LanguageManager().get("password")), "Şifre");
}

TEST(LanguageManager, UnknownLanguageAnswersDefaultsOrTheKeyAlsoForLists) {
    // Codes match exactly: upper case or a trailing blank is enough to make one unknown.
    for (const char* code : {"xx", "", "EN", "tr "}) {
        LanguageManager lang(code);
        SCOPED_TRACE(code);
        EXPECT_EQ(utf8(lang.get("home")), "home");
        EXPECT_EQ(utf8(lang.get("home", "Ana Sayfa")), "Ana Sayfa");
        EXPECT_EQ(utf8(lang.get("days")), "days");
        // The answer is a list with the key as its one entry, so code that indexes it by weekday
        // or month cannot count on the full length.
        EXPECT_EQ(utf8(lang.get_list("days")), std::vector<std::string>{"days"});
        EXPECT_EQ(utf8(lang.get_list("months")), std::vector<std::string>{"months"});
        const QStringList fallback{QStringLiteral("a"), QStringLiteral("b")};
        EXPECT_EQ(lang.get_list("months", fallback), fallback);
    }
}

TEST(LanguageManager, SetLanguageSwitchesOnlyToKnownCodes) {
    LanguageManager lang;
    // Unlike the constructor, set_language() ignores a code it does not know and leaves the
    // current language in place. "tr_TR" is not shortened to "tr" either.
    for (const char* code : {"xx", "", "EN", "english", "tr_TR"}) {
        lang.set_language(code);
        EXPECT_EQ(lang.current_lang(), "tr") << code;
    }
    lang.set_language("en");
    EXPECT_EQ(lang.current_lang(), "en");
    EXPECT_EQ(utf8(lang.get("settings")), "Settings");
    lang.set_language("ar");
    EXPECT_EQ(lang.current_lang(), "ar");
    EXPECT_EQ(utf8(lang.get("app_name")), "Zelvo Player");

    // A manager built with an unknown code can still be switched to a real one.
    LanguageManager unknown("xx");
    unknown.set_language("de");
    EXPECT_EQ(utf8(unknown.get("cancel")), "Abbrechen");
}

TEST(LanguageManager, LackingKeysFallBackNeverToAnotherLanguage) {
    struct Case {
        const char* lang;
        const char* key;
        // Keeps a call without a default apart from one whose default is empty, since the two give
        // different answers.
        std::optional<const char*> fallback;
        const char* expected;
    };
    // A key may be absent from one language and present in the next: Swedish lacks "update" but
    // has "watch". Turkish has "updating", so the default given there goes unused.
    const Case cases[] = {
        {"en", "updating", std::nullopt, "updating"},
        {"en", "updating", "GÜNCELLENİYOR...", "GÜNCELLENİYOR..."},
        {"ru", "watch", std::nullopt, "watch"},
        {"ar", "watch", "İzle", "İzle"},
        {"sv", "update", std::nullopt, "update"},
        {"sv", "watch", std::nullopt, "Titta"},
        {"tr", "updating", "ignored", "GÜNCELLENİYOR"},
        // Case-sensitive keys.
        {"en", "Home", std::nullopt, "Home"},
        {"en", "HOME", std::nullopt, "HOME"},
        // An empty default is a default: the caller gets "" and not the key.
        {"tr", "no_such_key", "", ""},
        {"xx", "no_such_key", "", ""},
    };
    for (const auto& c : cases) {
        LanguageManager lang(c.lang);
        // Both forms of get() are called here. The default is decoded as UTF-8 because some of the
        // cases hold Turkish letters.
        const QString result = c.fallback ? lang.get(c.key, QString::fromUtf8(*c.fallback)) : lang.get(c.key);
        EXPECT_EQ(utf8(result), c.expected) << c.lang << " " << c.key;
    }
    // A null QString is also a default that was given, so the answer is empty and not the key.
    EXPECT_TRUE(LanguageManager().get("no_such_key", QString()).isEmpty());
}

TEST(LanguageManager, KeysMayComeAsLiteralStdStringOrQString) {
    LanguageManager lang("fr");
    const std::string std_key = "movies";
    const std::string_view view_key = "movies";
    EXPECT_EQ(utf8(lang.get(QStringLiteral("movies"))), "Films");
    EXPECT_EQ(utf8(lang.get(std_key)), "Films");
    EXPECT_EQ(utf8(lang.get(view_key)), "Films");
    // An unknown key outside ASCII has to come back unchanged, which fails if its conversion loses
    // characters.
    EXPECT_EQ(utf8(lang.get(QStringLiteral("Çarşı"))), "Çarşı");
    EXPECT_EQ(lang.get_list(QStringLiteral("days")).size(), 7);
}

TEST(LanguageManager, ListsAndTextsAreNotMixedUp) {
    LanguageManager lang;
    // get() of a list key answers like a missing text, get_list() of a text key like a missing list.
    EXPECT_EQ(utf8(lang.get("months")), "months");
    // The key exists but holds a list, so the default is used just as for an unknown key.
    EXPECT_EQ(utf8(lang.get("months", "fallback")), "fallback");
    EXPECT_EQ(utf8(lang.get_list("home")), std::vector<std::string>{"home"});
    // An empty list passed as the default is returned as it is; the key is put in a list only when
    // no default is given.
    EXPECT_TRUE(lang.get_list("home", QStringList()).isEmpty());
}

TEST(Translations, EveryLanguageHasExactlyItsKeySet) {
    // The manager is a temporary that ends with this statement, so translations() must not return
    // a reference to something the manager itself owns.
    const auto& table = LanguageManager().translations();
    std::vector<std::string> codes;
    for (const auto& language : languages()) codes.push_back(language.code);
    std::vector<std::string> table_codes;
    for (const auto& [code, keys] : table) table_codes.push_back(code);
    std::sort(codes.begin(), codes.end());
    // Only the codes from this file were sorted. The table's codes are compared in the order it
    // yields them, so that order is checked too.
    EXPECT_EQ(table_codes, codes);

    std::istringstream listed(zelvo::test::read_file(zelvo::test::data_path("language/translation_keys.txt")));
    std::vector<std::string> all_keys;
    for (std::string key; std::getline(listed, key);) all_keys.push_back(key);
    std::sort(all_keys.begin(), all_keys.end());
    // Every line counts as a key, so a blank line in the stored list would break this total.
    // Stopping here avoids a failure for each language that follows.
    ASSERT_EQ(all_keys.size(), 152u);

    for (const auto& language : languages()) {
        SCOPED_TRACE(language.code);
        // Stops before table.at() below, which would throw for an absent language.
        ASSERT_TRUE(table.count(language.code));
        std::vector<std::string> expected;
        // Filtering keeps the sorted order, so the result can be compared directly. For Ukrainian
        // it drops three of the 152 keys and leaves 149.
        std::copy_if(all_keys.begin(), all_keys.end(), std::back_inserter(expected),
                     [&](const std::string& key) { return !language.lacking.count(key); });
        // Compares the figures of this file with the stored list, not with the table. It fails
        // when lacking names a key that the list does not have.
        EXPECT_EQ(expected.size(), language.key_count);
        EXPECT_EQ(keys_of(table.at(language.code)), expected);
    }
}

TEST(Translations, ListsClockSuffixesAndAppNameInEveryLanguage) {
    struct Case {
        const char* code;
        const char* am;
        const char* pm;
        const char* monday;
        const char* sunday;
        const char* january;
        const char* december;
    };
    const Case cases[] = {
        {"tr", "ÖÖ", "ÖS", "Pazartesi", "Pazar", "Ocak", "Aralık"},
        {"en", "AM", "PM", "Monday", "Sunday", "January", "December"},
        {"de", "vorm.", "nachm.", "Montag", "Sonntag", "Januar", "Dezember"},
        {"fr", "AM", "PM", "Lundi", "Dimanche", "Janvier", "Décembre"},
        {"nl", "a.m.", "p.m.", "Maandag", "Zondag", "Januari", "December"},
        {"sq", "PD", "MD", "E Hënë", "E Diel", "Janar", "Dhjetor"},
        {"sv", "fm", "em", "Måndag", "Söndag", "Januari", "December"},
        {"uk", "ДП", "ПП", "Понеділок", "Неділя", "Січень", "Грудень"},
        {"ru", "ДП", "ПП", "Понедельник", "Воскресенье", "Январь", "Декабрь"},
        {"ar", "ص", "م", "الاثنين", "الأحد", "يناير", "ديسمبر"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        LanguageManager lang(c.code);
        EXPECT_EQ(utf8(lang.get("app_name")), "Zelvo Player");
        EXPECT_EQ(utf8(lang.get("am_suffix")), c.am);
        EXPECT_EQ(utf8(lang.get("pm_suffix")), c.pm);
        const QStringList days = lang.get_list("days");
        // An assertion and not an expectation, because first() and last() must not be called on an
        // empty list.
        ASSERT_EQ(days.size(), 7);
        // The week starts on Monday at index 0 and ends on Sunday at index 6.
        EXPECT_EQ(utf8(days.first()), c.monday);
        EXPECT_EQ(utf8(days.last()), c.sunday);
        const QStringList months = lang.get_list("months");
        // Twelve months after an empty entry at index 0, so a month number from 1 to 12 is the
        // index itself: 1 is January and 12 December.
        ASSERT_EQ(months.size(), 13);
        EXPECT_TRUE(months.first().isEmpty());
        EXPECT_EQ(utf8(months.at(1)), c.january);
        EXPECT_EQ(utf8(months.at(12)), c.december);
        // Skips the empty entry at the front and allows no other. A null QString equals an empty
        // one, so both kinds are counted.
        EXPECT_EQ(std::count(months.begin() + 1, months.end(), QString()), 0);
    }
}

// Translations keep the shape that callers rely on: no empty or padded text, the same line breaks as
// the English text, and no placeholders (callers compose labels themselves).
TEST(Translations, TextsKeepTheShapeOfTheEnglishText) {
    const auto& table = LanguageManager().translations();
    const auto& english = table.at("en");
    for (const auto& [code, texts] : table) {
        for (const auto& [key, value] : texts) {
            SCOPED_TRACE(code + " " + key);
            const auto* text = std::get_if<QString>(&value);
            // A value holds either a text or a list, and only these two keys may hold a list. The
            // checks below are for texts alone.
            if (!text) {
                EXPECT_TRUE(key == "days" || key == "months");
                continue;
            }
            EXPECT_FALSE(text->isEmpty());
            EXPECT_EQ(*text, text->trimmed());
            EXPECT_FALSE(text->contains(QLatin1Char('%')) || text->contains(QLatin1Char('{')));
            const auto in_english = english.find(key);
            // A key that English lacks, such as "updating", has no text to compare with, so it
            // passes on the checks above alone.
            if (in_english == english.end()) continue;
            // Throws if English holds a list where this language has a text, so a mismatch of kind
            // also fails the test.
            const QString& reference = std::get<QString>(in_english->second);
            EXPECT_EQ(text->count(QLatin1Char('\n')), reference.count(QLatin1Char('\n')));
            // The closing dots have to agree as well, so a translation may neither drop them nor
            // add them.
            EXPECT_EQ(text->endsWith(QLatin1String("...")), reference.endsWith(QLatin1String("...")));
        }
    }
}

// A start that cannot read the stored language tells in the one the system asks for.
TEST(SystemLanguage, IsTheFirstOfTheProgramsLanguagesTheEnvironmentAsksFor) {
    // A null pointer leaves the variable unset, while "" sets it to nothing. An expected nullopt
    // means that the environment names none of the program's languages.
    struct Case {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        std::optional<std::string> expected;
    };
    // LC_ALL goes before LC_MESSAGES and that before LANG; an empty LC_ALL counts as unset.
    // LANGUAGE is tried first, entry by entry, so "pt_BR:nl:en" gives "nl", and "pt_BR" alone
    // falls through to the French locale. It is ignored when the locale is "C" or not set at all.
    // Country, encoding and modifier do not matter for the match.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "sv"},
        {nullptr, "uk_UA.UTF-8", "sv_SE.UTF-8", "de_DE.UTF-8", "uk"},
        {nullptr, "", nullptr, "ar_EG", "ar"},
        {nullptr, nullptr, nullptr, "sq_AL.UTF-8@euro", "sq"},
        {"pt_BR:nl:en", nullptr, nullptr, "de_DE.UTF-8", "nl"},
        {"pt_BR", nullptr, nullptr, "fr_FR.UTF-8", "fr"},
        {"ru", nullptr, nullptr, "C", std::nullopt},
        {"ru", nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", std::nullopt},
        {nullptr, nullptr, nullptr, "sr_RS@latin", std::nullopt},
        {nullptr, nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // All four variables are set in every round, also the null ones, so the settings of the
        // machine running the test cannot leak in. The objects need names: an unnamed one would be
        // destroyed before system_language() is called.
        const zelvo::test::ScopedEnv language("LANGUAGE", c.language);
        const zelvo::test::ScopedEnv all("LC_ALL", c.all);
        const zelvo::test::ScopedEnv messages("LC_MESSAGES", c.messages);
        const zelvo::test::ScopedEnv lang("LANG", c.lang);
        // In the message a dash stands for an unset variable, since a null char pointer must not
        // be streamed.
        EXPECT_EQ(zelvo::system_language(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " "
            << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}
