#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QMouseEvent;

namespace zelvo {

class LanguageManager;

// The dashed "+" tile after the last account card; a press of any mouse button on it asks for a
// new account.
class AddUserCard : public QFrame {
    Q_OBJECT
public:
    // Without translations the caption is the Turkish "Kullanıcı Ekle".
    explicit AddUserCard(const LanguageManager* lang = nullptr, QWidget* parent = nullptr);

    const LanguageManager* lang() const { return lang_; }
    QLabel* plus_lbl() const { return plus_lbl_; }
    QLabel* caption_lbl() const { return caption_lbl_; }

    // "light" gives the light look, any other name the dark one.
    void apply_theme(const QString& theme_name);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    const LanguageManager* lang_;
    QLabel* plus_lbl_ = nullptr;
    QLabel* caption_lbl_ = nullptr;
};

}  // namespace zelvo
