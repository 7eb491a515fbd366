#include "core/save_failures.h"

#include "core/database.h"
#include "utils/logger.h"

#include <QFile>

#include <exception>

namespace zelvo {
namespace {

std::shared_ptr<spdlog::logger> database_log() {
    static const auto logger = get_logger("core.database");
    return logger;
}

}  // namespace

SaveFailures& SaveFailures::instance() {
    // Left to the end of the process: a store may save while the last window goes.
    static SaveFailures* failures = new SaveFailures;
    return *failures;
}

void SaveFailures::report(UserStore store, const QString& file, const QString& reason) {
    Q_EMIT save_failed(store, file, reason);
}

bool SaveFailures::take_notice(UserStore store) { return noticed_.insert(store).second; }

bool save_database_change(Database& db, std::string_view what, const std::function<void()>& change) {
    try {
        change();
        return true;
    } catch (const std::exception& error) {
        const std::string file = db.db_path().string();
        ZLOG_ERROR(database_log(), "Could not save {} in {}: {}", what, file, error.what());
        SaveFailures::instance().report(UserStore::database, QFile::decodeName(file.c_str()),
                                        QString::fromLocal8Bit(error.what()));
        return false;
    }
}

}  // namespace zelvo
