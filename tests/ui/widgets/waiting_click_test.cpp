/*
 * Checks an object that, while it lives, shows the wait cursor for the whole application and
 * disables the clicked control. Waits may overlap, and the cursor returns to normal only when the
 * last one ends. The tests hold them in unique_ptrs to choose the moment each ends.
 */
#include "ui/widgets/waiting_click.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>

#include <memory>
#include <optional>

using zelvo::WaitingClick;

namespace {

// Qt returns null when no override cursor is set, which becomes an empty optional here.
std::optional<Qt::CursorShape> override_shape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

}  // namespace

TEST(WaitingClick, TheWaitCursorAndTheDisabledControlLastAsLongAsAnyWait) {
    QPushButton first;
    QPushButton second;
    auto one = std::make_unique<WaitingClick>(&first);
    EXPECT_EQ(override_shape(), Qt::WaitCursor);
    EXPECT_FALSE(first.isEnabled());
    auto two = std::make_unique<WaitingClick>(&second, WaitingClick::Control::left_enabled);
    EXPECT_TRUE(second.isEnabled());
    // The older wait ends first, so waits need not end in reverse order.
    one.reset();
    EXPECT_TRUE(first.isEnabled());
    EXPECT_EQ(override_shape(), Qt::WaitCursor) << "another click still waits";
    EXPECT_TRUE(WaitingClick::any());
    two.reset();
    EXPECT_EQ(override_shape(), std::nullopt);
    EXPECT_FALSE(WaitingClick::any());
}

TEST(WaitingClick, AControlDisabledBeforeStaysDisabledAndOneThatIsGoneIsNotTouched) {
    QPushButton off;
    off.setEnabled(false);
    { WaitingClick wait(&off); }
    EXPECT_FALSE(off.isEnabled());

    auto gone = std::make_unique<QPushButton>();
    auto wait = std::make_unique<WaitingClick>(gone.get());
    // The button dies before its wait, whose end must still restore the cursor.
    gone.reset();
    wait.reset();
    EXPECT_EQ(override_shape(), std::nullopt);
}
