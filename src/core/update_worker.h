#pragma once

#include "core/catalogue_payload.h"

#include <QString>
#include <QThread>

#include <memory>
#include <string>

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
    // The data file text of a successful download, made on this thread so that the GUI thread only
    // has to write it. Taken once, after finished has arrived.
    std::shared_ptr<const std::string> take_cache_text() { return std::move(cache_text_); }

Q_SIGNALS:
    // The payload is null on failure. Distinct from the thread's own end notification, QThread::finished.
    void finished(const QString& data_type, bool success, const zelvo::CataloguePayload& data);

protected:
    void run() override;

private:
    const std::shared_ptr<XtreamAPI> api_;
    const QString data_type_;
    std::shared_ptr<const std::string> cache_text_;
};

}  // namespace zelvo
