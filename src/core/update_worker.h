#pragma once

#include "core/catalogue_payload.h"

#include <QString>
#include <QThread>

#include <memory>

namespace zelvo {

class XtreamAPI;

// Downloads one catalogue (its category list, then its item list) on a thread of its own and reports
// once through finished. Asked to stop (requestInterruption), it abandons the download and reports
// failure.
class UpdateWorker : public QThread {
    Q_OBJECT

public:
    UpdateWorker(std::shared_ptr<XtreamAPI> api, QString data_type, QObject* parent = nullptr);

    const QString& data_type() const { return data_type_; }

Q_SIGNALS:
    // The payload is null on failure. Distinct from the thread's own end notification, QThread::finished.
    void finished(const QString& data_type, bool success, const zelvo::CataloguePayload& data);

protected:
    void run() override;

private:
    const std::shared_ptr<XtreamAPI> api_;
    const QString data_type_;
};

}  // namespace zelvo
