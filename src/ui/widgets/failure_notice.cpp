/*
 * Builds the translated texts for failed saves, database access, starts and update undos, and can
 * show the database one in a message box. The text functions only join strings from their
 * arguments, so a caller may show the result wherever it likes. Database and start failures share
 * one tail, made by explained, which turns the kind of problem into a translated reason through
 * problem_key. tell_database_failure settles the language first, then builds its text and shows
 * it.
 */
#include "ui/widgets/failure_notice.h"

#include "ui/shell/dialog_context.h"
#include "ui/widgets/custom_message_box.h"
#include "utils/language.h"

namespace zelvo {
namespace {

// Gives null for a problem with no wording of its own, and explained then leaves that paragraph
// out. There is no default label, so a compiler that checks switches over enums can point out a
// new enumerator.
const char* problem_key(DatabaseProblem problem) {
    switch (problem) {
    case DatabaseProblem::full: return translation_key("db_problem_full");
    case DatabaseProblem::read_only: return translation_key("db_problem_read_only");
    case DatabaseProblem::read_only_disk: return translation_key("db_problem_read_only_disk");
    case DatabaseProblem::folder_in_place: return translation_key("db_problem_folder_in_place");
    case DatabaseProblem::held: return translation_key("db_problem_held");
    case DatabaseProblem::damaged: return translation_key("db_problem_damaged");
    case DatabaseProblem::unreadable: return translation_key("db_problem_unreadable");
    case DatabaseProblem::gone: return translation_key("db_problem_gone");
    case DatabaseProblem::other: break;
    }
    return nullptr;
}

// The reason in the user's terms, when there is one, then the file and the system's text.
QString explained(const LanguageManager& lang, const DatabaseFailure& failure) {
    // Each paragraph brings its own blank line in front, so callers append the result straight to
    // a headline. For a full disk, file "a.db" and reason "no space" this gives the translated
    // sentence, then "a.db: no space"; an empty reason leaves "a.db" without the colon.
    QString text;
    if (const char* key = problem_key(failure.problem)) text += QStringLiteral("\n\n") + lang.get(key);
    text += QStringLiteral("\n\n") + QString::fromStdString(failure.file);
    if (!failure.reason.empty()) text += QStringLiteral(": ") + QString::fromStdString(failure.reason);
    return text;
}

}  // namespace

QString store_failure_text(const LanguageManager& lang, UserStore store, const QString& file, const QString& reason) {
    const QString headline =
        store == UserStore::favorites ? lang.get("save_failed_favorites") : lang.get("save_failed_history");
    return headline + QStringLiteral("\n\n") + file + QStringLiteral(": ") + reason + QStringLiteral("\n\n") +
           lang.get("save_failed_kept");
}

QString database_failure_text(const LanguageManager& lang, DatabaseAccess access, const DatabaseFailure& failure) {
    QString headline;
    switch (access) {
    case DatabaseAccess::change: headline = lang.get("save_failed_database"); break;
    case DatabaseAccess::read: headline = lang.get("db_read_failed"); break;
    case DatabaseAccess::hidden_categories: headline = lang.get("db_hidden_categories_unknown"); break;
    }
    return headline + explained(lang, failure);
}

QString start_failure_text(const LanguageManager& lang, const std::filesystem::path& folder,
                           const DatabaseFailure& failure) {
    // A single line break keeps the folder right under the headline; explained opens the next
    // paragraph itself.
    return lang.get("db_start_failed") + QStringLiteral("\n") + QString::fromStdString(folder.string()) +
           explained(lang, failure);
}

QString update_undo_unfinished_text(const LanguageManager& lang, const std::filesystem::path& program_dir,
                                    const QString& why) {
    return lang.get("update_undo_unfinished") + QStringLiteral("\n\n") + lang.get("update_undo_next_start") +
           QStringLiteral("\n\n") + QString::fromStdString(program_dir.string()) + QStringLiteral(": ") + why;
}

void tell_database_failure(QWidget* parent, DatabaseAccess access, const DatabaseFailure& failure,
                           const LanguageManager* lang) {
    // Lives until the program ends, so the pointer taken to it below stays valid for the box.
    static const LanguageManager fallback;
    // The order matters: the caller's language, then the parent's, then the fallback. After these
    // two lines lang is never null, which the dereferences below rely on.
    if (!lang) lang = dialog_lang(parent);
    if (!lang) lang = &fallback;
    CustomMessageBox::show_info(parent, lang->get("error"), database_failure_text(*lang, access, failure), lang);
}

}  // namespace zelvo
