/*
 * Checks which theme a dialog takes from its parent and main window, and which language it finds
 * through its parent. The theme test walks a table, building a fake parent for each row and
 * attaching a fake main window only where the row has one. The second test covers parents that
 * offer nothing: the theme falls back to dark and the language is null.
 */
#include "ui/shell/dialog_context.h"

#include "support/fake_dialog_context.h"

#include <gtest/gtest.h>

#include <optional>

using zelvo::dialog_lang;
using zelvo::dialog_theme;
using zelvo::ThemeOrder;
using zelvo::test::FakeDialogContext;

namespace {

const std::optional<QString> none = std::nullopt;
QString t(const char* name) { return QString::fromUtf8(name); }

// A nullopt theme means that side offers none. main_theme counts only when has_main_window is
// true, since the window is otherwise not attached.
struct ThemeCase {
    const char* name;
    ThemeOrder order;
    std::optional<QString> own;
    bool has_main_window;
    std::optional<QString> main_theme;
    QString expected;
};

}  // namespace

TEST(DialogContext, ThemeFollowsTheOrderOfTheDialog) {
    // The two "first" orders fall back to the other side: own dark with window light gives dark
    // under own_first, light under main_window_first. The two "only" orders go straight to dark
    // when their one side has nothing.
    const ThemeCase cases[] = {
        {"own wins over the main window", ThemeOrder::own_first, t("light"), true, t("dark"), t("light")},
        {"own dark wins over a light window", ThemeOrder::own_first, t("dark"), true, t("light"), t("dark")},
        // An own theme that is not set still wins; the empty name then gives the dark look.
        {"own unset still wins", ThemeOrder::own_first, t(""), true, t("light"), t("")},
        {"no own theme: the main window's", ThemeOrder::own_first, none, true, t("light"), t("light")},
        {"neither has one", ThemeOrder::own_first, none, true, none, t("dark")},
        {"no own theme, no main window", ThemeOrder::own_first, none, false, none, t("dark")},
        {"main window wins over own", ThemeOrder::main_window_first, t("dark"), true, t("light"), t("light")},
        {"main window without a theme", ThemeOrder::main_window_first, t("light"), true, none, t("light")},
        {"no main window: own", ThemeOrder::main_window_first, t("light"), false, none, t("light")},
        {"own only ignores the window", ThemeOrder::own_only, none, true, t("light"), t("dark")},
        {"own only", ThemeOrder::own_only, t("light"), true, t("dark"), t("light")},
        {"window only ignores own", ThemeOrder::main_window_only, t("light"), false, none, t("dark")},
        {"window only", ThemeOrder::main_window_only, t("dark"), true, t("light"), t("light")},
    };
    for (const auto& c : cases) {
        // Declared before parent, so it outlives the parent that is given its address.
        FakeDialogContext window(c.main_theme);
        FakeDialogContext parent(c.own);
        if (c.has_main_window) parent.set_main_window(&window);
        EXPECT_EQ(dialog_theme(&parent, c.order), c.expected) << c.name;
    }
}

TEST(DialogContext, ParentWithoutContextOffersNothing) {
    QWidget plain;
    for (const auto order : {ThemeOrder::own_first, ThemeOrder::main_window_first, ThemeOrder::own_only,
                             ThemeOrder::main_window_only}) {
        EXPECT_EQ(dialog_theme(nullptr, order), t("dark"));
        EXPECT_EQ(dialog_theme(&plain, order), t("dark"));
    }
    EXPECT_EQ(dialog_lang(nullptr), nullptr);
    EXPECT_EQ(dialog_lang(&plain), nullptr);

    FakeDialogContext parent(t("light"));
    EXPECT_EQ(dialog_lang(&parent), nullptr);
    parent.set_language("en");
    // Stops the test on null, before the next line dereferences the pointer.
    ASSERT_NE(dialog_lang(&parent), nullptr);
    EXPECT_EQ(dialog_lang(&parent)->current_lang(), "en");
}
