/*
 * Drives the sign-in dialog with clicks and key presses against a local fake provider and a
 * database, then checks the dialog's result, the message boxes and the stored accounts. Tests that
 * need the dialog to end go through exec_with, which queues the user's actions to run inside the
 * modal loop; tests of a refusal mostly click without exec and read the box from a catcher set up
 * beforehand. The fixture's provider accepts sign-ins until a test replaces its answer. Some tests
 * change the database through a second connection, as another program would, before or after the
 * dialog has read its accounts.
 */
#include "ui/shell/login_dialog.h"

#include "core/background_request.h"
#include "core/database.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/message_box_catcher.h"
#include "support/modal.h"
#include "support/themed_box_catcher.h"
#include "support/wait.h"
#include "utils/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using zelvo::AccountRecord;
using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::LoginDialog;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::MessageBoxCatcher;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

using Box = MessageBoxCatcher::Box;
// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so a dialog that hung cannot pass
// for one the user ended.
constexpr int TIMED_OUT = -99;

// The texts are the English ones because the fixture's LanguageManager is built with "en".
const Box FILL_FIELDS{"Error", "Please fill all fields.", QMessageBox::Warning};
const Box AUTH_FAILED{"Error", "Authentication failed. Check your credentials.", QMessageBox::Critical};

// Runs the dialog as its caller does and acts once it shows; a dialog left open ends with TIMED_OUT.
int exec_with(LoginDialog& dialog, const std::function<void()>& action) {
    // A zero timer fires only once the event loop of exec() runs, so the action finds the dialog
    // already open. Both timers have the dialog as context and die with it.
    QTimer::singleShot(0, &dialog, action);
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(TIMED_OUT); });
    return dialog.exec();
}

// The text goes in as key events and adds to what a field already holds, so callers pass a freshly
// built dialog.
void type_into(LoginDialog& dialog, const QString& url, const QString& user, const QString& password) {
    QTest::keyClicks(dialog.url_input(), url);
    QTest::keyClicks(dialog.username_input(), user);
    QTest::keyClicks(dialog.password_input(), password);
}

// Dialogs are locals of the test bodies, so they are destroyed before the provider, database and
// language held here.
class LoginDialogTest : public testing::Test {
protected:
    // The empty action name stands for requests that carry no action parameter, which is how the
    // sign-in is sent: its whole query is the user name and password.
    void SetUp() override { provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}})")); }

    QString provider_url() const { return QString::fromStdString(provider.base_url()); }

    // Another program's rule in the file that refuses to make any account active, and its removal.
    void refuse_activation() {
        // The trigger fires only when an update sets active to 1. Inserting an account or clearing
        // the flag still works, so a failure comes from the activation step alone, and 'refused'
        // becomes the error text SQLite reports.
        exec_elsewhere("CREATE TRIGGER refuse BEFORE UPDATE OF active ON users WHEN NEW.active = 1"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    void allow_activation() { exec_elsewhere("DROP TRIGGER refuse"); }
    // A trigger is stored in the database file, so one created through this connection also binds
    // the connection that db uses. The statement is checked with EXPECT, not ASSERT, so that the
    // connection is closed even when the SQL fails.
    void exec_elsewhere(const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.db_path().c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    }

    FakeHttpServer provider;
    Database db;
    LanguageManager lang{"en"};
};

}  // namespace

TEST_F(LoginDialogTest, WithoutStoredAccountsOnlyTheFormShows) {
    LoginDialog dialog(db, lang);
    EXPECT_EQ(dialog.windowTitle(), "Zelvo Player");
    EXPECT_EQ(dialog.size(), QSize(400, 500));
    EXPECT_EQ(dialog.user_combo(), nullptr);
    EXPECT_EQ(dialog.switch_btn(), nullptr);
    // The accessors returning null would not prove that no such widget was built, so the child
    // widgets are searched as well.
    EXPECT_TRUE(dialog.findChildren<QComboBox*>().isEmpty());
    EXPECT_EQ(dialog.findChildren<QPushButton*>(), QList<QPushButton*>{dialog.login_btn()});
    EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 4);  // the title and three field labels
    EXPECT_EQ(dialog.password_input()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginDialogTest, BlankFieldsWarnAndSendNothing) {
    struct Case {
        const char* url;
        const char* user;
        const char* password;
    };
    // Each of the first three cases blanks one field and the last blanks them all. Whitespace
    // counts as blank: "   " as the user name warns just as an empty address does.
    const Case cases[] = {
        {"", "u", "p"},
        {"http://h", "   ", "p"},
        {"http://h", "u", " \t "},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        LoginDialog dialog(db, lang);
        type_into(dialog, c.url, c.user, c.password);
        // The box is checked right after the click without waiting, so the warning has to appear
        // within the click itself, unlike the answer of a provider.
        MessageBoxCatcher catcher;
        dialog.login_btn()->click();
        EXPECT_EQ(catcher.box(), FILL_FIELDS) << c.url << "|" << c.user << "|" << c.password;
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    // Checked once after the loop, this covers all four cases.
    EXPECT_TRUE(provider.requests().empty());
    EXPECT_TRUE(db.get_users().empty());
}

TEST_F(LoginDialogTest, SignInStoresTheTrimmedAccountAndMakesItActive) {
    // An account that is active beforehand shows that signing in moves the flag instead of merely
    // setting a first one.
    db.add_user("Older", "o", "po", "http://older");
    db.set_active_user(db.get_users()[0].id);
    const QString typed_url = provider_url() + "/";

    for (int round = 0; round < 2; ++round) {
        LoginDialog dialog(db, lang);
        const int result = exec_with(dialog, [&] {
            // Blanks around each value must go, while the slash ending the address stays: "\tann "
            // is sent and stored as "ann", " s3cret  " as "s3cret".
            type_into(dialog, "  " + typed_url + " ", "\tann ", " s3cret  ");
            QTest::mouseClick(dialog.login_btn(), Qt::LeftButton);
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }

    const auto sign_ins = provider.action_requests("");
    ASSERT_EQ(sign_ins.size(), 2u);
    EXPECT_EQ(sign_ins[0].raw_query, "username=ann&password=s3cret");

    // Signing in twice stores two accounts; the address is kept as typed, not reduced.
    const auto users = db.get_users();
    ASSERT_EQ(users.size(), 3u);
    // Index 0 is the account added before the loop; 1 and 2 come from the two rounds, in the order
    // they were stored.
    for (int i : {1, 2}) {
        EXPECT_EQ(users[i].username, "ann");
        EXPECT_EQ(users[i].password, "s3cret");
        EXPECT_EQ(users[i].url, typed_url.toStdString());
        EXPECT_EQ(users[i].type, "xtream");
    }
    EXPECT_EQ(db.get_active_user()->id, users[2].id);
    // The flags are 0 or 1, so a sum of 1 means that activating the newest account cleared the
    // others: 0 + 0 + 1.
    EXPECT_EQ(users[0].active + users[1].active + users[2].active, 1);
}

TEST_F(LoginDialogTest, FailedSignInStoresNothingAndKeepsTheFields) {
    struct Case {
        const char* what;
        Reply reply;
    };
    // A valid answer that says no, an HTTP error and a body that cannot be parsed all lead to the
    // same box.
    const Case cases[] = {
        {"refused", Reply::json(R"({"user_info": {"auth": 0}})")},
        {"server error", Reply::text("down", 503)},
        {"not JSON", Reply::text("<html>")},
    };
    for (const auto& c : cases) {
        provider.on_action("", c.reply);
        LoginDialog dialog(db, lang);
        type_into(dialog, provider_url(), "ann", "s3cret");
        MessageBoxCatcher catcher;
        dialog.login_btn()->click();
        // The answer comes back through the event loop, so the box appears some time after click()
        // has returned.
        ASSERT_TRUE(wait_until([&] { return catcher.seen(); })) << c.what;
        EXPECT_EQ(catcher.box(), AUTH_FAILED) << c.what;
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.what;
        EXPECT_EQ(dialog.username_input()->text(), "ann") << c.what;
        EXPECT_EQ(dialog.password_input()->text(), "s3cret") << c.what;
    }
    // An address nobody answers at gives the same box.
    provider.stop();
    LoginDialog dialog(db, lang);
    type_into(dialog, provider_url(), "ann", "s3cret");
    MessageBoxCatcher catcher;
    dialog.login_btn()->click();
    ASSERT_TRUE(wait_until([&] { return catcher.seen(); }));
    EXPECT_EQ(catcher.box(), AUTH_FAILED);
    EXPECT_TRUE(db.get_users().empty());
}

TEST_F(LoginDialogTest, SwitchMakesTheChosenAccountActiveWithoutSigningIn) {
    const auto a = db.add_user("Alpha", "a", "hunter2", "http://a");
    // This password equals the first account's name, so searching the texts for it would prove
    // nothing; the exact comparison of the entries covers it.
    db.add_user("Beta", "b", "Alpha", "http://b");
    // An account without a name is listed with an empty name, giving " (***)", and does not fall
    // back to its user name.
    const auto c = db.add_user("", "c", "pc", "http://c");

    LoginDialog dialog(db, lang);
    ASSERT_NE(dialog.user_combo(), nullptr);
    QStringList texts;
    for (int i = 0; i < dialog.user_combo()->count(); ++i) texts << dialog.user_combo()->itemText(i);
    EXPECT_EQ(texts, (QStringList{"Alpha (***)", "Beta (***)", " (***)"}));
    EXPECT_THAT(texts.join("|").toStdString(), Not(HasSubstr("hunter2")));
    EXPECT_EQ(dialog.switch_btn()->text(), "Switch User");

    // Unchanged, the first entry is the one switched to.
    EXPECT_EQ(exec_with(dialog, [&] { QTest::mouseClick(dialog.switch_btn(), Qt::LeftButton); }), QDialog::Accepted);
    EXPECT_EQ(db.get_active_user()->id, a);

    LoginDialog again(db, lang);
    EXPECT_EQ(exec_with(again,
                        [&] {
                            // Indexes count from 0, so 2 picks the third entry, the nameless
                            // account whose id is c.
                            again.user_combo()->setCurrentIndex(2);
                            QTest::mouseClick(again.switch_btn(), Qt::LeftButton);
                        }),
              QDialog::Accepted);
    EXPECT_EQ(db.get_active_user()->id, c);
    EXPECT_TRUE(provider.requests().empty());
}

TEST_F(LoginDialogTest, TheSignInWaitsWithTheButtonDisabledAndTakesNoSecondClick) {
    HeldAnswers held;
    provider.on_action("", held.hold(Reply::json(R"({"user_info": {"auth": 1}})")));
    LoginDialog dialog(db, lang);
    bool turned = false;
    const int result = exec_with(dialog, [&] {
        type_into(dialog, provider_url(), "ann", "s3cret");
        QTest::mouseClick(dialog.login_btn(), Qt::LeftButton);
        // Inside this lambda a failed ASSERT only leaves the lambda. The dialog then stays open
        // until exec_with ends it with TIMED_OUT, and the check of the result fails.
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        // Timers firing while the answer is held back show that the request does not block the
        // user interface thread.
        turned = zelvo::test::timer_keeps_firing();
        EXPECT_FALSE(dialog.login_btn()->isEnabled());
        QTest::mouseClick(dialog.login_btn(), Qt::LeftButton);
        // A disabled button swallows the click above, so the handler is also called directly to
        // show that it refuses a second run by itself.
        dialog.handle_login();
        EXPECT_TRUE(db.get_users().empty());
        // Released inside the action, the answer reaches the dialog while exec() is still running
        // and can end it as accepted.
        held.release();
    });
    EXPECT_TRUE(turned);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(provider.action_requests("").size(), 1u);
    ASSERT_EQ(db.get_users().size(), 1u);
    EXPECT_EQ(db.get_active_user()->username, "ann");
    EXPECT_TRUE(dialog.login_btn()->isEnabled());
}

TEST_F(LoginDialogTest, AnAnswerAfterTheDialogEndedOrWentIsDropped) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "closed");
        HeldAnswers held;
        provider.on_action("", held.hold(Reply::json(R"({"user_info": {"auth": 1}})")));
        // Held by pointer so that one round can destroy the dialog while its request is still
        // unanswered.
        auto dialog = std::make_unique<LoginDialog>(db, lang);
        const int result = exec_with(*dialog, [&] {
            type_into(*dialog, provider_url(), "ann", "s3cret");
            QTest::mouseClick(dialog->login_btn(), Qt::LeftButton);
            ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
            // Escape rejects a QDialog, which ends exec() with the sign-in still pending.
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        });
        EXPECT_EQ(result, QDialog::Rejected);
        if (gone) dialog.reset();
        // Set up before the release, so that a box raised by the late answer could not be missed.
        MessageBoxCatcher catcher;
        held.release();
        if (gone) {
            // Whatever the request posted has had its turn.
            ASSERT_TRUE(zelvo::background_request::pool().waitForDone(30000));
            QCoreApplication::processEvents();
        } else {
            // The button is enabled again once the answer has been handled. That gives the living
            // dialog a visible end to wait for, which a destroyed one cannot offer.
            ASSERT_TRUE(wait_until([&] { return dialog->login_btn()->isEnabled(); }));
            EXPECT_EQ(dialog->result(), QDialog::Rejected);
        }
        EXPECT_FALSE(catcher.seen());
        EXPECT_TRUE(db.get_users().empty());
    }
}

// A choice the database cannot take keeps the dialog open and says why, in the dialog's language,
// each time.
TEST_F(LoginDialogTest, AChoiceTheDatabaseRefusesKeepsTheDialogOpenAndIsToldEachTime) {
    db.add_user("Older", "o", "po", "http://older");
    refuse_activation();
    LoginDialog dialog(db, lang);
    ASSERT_NE(dialog.switch_btn(), nullptr);
    zelvo::test::ThemedBoxCatcher catcher;
    // The second attempt shows that a repeated failure is told again: the count of boxes must
    // equal the attempt, 1 and then 2.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        dialog.switch_btn()->click();
        ASSERT_EQ(catcher.boxes().size(), static_cast<std::size_t>(attempt));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(catcher.boxes()[0].title, QStringLiteral("Error"));
    // After the general text come the database path and the text raised by the trigger.
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("The change to your accounts or settings could not be saved.\n\n") +
                  QString::fromStdString(db.db_path().string()) + QStringLiteral(": refused"));
    EXPECT_EQ(catcher.boxes()[0].button, QStringLiteral("OK"));
    // The account still exists, so its entry stays, unlike that of a removed account.
    EXPECT_EQ(dialog.user_combo()->count(), 1);
}

// An account that another copy of the program removed is told as no longer stored, and its entry
// leaves the list; the account that was active stays so, and another entry can still be chosen.
TEST_F(LoginDialogTest, AChoiceOfARemovedAccountIsToldAndTheListDropsIt) {
    // Added first, this account is the entry selected when nobody touches the list.
    const auto removed = db.add_user("Removed", "r", "pr", "http://r");
    const auto kept = db.add_user("Kept", "k", "pk", "http://k");
    db.set_active_user(kept);
    LoginDialog dialog(db, lang);
    // The removal has to come after the dialog was built, so that its list still offers the
    // account. The temporary Database closes at the end of the statement.
    Database(db.db_path()).delete_user(removed);
    zelvo::test::ThemedBoxCatcher catcher;
    dialog.switch_btn()->click();
    ASSERT_EQ(catcher.boxes().size(), 1u);
    EXPECT_EQ(catcher.boxes()[0].message,
              QStringLiteral("The change to your accounts or settings could not be saved.\n\nThis account is no longer "
                             "stored: another copy of the program may have removed it.\n\n") +
                  QString::fromStdString(db.db_path().string()));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(db.get_active_user()->id, kept);
    ASSERT_EQ(dialog.user_combo()->count(), 1);
    EXPECT_EQ(dialog.user_combo()->itemText(0), QStringLiteral("Kept (***)"));

    // The last entry gone, nothing is left to switch to.
    Database(db.db_path()).delete_user(kept);
    dialog.switch_btn()->click();
    ASSERT_EQ(catcher.boxes().size(), 2u);
    EXPECT_EQ(dialog.user_combo()->count(), 0);
    EXPECT_FALSE(dialog.switch_btn()->isEnabled());
}

// Signing in adds the account and makes it active in one step: when the second part fails nothing
// is stored, the dialog stays as typed, and the retry stores the account once.
TEST_F(LoginDialogTest, ASignInWhoseActivationFailsStoresNothingAndItsRetryOneAccount) {
    refuse_activation();
    LoginDialog dialog(db, lang);
    zelvo::test::ThemedBoxCatcher catcher;
    const int result = exec_with(dialog, [&] {
        type_into(dialog, provider_url(), "ann", "s3cret");
        QTest::mouseClick(dialog.login_btn(), Qt::LeftButton);
        // Both conditions matter: the box is recorded while the failed attempt may still be
        // finishing, and a click on the button before it is enabled again would be lost.
        ASSERT_TRUE(wait_until([&] { return catcher.boxes().size() == 1 && dialog.login_btn()->isEnabled(); }));
        EXPECT_TRUE(db.get_users().empty());
        EXPECT_EQ(dialog.username_input()->text(), "ann");
        allow_activation();
        // Nothing is typed again, so the retry relies on the fields having kept their text.
        QTest::mouseClick(dialog.login_btn(), Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(catcher.boxes().size(), 1u);
    const auto users = db.get_users();
    // An account left over from the failed attempt would make this 2.
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].username, "ann");
    EXPECT_EQ(users[0].active, 1);
}
