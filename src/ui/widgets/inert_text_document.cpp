#include "ui/widgets/inert_text_document.h"

#include <QAbstractTextDocumentLayout>
#include <QTextObjectInterface>

namespace zelvo {
namespace {

// Stands in for Qt's image handler, which reads any <img> whose name is a file path straight from
// the disk when the document gave it nothing.
class InertImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat&) override { return {0, 0}; }
    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

}  // namespace

InertTextDocument::InertTextDocument(QObject* parent) : QTextDocument(parent) {
    setResourceProvider([](const QUrl&) { return QVariant(); });
    documentLayout()->registerHandler(QTextFormat::ImageObject, new InertImageHandler(this));
}

QVariant InertTextDocument::loadResource(int, const QUrl&) { return {}; }

}  // namespace zelvo

#include "inert_text_document.moc"
