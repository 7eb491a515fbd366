#pragma once

#include "core/catalogue_files.h"
#include "core/catalogue_payload.h"

#include <QString>
#include <QThread>

#include <functional>

namespace zelvo {

// Writes one downloaded catalogue's data file and then its meta file, which names the account, on a
// thread of its own, each atomically, and reports once through finished. A meta file of another
// account goes just before the data file is replaced, so that a crash between the two writes leaves a
// cache of nobody's, never one that looks like the wrong account's. Asked to stop (requestInterruption)
// before the data file is complete, it leaves both files as they were and reports nothing.
class CacheWriter : public QThread {
    Q_OBJECT

public:
    // Called on the writing thread before each piece of the data file goes out (tests hold a write there).
    using BeforePiece = std::function<void(const QString& data_type)>;

    CacheWriter(QString data_type, QString data_path, QString meta_path, catalogue_files::CacheAccount account,
                CataloguePayload data, BeforePiece before_piece = {}, QObject* parent = nullptr);

    const QString& data_type() const { return data_type_; }

Q_SIGNALS:
    // success when both files were written, else why not. Distinct from the thread's own end
    // notification, QThread::finished.
    void finished(const QString& data_type, bool success, const zelvo::CataloguePayload& data, const QString& error);

protected:
    void run() override;

private:
    const QString data_type_;
    const QString data_path_;
    const QString meta_path_;
    const catalogue_files::CacheAccount account_;
    const CataloguePayload data_;
    const BeforePiece before_piece_;
};

}  // namespace zelvo
