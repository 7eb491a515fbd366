#pragma once

#include <QTextDocument>

namespace zelvo {

// A text document for rich text that comes from outside (the agreement, announcements, plots). Qt's
// own document reads local files for <img>, <link> and relative references on its own; this one
// answers every request with nothing, and its images take no room and draw nothing.
class InertTextDocument : public QTextDocument {
public:
    explicit InertTextDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace zelvo
