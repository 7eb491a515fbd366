#pragma once

#include <QString>
#include <QWidget>

class QTextDocument;

namespace zelvo {

// A word-wrapped label for rich text that comes from outside (the agreement, announcements, plots).
// Its document never loads a resource: images, style sheets and other references, local or remote,
// stay empty. Colour and font come from the widget's palette and font, so style sheets set them as
// on a label. Its height follows the text for the width it gets.
class RichTextLabel : public QWidget {
    Q_OBJECT
public:
    explicit RichTextLabel(QWidget* parent = nullptr);

    // Read as Qt's HTML subset, also when it holds no markup.
    void set_rich_text(const QString& text);
    // Shown exactly as given.
    void set_plain_text(const QString& text);
    // What was set last.
    const QString& text() const { return text_; }
    Qt::TextFormat text_format() const { return format_; }

    // Line height as a multiple of the font's, for every paragraph (1.0: the font's own).
    void set_line_height(qreal factor);

    const QTextDocument* document() const { return document_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply_line_height();
    void content_changed();

    QTextDocument* document_;
    QString text_;
    Qt::TextFormat format_ = Qt::PlainText;
    qreal line_height_ = 1.0;
};

}  // namespace zelvo
