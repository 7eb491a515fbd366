#pragma once

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace zelvo {

class RichTextLabel;

// The user agreement shown before the first account is added. It fetches the text from the maker's
// service while it is built (on the GUI thread, at most 5 s); accepting it is remembered nowhere.
// The caller runs it modally: accepted only through btn_accept ("Kabul Ediyorum"); btn_cancel and
// Escape reject.
class AgreementDialog : public QDialog {
    Q_OBJECT
public:
    explicit AgreementDialog(QWidget* parent = nullptr);

    QWidget* content_widget() const { return content_widget_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    // The agreement as rich text, or the loading or a failure text.
    RichTextLabel* agreement_label() const { return agreement_label_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_accept() const { return btn_accept_; }

    // Fetches the text and shows it, or one of the failure texts; never throws.
    void load_agreement();

private:
    QWidget* content_widget_;
    QVBoxLayout* content_layout_;
    RichTextLabel* agreement_label_;
    QPushButton* btn_cancel_;
    QPushButton* btn_accept_;
};

}  // namespace zelvo
