#pragma once

#include "core/database_failure.h"
#include "core/save_failures.h"

#include <QString>

#include <filesystem>

class QWidget;

namespace zelvo {

class LanguageManager;

// What the user is told of a save of favourites or history that failed: the store keeps the change.
QString store_failure_text(const LanguageManager& lang, UserStore store, const QString& file, const QString& reason);

// Whether the failed call was to change the database or to read it; hidden_categories is a read of
// what parental control hides, without which a page lists no categories.
enum class DatabaseAccess { change, read, hidden_categories };

// What failed, why in the user's terms with what to do, then the file and the system's own text.
QString database_failure_text(const LanguageManager& lang, DatabaseAccess access, const DatabaseFailure& failure);
// The start's own: the data folder that cannot be used, why and what to do, then the system's text.
QString start_failure_text(const LanguageManager& lang, const std::filesystem::path& folder,
                           const DatabaseFailure& failure);

// What a start tells once its window shows, when the undo of an update cut short did not finish:
// that the program put back runs over a folder not wholly undone, what to do, then the program
// folder and why in the system's words.
QString update_undo_unfinished_text(const LanguageManager& lang, const std::filesystem::path& program_dir,
                                    const QString& why);

// Tells the user at once in a themed box over parent, in lang, else in the language the parent
// offers as a dialog context, else in the program's first, its button too; returns once the box is
// closed.
void tell_database_failure(QWidget* parent, DatabaseAccess access, const DatabaseFailure& failure,
                           const LanguageManager* lang = nullptr);

}  // namespace zelvo
