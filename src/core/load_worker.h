#pragma once

#include "core/catalogue_files.h"
#include "core/catalogue_payload.h"

#include <QString>
#include <QThread>

#include <optional>

namespace zelvo {

// Reads one catalogue's data file on a thread of its own and reports once through finished. Only a
// cache whose meta file names `account` is read; any other counts as no file.
class LoadWorker : public QThread {
    Q_OBJECT

public:
    LoadWorker(QString cache_path, QString data_type, QString meta_path,
               std::optional<catalogue_files::CacheAccount> account, QObject* parent = nullptr);

    const QString& cache_path() const { return cache_path_; }
    const QString& data_type() const { return data_type_; }
    // The file as it was read, when it held no JSON text. Read it once finished has arrived.
    const std::optional<catalogue_files::FileIdentity>& unparsable_file() const { return unparsable_; }

Q_SIGNALS:
    // The value read, null when there was no file or it could not be read. Distinct from the
    // thread's own end notification, QThread::finished.
    void finished(const QString& data_type, const zelvo::CataloguePayload& data);

protected:
    void run() override;

private:
    const QString cache_path_;
    const QString data_type_;
    const QString meta_path_;
    const std::optional<catalogue_files::CacheAccount> account_;
    std::optional<catalogue_files::FileIdentity> unparsable_;
};

}  // namespace zelvo
