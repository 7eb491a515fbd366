/*
 * Checks the application's style sheets in two ways. Their texts are compared with golden files,
 * for each getter in both themes and for the two window sheets. Then each text is applied to a
 * window full of widgets while a message handler collects what Qt complains about. The getter
 * table serves both ways, so a getter added there is compared and parsed, and needs a golden file
 * for each theme.
 */
#include "ui/shell/styles.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

using zelvo::Styles;
using zelvo::test::data_path;
using zelvo::test::read_file;

namespace {

// The comparison is exact, so a changed space or line end in the .qss file also counts as a
// difference.
QString golden(const std::string& name) {
    return QString::fromStdString(read_file(data_path("styles/" + name + ".qss")));
}

// One style getter and the stem of its golden files: "input" stands for input_light.qss and
// input_dark.qss. The call without an argument is kept apart because a std::function does not
// carry default arguments.
struct Getter {
    std::string name;
    std::function<QString(const QString&)> call;
    std::function<QString()> call_default;
};

const std::vector<Getter>& getters() {
    static const std::vector<Getter> all = {
        {"input", [](const QString& t) { return Styles::get_input_style(t); }, [] { return Styles::get_input_style(); }},
        {"combo", [](const QString& t) { return Styles::get_combo_style(t); }, [] { return Styles::get_combo_style(); }},
        {"list", [](const QString& t) { return Styles::get_list_style(t); }, [] { return Styles::get_list_style(); }},
        {"card", [](const QString& t) { return Styles::get_card_style(t); }, [] { return Styles::get_card_style(); }},
        {"dialog", [](const QString& t) { return Styles::get_dialog_style(t); },
         [] { return Styles::get_dialog_style(); }},
    };
    return all;
}

// Collects what Qt's style-sheet parser complains about while the handler is installed.
class ParseWarnings {
public:
    // The list is static because a message handler is a plain function pointer and its lambda can
    // capture nothing. It is emptied here, so texts from an earlier probe do not count. Messages
    // of every type are collected and not passed on, so an unrelated warning would also fail a
    // check.
    ParseWarnings() {
        messages().clear();
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            messages().push_back(text);
        });
    }
    // Puts the former handler back, also when a failed ASSERT leaves the test early.
    ~ParseWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& messages() {
        static QStringList list;
        return list;
    }

private:
    QtMessageHandler previous_;
};

// A window holding one of every widget kind the texts name, so that each rule gets parsed and matched.
void polish_with(const QString& sheet) {
    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    // A child of the central widget but not part of the layout, so that rules for dialogs and for
    // labels inside them have something to match.
    auto* dialog = new QDialog(central);
    new QLabel(QStringLiteral("label"), dialog);
    const QList<QWidget*> widgets = {
        new QLabel(QStringLiteral("label")), new QPushButton(QStringLiteral("button")),
        new QLineEdit,                        new QComboBox,
        new QListWidget,                      new QScrollArea,
        new QSplitter,                        new QCheckBox(QStringLiteral("check")),
        new QTableWidget(2, 2),               new QFrame,
    };
    // The layout gives the widgets to the central widget and the window takes that one, so all of
    // them are deleted with the window.
    for (auto* widget : widgets) layout->addWidget(widget);
    window.setCentralWidget(central);
    window.setStyleSheet(sheet);
    window.ensurePolished();
    // The window is never shown, so each widget is polished by hand; the search is recursive and
    // also reaches inner parts such as the table's headers.
    for (auto* widget : window.findChildren<QWidget*>()) widget->ensurePolished();
    // Paints the window into a pixmap, so the rules are used for drawing as well.
    window.grab();
}

}  // namespace

TEST(Styles, GettersGiveTheGoldenTextOfTheirTheme) {
    // Only the exact word "light" selects the light text.
    const QStringList dark_names = {QStringLiteral("dark"), QString(),          QStringLiteral(""),
                                    QStringLiteral("Light"), QStringLiteral("LIGHT"), QStringLiteral(" light"),
                                    QStringLiteral("light "), QStringLiteral("blue")};
    for (const auto& getter : getters()) {
        SCOPED_TRACE(getter.name);
        const QString light = golden(getter.name + "_light");
        const QString dark = golden(getter.name + "_dark");
        // If both golden texts were equal, for instance both empty, the checks below could not
        // tell the themes apart.
        ASSERT_NE(light, dark);
        EXPECT_EQ(getter.call(QStringLiteral("light")), light);
        EXPECT_EQ(getter.call_default(), dark);
        for (const auto& name : dark_names) EXPECT_EQ(getter.call(name), dark) << name.toStdString();
    }
}

TEST(Styles, WindowSheetsAreTheGoldenTexts) {
    EXPECT_EQ(QString::fromUtf8(Styles::DARK_THEME), golden("dark_theme"));
    EXPECT_EQ(QString::fromUtf8(Styles::LIGHT_THEME), golden("light_theme"));
}

TEST(Styles, EveryTextParsesAsAStyleSheet) {
    {
        // The probe must notice a broken sheet, or the check below proves nothing.
        ParseWarnings warnings;
        // The closing brace is left out on purpose.
        polish_with(QStringLiteral("QLabel { color: red; "));
        ASSERT_TRUE(ParseWarnings::messages().join('\n').contains(QLatin1String("Could not parse")));
    }
    QStringList sheets = {QString::fromUtf8(Styles::DARK_THEME), QString::fromUtf8(Styles::LIGHT_THEME),
                          QString::fromUtf8(Styles::SIDEBAR_STYLE)};
    for (const auto& getter : getters()) {
        sheets << getter.call(QStringLiteral("dark")) << getter.call(QStringLiteral("light"));
    }
    // The dark scroll bars and the frames of open lists; the light scroll bars have no text of their own.
    sheets << Styles::get_scroll_bar_style() << Styles::get_combo_popup_style()
           << Styles::get_combo_popup_style(QStringLiteral("light"));
    // An empty text would pass the parse check without showing anything, so it is checked here and
    // kept out of the list.
    EXPECT_TRUE(Styles::get_scroll_bar_style(QStringLiteral("light")).isEmpty());
    for (const auto& sheet : sheets) {
        // A new collector for each sheet, so a failure shows only the complaints about the sheet
        // printed with it.
        ParseWarnings warnings;
        polish_with(sheet);
        EXPECT_TRUE(ParseWarnings::messages().isEmpty())
            << ParseWarnings::messages().join('\n').toStdString() << "\n" << sheet.toStdString();
    }
}
