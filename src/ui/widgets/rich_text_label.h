#pragma once

#include <QString>
#include <QWidget>

class QTextDocument;
class QTimer;

namespace zelvo {

// A word-wrapped label for rich text that comes from outside (the agreement, announcements, plots).
// Its document never loads a resource: images, style sheets and other references, local or remote,
// stay empty. Colour and font come from the widget's palette and font, so style sheets set them as
// on a label. Its height follows the text for the width it gets.
//
// The whole text is laid out once for the width the label is given, never for widths that layouts
// only try: a document lays its whole text out again at every change of its width. Asked for its
// height at a width it has not laid out, the label works it out only as far as its window is tall
// (a text that goes on gives that height plus one) and lays out the whole text on the next turn of
// the event loop, at the width it has by then; it asks its layout for room again when that height
// differs. Once a text taller than the window is laid out, other widths get a height in proportion.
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
    // How many times the whole text has been laid out at the label's own width since it was made.
    int whole_layouts() const { return whole_layouts_; }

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
    // The text width of the document, set only when it changes: every change lays the text out anew.
    void set_text_width(int width) const;
    // Lays out the whole text at the label's own width (once for each width and content), and asks
    // the layout for room again when the height it gave differs.
    void lay_out_whole();
    void schedule_whole_layout() const;

    QTextDocument* document_;
    QTimer* whole_layout_timer_;
    QString text_;
    Qt::TextFormat format_ = Qt::PlainText;
    qreal line_height_ = 1.0;
    // The height of the whole text at laid_out_width_ (a text width), -1 while the text is not laid out.
    int laid_out_width_ = -1;
    int laid_out_height_ = -1;
    int whole_layouts_ = 0;
};

}  // namespace zelvo
