#include "utils/language.h"

#include <utility>

namespace zelvo {

LanguageManager::LanguageManager(std::optional<std::string> initial_lang)
    : current_lang_(initial_lang ? std::move(*initial_lang) : std::string("tr")),
      translations_(&translation_table()) {}

void LanguageManager::set_language(std::string_view lang_code) {
    if (translations_->find(lang_code) != translations_->end()) current_lang_ = std::string(lang_code);
}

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

}  // namespace zelvo
