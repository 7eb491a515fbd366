/*
 * Runs the account manager dialog against a real database and a fake provider server, pressing its
 * buttons by object name. The fixture owns server, database and main window, and each test opens
 * the manager on them. One helper presses a button and hands back the message box it caused;
 * another also fills in the nested add form and can wait for the sign-in answer. Tests then
 * compare three things: the box, the list entries and the stored accounts. Catchers and watchers
 * must be in place before the action that opens a box or form.
 */
#include "ui/accounts/user_management.h"

#include "core/database.h"
#include "core/background_request.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/message_box_catcher.h"
#include "support/modal.h"
#include "support/themed_box_catcher.h"
#include "support/wait.h"
#include "ui/accounts/user_management_add_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

using testing::HasSubstr;
using testing::Not;
using zelvo::AccountRecord;
using zelvo::Database;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::MessageBoxCatcher;
using zelvo::test::ModalWatcher;
using zelvo::test::Reply;
using zelvo::user_management::AddUserData;
using zelvo::user_management::AddUserDialog;
using zelvo::user_management::UserManagerDialog;

namespace zelvo::user_management {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AddUserData; inside the anonymous namespace it would not be used for failure messages.
void PrintTo(const AddUserData& d, std::ostream* os) {
    *os << "{" << d.type.toStdString() << ", '" << d.name.toStdString() << "', '" << d.url.toStdString() << "', '"
        << d.username.toStdString() << "', '" << d.password.toStdString() << "'}";
}
}  // namespace zelvo::user_management

namespace {

using Box = MessageBoxCatcher::Box;

// Gives the texts from top to bottom, so comparing with a list checks the order and number of
// entries as well.
QStringList entries(const UserManagerDialog& dialog) {
    QStringList out;
    for (int row = 0; row < dialog.user_list()->count(); ++row) out << dialog.user_list()->item(row)->text();
    return out;
}

// Looks through all descendants for the object name; a name that matches no button is recorded as
// a failure that shows that name.
QPushButton* button(const UserManagerDialog& dialog, const char* name) {
    auto* found = dialog.findChild<QPushButton*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Makes the row current, which is the state the tests clear again by refilling the list.
void select_row(UserManagerDialog& dialog, int row) { dialog.user_list()->setCurrentRow(row); }

// Presses a button of the manager and gives the message box it led to, if any.
std::optional<Box> press(UserManagerDialog& dialog, const char* name) {
    // Must exist before the click, since a box may open and be answered inside it. The result
    // covers the time until the click returns; a box that comes later, after a network answer, is
    // not reported here.
    MessageBoxCatcher catcher;
    QTest::mouseClick(button(dialog, name), Qt::LeftButton);
    return catcher.seen() ? std::optional<Box>(catcher.box()) : std::nullopt;
}

// GoogleTest builds a new fixture for each test, so accounts and recorded requests do not carry
// over. Dialogs are locals of the test bodies and are therefore destroyed before the database and
// window they refer to.
class UserManagementTest : public testing::Test {
protected:
    // Sign-in requests carry no action, hence the empty key. Accepting is the default; tests that
    // need a refusal or a delayed answer register another reply.
    void SetUp() override { provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}})")); }

    // Presses "Add User", fills the form with `data` and saves it (or closes it when not `save`);
    // gives the message box that followed, waiting for one after a saved Xtream account unless told
    // not to.
    std::optional<Box> add_through_form(UserManagerDialog& dialog, const AddUserData& data, bool save = true,
                                        bool wait_for_box = true) {
        // Stays empty until the watcher has filled the form, which lets the end of this method
        // tell a form that did not open from one that was handled.
        std::optional<MessageBoxCatcher> result;
        // Set up before the click because the form is handled while that click is still in
        // progress; fired() is checked directly after it.
        ModalWatcher form_watcher([&](QWidget* modal) {
            auto* form = qobject_cast<AddUserDialog*>(modal);
            if (!form) {
                ADD_FAILURE() << "the add form did not open";
                return;
            }
            // Index 1 is the playlist entry; any other type falls back to index 0, the Xtream
            // entry.
            form->type_combo()->setCurrentIndex(data.type == "m3u" ? 1 : 0);
            QTest::keyClicks(form->name_input(), data.name);
            QTest::keyClicks(form->url_input(), data.url);
            QTest::keyClicks(form->user_input(), data.username);
            QTest::keyClicks(form->pass_input(), data.password);
            // The catcher starts before Save is pressed, so a box that opens straight from the
            // press is caught too.
            result.emplace();
            if (save) QTest::mouseClick(form->save_btn(), Qt::LeftButton);
            else QTest::keyClick(form, Qt::Key_Escape);
        });
        QTest::mouseClick(button(dialog, "add_btn"), Qt::LeftButton);
        EXPECT_TRUE(form_watcher.fired());
        // A saved Xtream account is signed in first: its box comes with the provider's answer.
        if (result && save && wait_for_box && data.type == "xtream") {
            EXPECT_TRUE(zelvo::test::wait_until([&] { return result->seen(); }));
        }
        // No form and no box give the same empty result; the failed expectation above is what
        // tells them apart.
        if (!result || !result->seen()) return std::nullopt;
        return result->box();
    }

    // Reads the database anew on each call, so tests see what is stored and not what the dialog
    // displays.
    std::vector<AccountRecord> users() { return db.get_users(); }

    FakeHttpServer provider;
    Database db;
    QMainWindow window;
};

}  // namespace

TEST(UserManagementAddDialog, HandsOnWhatWasTyped) {
    AddUserDialog form;
    EXPECT_EQ(form.windowTitle(), "Add User");
    EXPECT_EQ(form.size(), QSize(400, 400));
    EXPECT_EQ(form.type_combo()->itemText(0), "Xtream Codes");
    EXPECT_EQ(form.type_combo()->itemText(1), "M3U Playlist");
    EXPECT_EQ(form.pass_input()->echoMode(), QLineEdit::Password);
    // An untouched form already names a type, because the first combo entry is selected from the
    // start.
    EXPECT_EQ(form.get_data(), (AddUserData{"xtream", "", "", "", ""}));

    // Spaces sit at a different end in each field, so trimming in any one of them would show.
    QTest::keyClicks(form.name_input(), " My TV ");
    QTest::keyClicks(form.url_input(), "http://h:1 ");
    QTest::keyClicks(form.user_input(), "  u");
    QTest::keyClicks(form.pass_input(), "p  ");
    EXPECT_EQ(form.get_data(), (AddUserData{"xtream", " My TV ", "http://h:1 ", "  u", "p  "}));
    form.type_combo()->setCurrentIndex(1);
    EXPECT_EQ(form.get_data().type, "m3u");

    // Save accepts whatever is there, empty fields too.
    AddUserDialog empty;
    QTest::mouseClick(empty.save_btn(), Qt::LeftButton);
    // accept() sets the result even though exec() was not called, so the form needs no event loop
    // here.
    EXPECT_EQ(empty.result(), QDialog::Accepted);
}

TEST_F(UserManagementTest, ListsEveryAccountWithAtMostOneActiveMark) {
    db.add_user("Alpha", "a", "hunter2", "http://a");
    const auto beta = db.add_user("Beta", "b", "pb", "http://b");
    // An empty name still gives an entry: nothing, a space and the mask. Its password equals the
    // first account's name, so that text may appear in the list as a name.
    db.add_user("", "c", "Alpha", "http://c");
    {
        // No account is active yet, so no entry bears the mark. The dialog ends with this block,
        // and the next one reads the changed database from scratch.
        UserManagerDialog dialog(&window, db);
        EXPECT_EQ(entries(dialog), (QStringList{"Alpha (***)", "Beta (***)", " (***)"}));
    }

    db.set_active_user(beta);
    UserManagerDialog dialog(&window, db);
    EXPECT_EQ(dialog.parent(), &window);
    EXPECT_EQ(dialog.windowTitle(), "User Management");
    EXPECT_EQ(dialog.size(), QSize(500, 600));
    EXPECT_EQ(entries(dialog), (QStringList{"Alpha (***)", "Beta (***) [ACTIVE]", " (***)"}));
    EXPECT_THAT(entries(dialog).join("|").toStdString(), Not(HasSubstr("hunter2")));
    // The row carries the account's id, which identifies it even when names are empty or repeated.
    EXPECT_EQ(dialog.user_list()->item(1)->data(Qt::UserRole).toLongLong(), beta);
    EXPECT_EQ(button(dialog, "edit_btn")->toolTip(), "Edit User");
    EXPECT_EQ(button(dialog, "delete_btn")->toolTip(), "Delete User");
}

TEST_F(UserManagementTest, WithoutASelectionOnlyEditAnswers) {
    const auto a = db.add_user("Alpha", "a", "pa", "http://a");
    db.set_active_user(a);
    UserManagerDialog dialog(&window, db);
    // Shown so that the visibility check after the presses means something: a switch without a
    // selection must not close the window.
    window.show();
    // The whole test rests on this: filling the list must leave no row current, although it has an
    // entry.
    ASSERT_EQ(dialog.user_list()->currentItem(), nullptr);

    for (const char* name : {"delete_btn", "set_active_btn", "switch_btn"}) EXPECT_EQ(press(dialog, name), std::nullopt) << name;
    EXPECT_EQ(users().size(), 1u);
    EXPECT_TRUE(window.isVisible());

    const Box edit{"Info", "Edit feature coming soon.", QMessageBox::Information};
    EXPECT_EQ(press(dialog, "edit_btn"), edit);
    // Edit gives the same box with a row selected, and the account stays unchanged.
    select_row(dialog, 0);
    EXPECT_EQ(press(dialog, "edit_btn"), edit);
    EXPECT_EQ(users()[0].account_name, "Alpha");
}

TEST_F(UserManagementTest, AddedAccountIsSignedInFirstAndStoredAsTyped) {
    UserManagerDialog dialog(&window, db);
    // The outer spaces must survive both ways out of the form, into the sign-in request and into
    // the database.
    const AddUserData typed{"xtream", "  Living room ", QString::fromStdString(provider.base_url()), " ann", "s3cret "};
    const Box added{"Success", "User added successfully.", QMessageBox::Information};
    EXPECT_EQ(add_through_form(dialog, typed), added);
    EXPECT_EQ(add_through_form(dialog, {"xtream", "", typed.url, "bob", "pw"}), added);

    const auto sign_ins = provider.action_requests("");
    // One sign-in for each added account; the size is asserted because the entries are indexed
    // next.
    ASSERT_EQ(sign_ins.size(), 2u);
    EXPECT_EQ(sign_ins[0].query_value("username"), " ann");
    EXPECT_EQ(sign_ins[0].query_value("password"), "s3cret ");

    const auto stored = users();
    ASSERT_EQ(stored.size(), 2u);
    // The id is taken from the stored record itself, as the database assigns it; the other fields
    // are compared with what was typed.
    EXPECT_EQ(stored[0], (AccountRecord{stored[0].id, "  Living room ", " ann", "s3cret ", provider.base_url(), "xtream", 0}));
    EXPECT_EQ(stored[1].account_name, "");
    // Adding does not activate, not even for the first account.
    EXPECT_FALSE(db.get_active_user());
    // The first entry has two spaces before the mask: one typed at the end of the name and one put
    // in by the list.
    EXPECT_EQ(entries(dialog), (QStringList{"  Living room  (***)", " (***)"}));

    // The same details again: a second account.
    EXPECT_EQ(add_through_form(dialog, typed), added);
    EXPECT_EQ(users().size(), 3u);
}

TEST_F(UserManagementTest, AddThatIsNotSignedInStoresNothing) {
    UserManagerDialog dialog(&window, db);
    const QString url = QString::fromStdString(provider.base_url());
    const Box failed{"Error", "Authentication failed.", QMessageBox::Critical};

    // The provider answers normally here but refuses the credentials, so this covers a rejection
    // and not a network error.
    provider.on_action("", Reply::json(R"({"user_info": {"auth": 0}})"));
    EXPECT_EQ(add_through_form(dialog, {"xtream", "A", url, "u", "p"}), failed);
    // Back to accepting, so that the next failure can come from the empty address alone.
    provider.on_action("", Reply::json(R"({"user_info": {"auth": 1}})"));
    EXPECT_EQ(add_through_form(dialog, {"xtream", "A", "", "u", "p"}), failed);
    // Taken after the two failed sign-ins. The playlist and the cancelled form below must leave
    // this number as it is, which shows that neither contacted the provider.
    const auto requests_so_far = provider.requests().size();

    EXPECT_EQ(add_through_form(dialog, {"m3u", "A", url + "/get.php?username=u&password=p", "", ""}),
              (Box{"Info", "M3U support coming soon.", QMessageBox::Warning}));
    EXPECT_EQ(add_through_form(dialog, {"xtream", "A", url, "u", "p"}, /*save=*/false), std::nullopt);

    EXPECT_EQ(provider.requests().size(), requests_so_far);
    EXPECT_TRUE(users().empty());
    EXPECT_EQ(dialog.user_list()->count(), 0);
}

TEST_F(UserManagementTest, TheSignInTestWaitsWithAddDisabledAndAManagerEndedMeanwhileDropsItsAnswer) {
    HeldAnswers held;
    // The answer is kept back until release(), which holds the dialog in its waiting state for as
    // long as the checks need.
    provider.on_action("", held.hold(Reply::json(R"({"user_info": {"auth": 1}})")));
    const AddUserData typed{"xtream", "Den", QString::fromStdString(provider.base_url()), "ann", "pw"};
    UserManagerDialog dialog(&window, db);
    // Waiting for the box here would time out, since the answer is still held.
    EXPECT_EQ(add_through_form(dialog, typed, true, /*wait_for_box=*/false), std::nullopt);
    // Once the request has arrived the sign-in is known to be under way, so the checks below do
    // not run too early.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
    // Timers still fire, so the wait does not block the event loop.
    EXPECT_TRUE(zelvo::test::timer_keeps_firing());
    QPushButton* add = button(dialog, "add_btn");
    EXPECT_FALSE(add->isEnabled());
    {
        // A second press opens no second form.
        ModalWatcher none([](QWidget* modal) {
            ADD_FAILURE() << "a form opened";
            // Closes an unexpected form, so that a failure is reported and the test does not hang
            // in it.
            if (auto* opened = qobject_cast<QDialog*>(modal)) opened->reject();
        });
        // Called directly because a disabled button ignores clicks, and a click would therefore
        // not test the method's own guard.
        dialog.add_user();
        EXPECT_FALSE(none.fired());
    }

    // Ends the manager while the request is pending. The object itself lives on to the end of the
    // test, so the late answer still finds it.
    dialog.reject();
    MessageBoxCatcher catcher;
    held.release();
    // The button coming back marks the point where the answer has been handled. Without this wait,
    // the checks for no box and no account could pass simply because nothing had happened yet.
    ASSERT_TRUE(zelvo::test::wait_until([&] { return add->isEnabled(); }));
    EXPECT_FALSE(catcher.seen());
    EXPECT_TRUE(users().empty());
}

TEST_F(UserManagementTest, DeleteAndSetActiveActOnTheSelectedEntry) {
    const auto a = db.add_user("Alpha", "a", "pa", "http://a");
    const auto b = db.add_user("Beta", "b", "pb", "http://b");
    db.add_user("Gamma", "c", "pc", "http://c");
    UserManagerDialog dialog(&window, db);

    select_row(dialog, 1);
    EXPECT_EQ(press(dialog, "set_active_btn"),
              (Box{"Success", "User set as active. Will auto-load on restart.", QMessageBox::Information}));
    EXPECT_EQ(db.get_active_user()->id, b);
    EXPECT_EQ(entries(dialog), (QStringList{"Alpha (***)", "Beta (***) [ACTIVE]", "Gamma (***)"}));
    // The list was refilled: the selection is gone, so the next press does nothing.
    EXPECT_EQ(press(dialog, "delete_btn"), std::nullopt);
    EXPECT_EQ(users().size(), 3u);

    // Deleting asks nothing and says nothing; the active account leaves none active.
    select_row(dialog, 1);
    EXPECT_EQ(press(dialog, "delete_btn"), std::nullopt);
    // With Beta gone, row 0 is Alpha and row 1 is Gamma.
    EXPECT_EQ(entries(dialog), (QStringList{"Alpha (***)", "Gamma (***)"}));
    EXPECT_FALSE(db.get_active_user());
    // Deleting refilled the list as well, so no row is selected and this press must not activate a
    // neighbour.
    EXPECT_EQ(press(dialog, "set_active_btn"), std::nullopt);
    EXPECT_FALSE(db.get_active_user());

    select_row(dialog, 0);
    EXPECT_EQ(press(dialog, "delete_btn"), std::nullopt);
    ASSERT_EQ(users().size(), 1u);
    // Row 0 was Alpha, so the one account left must not have its id.
    EXPECT_NE(users()[0].id, a);
}

TEST_F(UserManagementTest, SwitchMarksTheAccountAndClosesTheWindowWithoutRestart) {
    const auto a = db.add_user("Alpha", "a", "pa", "http://a");
    const auto b = db.add_user("Beta", "b", "pb", "http://b");
    db.set_active_user(a);
    // The window has to be visible first, or its closing could not be observed.
    window.show();
    UserManagerDialog dialog(&window, db);

    select_row(dialog, 1);
    EXPECT_EQ(press(dialog, "switch_btn"),
              (Box{"Restart Required", "Please restart the application to switch user.", QMessageBox::Information}));
    EXPECT_EQ(db.get_active_user()->id, b);
    EXPECT_FALSE(window.isVisible());
    // Not refilled: the list still shows the mark where it was.
    EXPECT_EQ(entries(dialog), (QStringList{"Alpha (***) [ACTIVE]", "Beta (***)"}));
    // Switching changes the stored mark without signing in to the provider.
    EXPECT_TRUE(provider.requests().empty());
}

// An entry whose account another copy of the program removed says so, whichever button chooses it,
// and leaves the list; the account that was active stays so and the window stays open.
TEST_F(UserManagementTest, ChoosingARemovedAccountTellsItIsGoneAndTheEntryGoes) {
    window.show();
    for (const char* name : {"set_active_btn", "switch_btn"}) {
        SCOPED_TRACE(name);
        // Clears what the previous pass left, so that Kept is row 0 and Removed is row 1 both
        // times. The loop runs over a returned copy, so deleting meanwhile does not disturb it.
        for (const auto& account : users()) db.delete_user(account.id);
        const auto kept = db.add_user("Kept", "k", "pk", "http://k");
        db.set_active_user(kept);
        const auto removed = db.add_user("Removed", "r", "pr", "http://r");
        // Built before the removal on purpose: its list still holds the entry when the account is
        // already gone.
        UserManagerDialog dialog(&window, db);
        select_row(dialog, 1);
        // A second connection to the same database file plays the other copy of the program; the
        // dialog gets no notice of the change.
        Database(db.db_path()).delete_user(removed);

        zelvo::test::ThemedBoxCatcher catcher;
        // The themed box is recorded by the catcher above and not by the one inside press(), so an
        // empty result here goes together with exactly one themed box below.
        EXPECT_EQ(press(dialog, name), std::nullopt);
        ASSERT_EQ(catcher.boxes().size(), 1u);
        EXPECT_EQ(catcher.boxes()[0].message,
                  QStringLiteral("The change to your accounts or settings could not be saved.\n\nThis account is no "
                                 "longer stored: another copy of the program may have removed it.\n\n") +
                      QString::fromStdString(db.db_path().string()));
        // The list was read again, and the mark is still on the account that was active before.
        EXPECT_EQ(entries(dialog), QStringList{"Kept (***) [ACTIVE]"});
        EXPECT_EQ(db.get_active_user()->id, kept);
        EXPECT_TRUE(window.isVisible());
    }
}
