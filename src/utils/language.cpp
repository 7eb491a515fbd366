/*
 * Looks up interface texts by language and key in one fixed table, and works out the system's
 * language from environment variables. The getters go through find and then check that the value
 * has the type they return, so a text and a list never stand in for each other.
 */
#include "utils/language.h"

#include <QString>

#include <cstdlib>
#include <utility>

namespace zelvo {

LanguageManager::LanguageManager(std::optional<std::string> initial_lang)
    : current_lang_(initial_lang ? std::move(*initial_lang) : std::string("tr")),
      translations_(&translation_table()) {}

void LanguageManager::set_language(std::string_view lang_code) {
    if (translations_->find(lang_code) != translations_->end()) current_lang_ = std::string(lang_code);
}

// Null means that the language or the key is missing. Otherwise the pointer leads into the table
// itself, so a later set_language does not invalidate it.
const TranslationValue* LanguageManager::find(std::string_view key) const {
    const auto language = translations_->find(current_lang_);
    if (language == translations_->end()) return nullptr;
    const auto entry = language->second.find(key);
    return entry == language->second.end() ? nullptr : &entry->second;
}

QString LanguageManager::get(const TranslationKey& key) const {
    const auto* value = find(key.view());
    if (const auto* text = value ? std::get_if<QString>(value) : nullptr) return *text;
    return key.text();
}

QString LanguageManager::get(const TranslationKey& key, const QString& fallback) const {
    const auto* value = find(key.view());
    if (const auto* text = value ? std::get_if<QString>(value) : nullptr) return *text;
    return fallback;
}

QStringList LanguageManager::get_list(const TranslationKey& key) const {
    return get_list(key, QStringList{key.text()});
}

QStringList LanguageManager::get_list(const TranslationKey& key, const QStringList& fallback) const {
    const auto* value = find(key.view());
    if (const auto* list = value ? std::get_if<QStringList>(value) : nullptr) return *list;
    return fallback;
}

namespace {

const char* set_variable(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset, so the search in system_language moves on
    // to the next name.
    return value && *value ? value : nullptr;
}

// "de_AT.UTF-8@euro" is German; none when it is none of the program's languages.
std::optional<std::string> program_language_of(std::string_view locale) {
    // Without a separator find_first_of returns npos and substr keeps the whole name, so "de"
    // stays "de".
    const std::string code(locale.substr(0, locale.find_first_of("_.@")));
    if (translation_table().count(code) == 0) return std::nullopt;
    return code;
}

}  // namespace

std::optional<std::string> system_language() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first variable set decides, even if its language turns out to be unknown; later ones
        // are not tried.
        if ((locale = set_variable(name))) break;
    }
    // No locale at all counts as plain C too, so LANGUAGE alone has no effect.
    const bool plain_c = !locale || std::string_view(locale) == "C" || std::string_view(locale) == "POSIX";
    if (const char* list = set_variable("LANGUAGE"); list && !plain_c) {
        for (const QString& entry : QString::fromLocal8Bit(list).split(u':', Qt::SkipEmptyParts)) {
            if (auto code = program_language_of(entry.toStdString())) return code;
        }
    }
    if (!locale) return std::nullopt;
    return program_language_of(locale);
}

}  // namespace zelvo
