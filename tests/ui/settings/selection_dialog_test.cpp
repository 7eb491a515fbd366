/*
 * Builds the choice dialog from label and value pairs under a fake parent that supplies theme and
 * language, then checks marking, results, layout and styling. Most tests are tables of cases, with
 * a fresh dialog for each row and SCOPED_TRACE naming the row that failed. Marking and styling are
 * read straight after construction, without showing the dialog. Results need a real modal run: a
 * ModalWatcher callback clicks or presses a key while exec() blocks, and the value is read once
 * exec() has returned. Layout is measured only after show() and a round of events.
 */
#include "ui/settings/selection_dialog.h"

#include "support/fake_dialog_context.h"
#include "support/modal.h"
#include "ui/shell/styles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <optional>
#include <vector>

using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zelvo::SelectionDialog;
using zelvo::Styles;
using zelvo::test::FakeDialogContext;
using zelvo::test::ModalWatcher;

namespace {

using Options = std::vector<SelectionDialog::Option>;

// Label first, stored value second. The tests rely on this order: index 0 is "dark" and index 1 is
// "light", so swapping the entries would break the click cases and the style checks.
const Options THEMES = {{QStringLiteral("Koyu"), QStringLiteral("dark")}, {QStringLiteral("Açık"), QStringLiteral("light")}};

// Marked buttons carry the bold block after the base one; unmarked ones only the base.
bool looks_marked(const QPushButton* button) { return button->styleSheet().contains(QStringLiteral("font-weight: bold")); }

TEST(SelectionDialog, EveryOptionWithTheCurrentValueIsMarked) {
    struct Case {
        const char* name;
        Options options;
        QString current;
        // One flag for each option, in option order. In "two alike" the current value "x" belongs
        // to A and C, so the flags are true, false, true: marking goes by value and does not stop
        // at the first match.
        std::vector<bool> marked;
    };
    const Case cases[] = {
        {"one", THEMES, QStringLiteral("light"), {false, true}},
        {"none", THEMES, QStringLiteral("blue"), {false, false}},
        {"two alike",
         {{QStringLiteral("A"), QStringLiteral("x")}, {QStringLiteral("B"), QStringLiteral("y")},
          {QStringLiteral("C"), QStringLiteral("x")}},
         QStringLiteral("x"),
         {true, false, true}},
        {"empty list", {}, QStringLiteral("x"), {}},
    };
    FakeDialogContext parent(QStringLiteral("dark"));
    // The fake parent's language decides the cancel text, so "tr" is what makes the button read
    // "İptal" below.
    parent.set_language("tr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionDialog dialog(QStringLiteral("Title"), c.options, c.current, &parent);
        std::vector<bool> marked;
        std::vector<QString> labels;
        for (const QPushButton* button : dialog.option_buttons()) {
            marked.push_back(looks_marked(button));
            labels.push_back(button->text());
        }
        // Compares length as well as content, so the empty list also proves that no option button
        // is made.
        EXPECT_THAT(marked, ElementsAreArray(c.marked));
        std::vector<QString> expected_labels;
        for (const auto& [label, value] : c.options) expected_labels.push_back(label);
        EXPECT_THAT(labels, ElementsAreArray(expected_labels));
        EXPECT_EQ(dialog.cancel_button()->text(), QStringLiteral("İptal"));
    }
}

TEST(SelectionDialog, AClickOnAnOptionAcceptsWithItsValueAndCancelOrEscapeGiveNone) {
    struct Case {
        const char* name;
        int option;  // -1: cancel button, -2: Escape
        int result;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {"other option", 1, QDialog::Accepted, QStringLiteral("light")},
        {"marked option", 0, QDialog::Accepted, QStringLiteral("dark")},
        {"cancel", -1, QDialog::Rejected, std::nullopt},
        {"escape", -2, QDialog::Rejected, std::nullopt},
    };
    FakeDialogContext parent(QStringLiteral("dark"));
    parent.set_language("en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case and deleted by hand only after selected_value() has been
        // read, because the result is asked for once the dialog has closed.
        auto* dialog = new SelectionDialog(QStringLiteral("Theme"), THEMES, QStringLiteral("dark"), &parent);
        // Must exist before exec() is called: exec() does not return until the dialog closes, and
        // the closing input comes from this callback.
        ModalWatcher watcher([&](QWidget* modal) {
            ASSERT_EQ(modal, dialog);
            if (c.option >= 0) QTest::mouseClick(dialog->option_buttons().at(c.option), Qt::LeftButton);
            else if (c.option == -1) QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
            else QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog->exec(), c.result);
        EXPECT_TRUE(watcher.fired());
        // Picking the option that was already marked still yields its value. An empty optional
        // therefore means the dialog was dismissed, not that the choice stayed the same.
        EXPECT_EQ(dialog->selected_value(), c.value);
        delete dialog;
    }
}

TEST(SelectionDialog, TenOptionsScrollWhileHeadingAndCancelStayInTheWindow) {
    Options options;
    // Labels run from "Language 0" to "Language 9" with the values "0" to "9", so the current
    // value "3" matches exactly one of them.
    for (int i = 0; i < 10; ++i) options.emplace_back(QStringLiteral("Language %1").arg(i), QString::number(i));
    FakeDialogContext parent(QStringLiteral("light"));
    parent.set_language("en");
    SelectionDialog dialog(QStringLiteral("Select Language"), options, QStringLiteral("3"), &parent);
    dialog.show();
    // Lets the pending show and layout events run; the sizes and scroll ranges read below are not
    // settled before that.
    QApplication::processEvents();

    EXPECT_EQ(dialog.size(), QSize(350, 500));
    auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("options_area"));
    ASSERT_NE(area, nullptr);
    // A maximum above zero means the content is taller than the visible area; zero on the
    // horizontal bar means nothing is cut off sideways.
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    // Full-width buttons: each as wide as the area's content less the room kept for the scroll bar.
    EXPECT_EQ(dialog.option_buttons().front()->width(), area->widget()->width() - 5);
    // geometry() is given in the coordinates of the parent widget, so it can be compared with this
    // rectangle for widgets that sit directly in the dialog.
    const QRect inside = dialog.rect();
    auto* heading = dialog.findChild<QLabel*>(QStringLiteral("title_label"));
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(inside.contains(heading->geometry()));
    EXPECT_TRUE(inside.contains(dialog.cancel_button()->geometry()));
    EXPECT_EQ(dialog.cancel_button()->text(), QStringLiteral("Cancel"));
}

TEST(SelectionDialog, ThemeAndCancelTextComeFromTheParent) {
    struct Case {
        const char* name;
        // When false, the dialog gets a null parent although the fake one is still built. Its "en"
        // then has no effect and the cancel text is "İptal".
        bool has_parent;
        std::optional<QString> theme;
        const char* cancel;
        bool light;
    };
    const Case cases[] = {
        {"no parent", false, std::nullopt, "İptal", false},
        {"light parent", true, QStringLiteral("light"), "Cancel", true},
        {"parent without theme", true, std::nullopt, "Cancel", false},
        {"unknown theme", true, QStringLiteral("blue"), "Cancel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDialogContext parent(c.theme);
        parent.set_language("en");
        SelectionDialog dialog(QStringLiteral("T"), THEMES, QStringLiteral("dark"), c.has_parent ? &parent : nullptr);
        EXPECT_EQ(dialog.cancel_button()->text(), QString::fromUtf8(c.cancel));
        // Only the exact value "light" selects the light style; no parent, no theme and the
        // unknown "blue" all end up dark.
        const QString theme = c.light ? QStringLiteral("light") : QStringLiteral("dark");
        // The shared style has to come first in the sheet; the scroll bar rules checked further
        // down may follow it.
        EXPECT_THAT(dialog.styleSheet().toStdString(), StartsWith(Styles::get_dialog_style(theme).toStdString()));
        // The current value is "dark", so index 1, "light", is the unmarked button and shows the
        // base colours.
        const QString unmarked = dialog.option_buttons().at(1)->styleSheet();
        EXPECT_THAT(unmarked.toStdString(), HasSubstr(c.light ? "background-color: #E0E0E0; color: #333;"
                                                              : "background-color: #2B2B2B; color: white;"));
        EXPECT_THAT(dialog.styleSheet().toStdString(),
                    HasSubstr(c.light ? "width: 8px; background: #F0F0F0;" : "width: 8px; background: transparent;"));
        // Only the cancel button shows the pointing hand.
        EXPECT_EQ(dialog.cancel_button()->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(dialog.option_buttons().at(0)->cursor().shape(), Qt::ArrowCursor);
    }
}

}  // namespace
