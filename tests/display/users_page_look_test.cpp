// The users page in a real window while the sign-in of a clicked card waits for the provider. With
// ZELVO_SHOT_DIR set, the pictures are also saved there for a person to look at.

#include "core/database.h"
#include "support/contrast.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/accounts/user_card.h"
#include "ui/accounts/users_page.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <string>

using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::UserCard;
using zelvo::UsersPage;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

// The provider's answer that lets the sign-in through: once it is released, the window goes on to
// the home page.
constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// Searches all descendants of the page, so it does not depend on how the cards are laid out.
// Returns null when no card has the id; the card stays the page's own.
UserCard* card_for(const UsersPage& page, std::int64_t id) {
    for (auto* card : page.findChildren<UserCard*>()) {
        if (card->user_id() == id) return card;
    }
    return nullptr;
}

}  // namespace

// Holds the provider's answer back, so the waiting state lasts as long as the checks need, then
// releases it and checks that the window moves on. A picture of the idle card, taken before the
// click, is the reference for the waiting one.
TEST(UsersPageLook, TheCardsOfASignInThatWaitsLookDisabledInBothThemes) {
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        FakeHttpServer provider;
        HeldAnswers held;
        provider.on_action("", held.hold(Reply::json(ACCEPTED)));
        Database db;
        // The theme reaches the window only through the database, so it has to be stored before
        // the window is built.
        db.set_setting("theme", theme);
        // The rounds share the program's one database.
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        const auto tried = db.add_user("Living room", "demo user", "s3cret", provider.base_url());
        db.add_user("Kitchen", "other user", "s3cret", provider.base_url());
        LanguageManager lang(std::string("en"));
        MainWindow window(db, lang, std::nullopt);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* page = static_cast<UsersPage*>(window.page(QStringLiteral("users")));
        UserCard* card = card_for(*page, tried);
        ASSERT_NE(card, nullptr);
        const QImage idle = card->grab().toImage();

        // The click goes to the native window rather than to the card, so Qt finds the card under
        // the point as it does for a real click. That needs the card's centre in window
        // coordinates.
        const QPoint at = card->mapTo(&window, card->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        // One arrived request shows that the sign-in has started and is now waiting. Without this,
        // the picture could be taken too early.
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        QCoreApplication::processEvents();
        const QImage waiting = window.grab().toImage();
        zelvo::test::keep_shot(waiting, QStringLiteral("users_page_waiting_%1").arg(QLatin1String(theme)));
        EXPECT_FALSE(card->isEnabled());
        EXPECT_NE(card->grab().toImage(), idle) << "the waiting card looks like an idle one";
        // Disabled, the name still reads.
        EXPECT_GE(zelvo::test::rendered_text_contrast(&window, card->name_lbl()), 3.0);

        held.release();
        ASSERT_TRUE(wait_until([&] { return window.content_stack()->currentWidget() == window.page("home"); }));
        // A null override cursor means that none is left on the application's stack, so a wait
        // cursor set during the sign-in would have to be restored by now.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}
