/*
 * Turns one catalogue file into a single finished signal: the constructor only stores the inputs,
 * and run() reads, logs any failure and emits on every handled path.
 */
#include "core/load_worker.h"

#include "utils/logger.h"

#include <QFile>

#include <utility>

namespace zelvo {

LoadWorker::LoadWorker(QString cache_path, QString data_type, QString meta_path,
                       std::optional<catalogue_files::CacheAccount> account, QObject* parent)
    : QThread(parent),
      cache_path_(std::move(cache_path)),
      data_type_(std::move(data_type)),
      meta_path_(std::move(meta_path)),
      account_(std::move(account)) {}

void LoadWorker::run() {
    // Keeps its default value if the read throws, so the emit below still has a payload to send.
    CataloguePayload data;
    try {
        // The callback lets requestInterruption() from another thread reach the read in progress.
        catalogue_files::DataFileRead read = catalogue_files::read_data_file(
            QFile::encodeName(cache_path_).toStdString(), QFile::encodeName(meta_path_).toStdString(), account_,
            [this] { return isInterruptionRequested(); });
        if (!read.error.empty()) {
            ZPRINT_LOGGED("core.load_worker", QStringLiteral("Load failed for ") + data_type_ + QStringLiteral(": ") +
                       QString::fromStdString(read.error));
        }
        // Written before the emit, so that whoever receives finished sees the settled value
        // without a lock.
        unparsable_ = read.unparsable;
        data = std::move(read.value);
    } catch (const std::exception& error) {
        ZPRINT_LOGGED("core.load_worker", QStringLiteral("Load failed for ") + data_type_ + QStringLiteral(": ") +
                   QString::fromLocal8Bit(error.what()));
    }
    Q_EMIT finished(data_type_, data);
}

}  // namespace zelvo
