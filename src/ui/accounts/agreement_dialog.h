#pragma once

#include <QDialog>
#include <QString>

#include <chrono>

class QPushButton;
class QVBoxLayout;

namespace zelvo {

class RichTextLabel;

// What the agreement's label shows: the agreement itself as rich text, or a failure text as plain text.
struct AgreementText {
    QString text;
    Qt::TextFormat format = Qt::PlainText;
};

// The user agreement shown before the first account is added. The opener fetches the text first
// (load_agreement, off the GUI thread), so that the dialog shows it from its first appearance;
// accepting it is remembered nowhere. The caller runs it modally: accepted only through btn_accept
// ("Kabul Ediyorum"); btn_cancel and Escape reject.
class AgreementDialog : public QDialog {
    Q_OBJECT
public:
    explicit AgreementDialog(const AgreementText& agreement, QWidget* parent = nullptr);

    static constexpr std::chrono::milliseconds AGREEMENT_TIMEOUT{5000};

    // Asks the maker's service for the agreement, waiting up to the time-out for the connection and for
    // each piece of the answer, and three times as long for the whole answer, and gives what the label
    // shows: the first 100,000 characters of the text, or one of the failure texts. Never throws;
    // touches no widget, so any thread may call it.
    static AgreementText load_agreement(std::chrono::milliseconds timeout = AGREEMENT_TIMEOUT);

    QWidget* content_widget() const { return content_widget_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    // The agreement as rich text, or a failure text.
    RichTextLabel* agreement_label() const { return agreement_label_; }
    QPushButton* btn_cancel() const { return btn_cancel_; }
    QPushButton* btn_accept() const { return btn_accept_; }

private:
    QWidget* content_widget_;
    QVBoxLayout* content_layout_;
    RichTextLabel* agreement_label_;
    QPushButton* btn_cancel_;
    QPushButton* btn_accept_;
};

}  // namespace zelvo
