#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>
#include <variant>

namespace zelvo {

// A label's text, or the list of texts that `days` and `months` hold.
using TranslationValue = std::variant<QString, QStringList>;
// Key to value for one language; std::less<> lets lookups take a string_view without a copy.
using LanguageTable = std::map<std::string, TranslationValue, std::less<>>;
// Language code to its table.
using TranslationTable = std::map<std::string, LanguageTable, std::less<>>;

// The program's fixed translations of ten languages, built on first use and never changed.
const TranslationTable& translation_table();

}  // namespace zelvo
