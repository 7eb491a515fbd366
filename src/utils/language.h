#pragma once

#include "utils/translations_data.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// A translation key as callers have it at hand: a literal, a std::string or a QString.
class TranslationKey {
public:
    TranslationKey(const char* key) : key_(key) {}
    TranslationKey(std::string_view key) : key_(key) {}
    TranslationKey(const std::string& key) : key_(key) {}
    TranslationKey(const QString& key) : key_(key.toStdString()) {}

    std::string_view view() const { return key_; }
    QString text() const { return QString::fromStdString(key_); }

private:
    std::string key_;
};

// Marks a key that a caller keeps in a table of its own (rows of a dialog, captions of a list) and
// looks up later through a variable, so that the test of used keys finds it too.
constexpr const char* translation_key(const char* key) { return key; }

// The interface texts of one language, looked up by key. The main window owns one per pass of the
// restart loop and hands it to pages and dialogs as `lang`; only the GUI thread uses it.
//
// How to look texts up: write the key as a string literal directly in the call, on an object whose
// name contains "lang", for example
//     lang.get("home")    lang->get("cancel", "İptal")    main_window->lang()->get_list("days")
//     lang_->get(QStringLiteral("search_movie"))
// A test collects these calls across src/ and checks that every key exists in Turkish; a key held
// in a variable is only found when its definition wraps it, as in translation_key("theme_dark").
// Examples in comments are collected too, so they must name real keys.
class LanguageManager {
public:
    // `initial_lang` is the stored setting `language`; any code is kept, also one the table lacks
    // (every lookup then falls back). No setting at all means Turkish.
    explicit LanguageManager(std::optional<std::string> initial_lang = std::string("tr"));

    const std::string& current_lang() const { return current_lang_; }
    // The whole fixed table: language code -> key -> text or list.
    const TranslationTable& translations() const { return *translations_; }

    // Switches only to a code the table has; anything else leaves the language as it was. Stores
    // nothing: the settings page writes the setting itself.
    void set_language(std::string_view lang_code);

    // The key's text in the current language. When the language lacks the key (or the language is
    // unknown) the result is `fallback` when one is passed, even an empty one, else the key itself;
    // never another language's text. A key whose value is a list (`days`, `months`) is no text:
    // get() answers it like a missing key, so use get_list() for those.
    QString get(const TranslationKey& key) const;
    QString get(const TranslationKey& key, const QString& fallback) const;

    // The list of `days` (7 names, Monday first) or `months` (13 entries, the first empty so that
    // month numbers index it). A missing or text-valued key gives `fallback` when one is passed, else
    // a list holding only the key: callers index by weekday or month number, so they must check the
    // size, which is short for a language the table lacks.
    QStringList get_list(const TranslationKey& key) const;
    QStringList get_list(const TranslationKey& key, const QStringList& fallback) const;

private:
    const TranslationValue* find(std::string_view key) const;

    std::string current_lang_;
    const TranslationTable* translations_;
};

// The language the user's system asks for, when it is one of the program's: each entry of LANGUAGE
// in turn (ignored in the "C" locale, as gettext does), then the locale's, from the first of LC_ALL,
// LC_MESSAGES and LANG that is set; "de_AT.UTF-8" gives "de". None otherwise.
std::optional<std::string> system_language();

}  // namespace zelvo
