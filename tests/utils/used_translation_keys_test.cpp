#include "utils/language.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Every key that the program's code looks up must exist in Turkish, the language that holds them
// all; a typo would otherwise show the raw key on screen. The look-ups are collected from the source
// text in the forms that language.h asks callers to use.

namespace {

struct Lookup {
    std::string key;
    std::string call;  // "get", "get_list" or "translation_key"
    int line;
};

std::vector<Lookup> collect_lookups(const QString& source) {
    // A receiver named like the manager (lang, lang_, m_lang, lang(), lang_manager, ...), then
    // get/get_list with a literal key, plain or wrapped the ways Qt code writes literals.
    static const QRegularExpression lookup(QStringLiteral(
        R"re(\w*lang\w*\s*(?:\(\s*\))?\s*(?:\.|->)\s*(get_list|get)\s*\(\s*)re"
        R"re((?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString|QString::fromUtf8|std::string)\s*\(\s*)?)re"
        R"re((?:u8|u)?"([^"\\\n]*)")re"));
    static const QRegularExpression marked(
        QStringLiteral(R"re(\b(translation_key)\s*\(\s*(?:u8|u)?"([^"\\\n]*)")re"));
    std::vector<Lookup> found;
    for (const auto* pattern : {&lookup, &marked}) {
        for (auto it = pattern->globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const int line = static_cast<int>(source.left(match.capturedStart()).count(QLatin1Char('\n'))) + 1;
            found.push_back({match.captured(2).toStdString(), match.captured(1).toStdString(), line});
        }
    }
    return found;
}

std::vector<std::string> keys_of(const std::vector<Lookup>& lookups) {
    std::vector<std::string> keys;
    for (const auto& lookup : lookups) keys.push_back(lookup.call + ":" + lookup.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

TEST(UsedTranslationKeys, CollectorFindsTheWaysCallersWriteLookUps) {
    const QString source = QString::fromUtf8(R"src(
        title->setText(lang.get("home"));
        auto a = main_window->lang->get("cancel", "İptal");
        auto b = m_lang.get(QStringLiteral("search_movie"));
        auto c = lang_->get(
            "please_wait");
        auto d = window()->lang().get_list("days");
        auto e = lang_manager.get(u"epg_title"_s);
        auto f = language_manager->get(QLatin1String("back"));
        const char* rows[] = {translation_key("theme_dark"), translation_key( "theme_light" )};
        // Not translation look-ups:
        auto g = py::get(obj, "name", fallback);
        auto h = db->get_setting("language", "tr");
        auto i = settings.get("time_format");
        auto j = lang.get(key_variable);
        auto k = std::get<QString>(value);
    )src");
    const std::vector<std::string> expected = {
        "get:back",         "get:cancel",    "get:epg_title",
        "get:home",         "get:please_wait", "get:search_movie",
        "get_list:days",    "translation_key:theme_dark", "translation_key:theme_light",
    };
    EXPECT_EQ(keys_of(collect_lookups(source)), expected);

    const auto lookups = collect_lookups(QStringLiteral("a\nb\n  lang.get(\"home\")"));
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups.front().line, 3);
}

TEST(UsedTranslationKeys, EveryKeyLookedUpInTheProgramExistsInTurkish) {
    const std::filesystem::path src = std::filesystem::path(ZELVO_SOURCE_ROOT) / "src";
    ASSERT_TRUE(std::filesystem::is_directory(src)) << src;
    const auto& turkish = zelvo::LanguageManager("tr").translations().at("tr");

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        ++files;
        const auto source = QString::fromStdString(zelvo::test::read_file(entry.path()));
        for (const auto& lookup : collect_lookups(source)) {
            const auto where = std::filesystem::relative(entry.path(), src).string() + ":" +
                               std::to_string(lookup.line) + " " + lookup.call + "(\"" + lookup.key + "\")";
            const auto found = turkish.find(lookup.key);
            if (found == turkish.end()) {
                ADD_FAILURE() << where << ": no such key";
                continue;
            }
            // get() of a list, or get_list() of a text, would show the key instead of the text.
            const bool is_list = std::holds_alternative<QStringList>(found->second);
            if (lookup.call == "get") {
                EXPECT_FALSE(is_list) << where << ": a list, use get_list";
            } else if (lookup.call == "get_list") {
                EXPECT_TRUE(is_list) << where << ": a text, use get";
            }
        }
    }
    EXPECT_GT(files, 0);
}
