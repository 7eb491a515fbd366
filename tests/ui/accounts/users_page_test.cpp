/*
 * Drives the accounts page with mouse and keyboard events and checks what it leaves in the grid,
 * the database, the message boxes and the requests sent to two local HTTP servers. The fixture
 * holds servers, database, window and page, and open_page() builds a fresh window and page over
 * the accounts stored so far. A modal runs its own event loop inside the click that opens it, so a
 * ModalScript has to exist before that click; its timer keeps firing in the inner loop and answers
 * each modal with the next step. Sign-in and the agreement are fetched in the background, so those
 * tests wait until the page has settled before they compare anything.
 */
#include "ui/accounts/users_page.h"

#include "core/background_request.h"
#include "core/database.h"
#include "support/fake_http_server.h"
#include "support/held_answers.h"
#include "support/modal.h"
#include "support/read_only_files.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/accounts/agreement_dialog.h"
#include "ui/widgets/custom_message_box.h"
#include "ui/widgets/rich_text_label.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page.h"
#include "ui/widgets/styled_input.h"
#include "ui/accounts/users_page_add_dialog.h"
#include "ui/accounts/add_user_card.h"
#include "ui/accounts/user_card.h"
#include "utils/constants.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using zelvo::AccountRecord;
using zelvo::AddUserCard;
using zelvo::AgreementDialog;
using zelvo::CustomMessageBox;
using zelvo::Database;
using zelvo::LanguageManager;
using zelvo::MainWindow;
using zelvo::UserCard;
using zelvo::UsersPage;
using zelvo::test::click_button;
using zelvo::test::FakeHttpServer;
using zelvo::test::HeldAnswers;
using zelvo::test::Reply;
using zelvo::test::wait_until;
using zelvo::users_page::AddUserDialog;

namespace {

// The provider's answer to a sign-in that succeeds: "auth" is 1 here and 0 in the refused cases
// further down.
constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// What a modal widget showed: its class, and for a message box its title and message.
struct Shown {
    // The class name as the meta object gives it, namespace included, so it compares equal to
    // AGREEMENT, ADD_DIALOG and MESSAGE_BOX. The two texts stay empty for any modal that is not a
    // CustomMessageBox.
    std::string kind;
    QString title;
    QString message;
};

// Answers the modal widgets that open one after another, each with the next step, and notes what
// each one showed. A modal beyond the steps fails the test and is rejected, so nothing hangs.
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    // Polling starts at once but needs a turning event loop, whether the test's own wait or the
    // one a modal runs. The lambda keeps this, so the script must stay where it was built; a test
    // that needs one conditionally builds it in place with emplace().
    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start();
    }

    const std::vector<Shown>& shown() const { return shown_; }
    // Every step was taken and its modal has closed.
    bool finished() const { return next_ == steps_.size() && !QApplication::activeModalWidget(); }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const auto& s : shown_) out.push_back(s.kind);
        return out;
    }

private:
    // Runs every 10 ms and acts only when the active modal differs from the one handled last, so a
    // dialog that stays open is not answered twice. When a box opened over a dialog closes, the
    // dialog is active again while last_ still names the box or is null, so the dialog counts as
    // new and takes another step. That is why a refused save is noted as add dialog, message box,
    // add dialog.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_.data()) return;
        last_ = modal;
        Shown seen{modal->metaObject()->className(), {}, {}};
        // The texts are read now, before the step runs, because the step usually closes the box
        // and its labels may be gone afterwards.
        if (qobject_cast<CustomMessageBox*>(modal)) {
            seen.title = modal->findChild<QLabel*>(QStringLiteral("title_label"))->text();
            seen.message = modal->findChild<QLabel*>(QStringLiteral("message_label"))->text();
        }
        shown_.push_back(seen);
        if (next_ < steps_.size()) {
            // The index moves on before the step is called, so the step's own slot is already used
            // up whatever it does. finished() still waits for the modal to close, as taking the
            // last step is not enough.
            steps_[next_++](modal);
        } else {
            ADD_FAILURE() << "unexpected " << seen.kind << " " << seen.message.toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    std::vector<Shown> shown_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

ModalScript::Step press(const char* button) {
    // Only the pointer to the name is captured, so the text must outlive the script; the callers
    // pass string literals.
    return [button](QWidget* modal) { click_button(modal, button); };
}

// Presses Save once this step has returned: a box that a failed save opens runs its own loop, in
// which the script must go on.
void save_later(AddUserDialog& dialog) {
    // The dialog is the timer's context object, so the click is dropped if the dialog is destroyed
    // before the loop comes round.
    QTimer::singleShot(0, &dialog, [button = dialog.btn_save()] { QTest::mouseClick(button, Qt::LeftButton); });
}

// Fills the add dialog's fields through the keyboard and saves it.
ModalScript::Step fill_and_save(std::function<void(AddUserDialog&)> fill) {
    // The fill function is moved into the returned step because it runs later, when the dialog
    // opens, long after the caller's arguments are gone. Saving is only queued here, so the step
    // returns to poll() first.
    return [fill = std::move(fill)](QWidget* modal) {
        auto* dialog = qobject_cast<AddUserDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "expected the add dialog, got " << modal->metaObject()->className();
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        fill(*dialog);
        save_later(*dialog);
    };
}

void type_into(QLineEdit* field, const QString& text) {
    // An edit dialog opens with the stored values in its fields; without clearing, the typed keys
    // would be added to them instead of replacing them.
    field->clear();
    QTest::keyClicks(field, text);
}

ModalScript::Step add_m3u(const QString& name, const QString& url) {
    // Both texts are captured by value, since the step runs after add_m3u() has returned. The M3U
    // tab is opened first so that its fields are showing when the keys arrive and it is the tab
    // that Save stores.
    return fill_and_save([name, url](AddUserDialog& d) {
        QTest::mouseClick(d.btn_m3u(), Qt::LeftButton);
        type_into(d.m_name(), name);
        type_into(d.m_url(), url);
    });
}

// A click as the windowing system delivers it: through the page's window and the event loop, so
// that the handlers run inside event delivery as they do in the program.
void click(QWidget* target, Qt::MouseButton button = Qt::LeftButton) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after the failure is recorded. A null target, as card_for() gives for an unknown id, is
    // therefore reported instead of dereferenced.
    ASSERT_NE(target, nullptr);
    // Lets a rebuilt grid lay its new cards out first.
    QCoreApplication::processEvents();
    ASSERT_TRUE(target->isVisible());
    // Scrolls each enclosing scroll area until the target lies in view. The click goes to a point
    // in the window, and for a card scrolled out of sight that point would hit something else or
    // nothing.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(target);
    }
    QWidget* top = target->window();
    // A top-level widget has no native window until it has been shown, which open_page() does;
    // without one there is nothing to send the click to.
    ASSERT_NE(top->windowHandle(), nullptr) << "the page must be shown";
    // The centre of the target in the coordinates of its window. Qt picks the receiver from that
    // point, so a widget lying over the target would get the click, and a disabled card does not
    // react, just as for a user.
    const QPoint at = target->mapTo(top, target->rect().center());
    QTest::mouseClick(top->windowHandle(), button, {}, at);
}

// Compared with Shown::kind, so these must match the class names letter for letter, namespaces
// included.
const char* const AGREEMENT = "zelvo::AgreementDialog";
const char* const ADD_DIALOG = "zelvo::users_page::AddUserDialog";
const char* const MESSAGE_BOX = "zelvo::CustomMessageBox";

// One grid item as text and position, so a whole grid can be compared as a vector. The comparison
// covers the order of the items in the layout as well as their places.
struct Cell {
    std::string card;  // "user 12" or "add"
    int row, column;
    bool operator==(const Cell&) const = default;
};

// Found by GoogleTest through the argument's namespace; a failed comparison then prints cells like
// "user 12 @1,0" instead of raw bytes.
void PrintTo(const Cell& c, std::ostream* os) { *os << c.card << " @" << c.row << "," << c.column; }

// Walks the layout in its own item order and does not sort, so a card added out of turn shows up
// as a difference even when its row and column are right. The spans are fetched because the call
// demands them and are then dropped.
std::vector<Cell> cells_of(const UsersPage& page) {
    std::vector<Cell> cells;
    QGridLayout* grid = page.grid_layout();
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        QWidget* widget = grid->itemAt(i)->widget();
        if (auto* card = qobject_cast<UserCard*>(widget)) {
            cells.push_back({"user " + std::to_string(card->user_id()), row, column});
        } else if (qobject_cast<AddUserCard*>(widget)) {
            cells.push_back({"add", row, column});
        } else {
            // An item that is neither kind of card, or that holds no widget at all, is kept as
            // "other", so something unexpected in the grid fails the comparison instead of being
            // skipped.
            cells.push_back({"other", row, column});
        }
    }
    return cells;
}

// Collects the cards of one class in layout order; items of another class are passed over because
// the cast gives null for them.
template <typename Card>
std::vector<Card*> cards_of(const UsersPage& page) {
    std::vector<Card*> cards;
    for (int i = 0; i < page.grid_layout()->count(); ++i) {
        if (auto* card = qobject_cast<Card*>(page.grid_layout()->itemAt(i)->widget())) cards.push_back(card);
    }
    return cards;
}

// Returns null when no card has the id, which the tests use to check that a card has gone. A
// reload replaces the cards, so look the card up again after each change instead of keeping the
// pointer.
UserCard* card_for(const UsersPage& page, std::int64_t id) {
    for (auto* card : cards_of<UserCard>(page)) {
        if (card->user_id() == id) return card;
    }
    return nullptr;
}

AddUserCard* add_card_of(const UsersPage& page) {
    auto cards = cards_of<AddUserCard>(page);
    // Null unless there is exactly one add card, so a doubled one fails at the caller just as an
    // absent one does.
    return cards.size() == 1 ? cards[0] : nullptr;
}

// GoogleTest builds a new fixture for each test, so accounts, requests and exits do not carry
// over. Members are destroyed in reverse order: the page goes before the window it was built on,
// and the window before the database and language manager it was given.
class UsersPageTest : public testing::Test {
protected:
    UsersPageTest() {
        zelvo::setup_logging();
        // Requests without an action are the sign-ins; tests set this answer again to refuse or
        // hold them and count them through action_requests("").
        provider.on_action("", Reply::json(ACCEPTED));
        service.on("/api/device/agreement", Reply::json(R"({"text": "<p>Terms</p>"})"));
        // Sends the agreement request to the local server. It is set here so that it holds before
        // any page can ask.
        zelvo::set_service_url_for_tests(service.base_url());
    }

    std::int64_t add_account(const std::string& name, const std::string& username = "demo user",
                             const std::string& password = "s3cret pass") {
        // The account's address is the fake provider, so choosing its card signs in there. The
        // default user name and password hold the words "demo" and "s3cret" that the masking test
        // searches for in the error message.
        return db.add_user(name, username, password, provider.base_url());
    }

    // A window without a signed-in account and a page of its own on it, whose exit is recorded.
    UsersPage& open_page(std::optional<AccountRecord> signed_in = std::nullopt) {
        // The old page goes first because it was built with a pointer to the old window, which the
        // next line replaces and destroys.
        page.reset();
        window = std::make_unique<MainWindow>(db, lang, std::move(signed_in));
        // With this callback a declined agreement records its status in exits, and the application
        // keeps running, so a test can go on with the same page.
        page = std::make_unique<UsersPage>(window.get(), [this](int status) { exits.push_back(status); });
        page->resize(1100, 700);
        page->show();
        // Lets the show and layout events run, so that the cards have their places and the window
        // its handle before click() needs them.
        QCoreApplication::processEvents();
        return *page;
    }

    // Does not wait for anything: with an account stored the dialogs run inside the click and are
    // over when it returns, but with none stored the agreement is fetched first and the caller has
    // to wait.
    void press_add_card() { click(add_card_of(*page)); }

    FakeHttpServer provider;
    FakeHttpServer service;
    Database db;
    LanguageManager lang{std::string("en")};
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<UsersPage> page;
    // Statuses passed to the page's exit callback, in order. An empty vector means that the page
    // has not asked to end the program.
    std::vector<int> exits;
};

}  // namespace

TEST_F(UsersPageTest, CardsFillRowsOfFourFollowedByTheAddCard) {
    struct Case {
        int accounts;
        std::vector<Cell> expected;  // ids are 1, 2, ... in the order added
    };
    const Case cases[] = {
        {0, {{"add", 0, 0}}},
        {4, {{"user 1", 0, 0}, {"user 2", 0, 1}, {"user 3", 0, 2}, {"user 4", 0, 3}, {"add", 1, 0}}},
        {5,
         {{"user 1", 0, 0}, {"user 2", 0, 1}, {"user 3", 0, 2}, {"user 4", 0, 3}, {"user 5", 1, 0}, {"add", 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accounts);
        // Each case starts from an empty table, but the ids need not start again at 1, so the
        // cells to compare with are built from the ids that add_account() returns.
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        std::vector<Cell> expected;
        for (int i = 0; i < c.accounts; ++i) {
            const auto id = add_account("Account " + std::to_string(i));
            // Row and column follow from the index: with five accounts the last has index 4, and 4
            // / 4 = 1, 4 % 4 = 0 puts it first in the second row.
            expected.push_back({"user " + std::to_string(id), i / 4, i % 4});
        }
        // The add card takes the next free place. With four accounts the first row is full, so it
        // opens row 1 at column 0; with none it stands at 0,0.
        expected.push_back({"add", c.accounts / 4, c.accounts % 4});
        open_page();
        EXPECT_EQ(cells_of(*page), expected);
        EXPECT_EQ(page->grid_layout()->spacing(), 20);
        for (auto* card : cards_of<UserCard>(*page)) EXPECT_EQ(card->size(), QSize(200, 240));
        EXPECT_EQ(add_card_of(*page)->size(), QSize(200, 250));
    }
}

// A name made up of blanks counts as no name, and the user name takes its place. Any other name is
// shown exactly as stored, with its outer blanks.
TEST_F(UsersPageTest, CardsShowTheAccountNameElseTheUserName) {
    struct Case {
        std::string account_name, username;
        QString shown;
    };
    const Case cases[] = {
        {"Home TV", "alice", QStringLiteral("Home TV")},
        {"  Home TV ", "alice", QStringLiteral("  Home TV ")},
        {"", "alice", QStringLiteral("alice")},
        {" \t ", "alice", QStringLiteral("alice")},
        {"<b>Imported</b>", "alice", QStringLiteral("<b>Imported</b>")},
    };
    std::vector<std::int64_t> ids;
    for (const auto& c : cases) ids.push_back(add_account(c.account_name, c.username));
    // One of the cards is thereby the active account's, so the loop covers an active card as well
    // as inactive ones.
    db.set_active_user(ids[0]);
    open_page();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        UserCard* card = card_for(*page, ids[i]);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->name_lbl()->text(), cases[i].shown);
        // With the label's automatic format "<b>Imported</b>" would be taken for rich text and
        // show as a bold word without its tags.
        EXPECT_EQ(card->name_lbl()->textFormat(), Qt::PlainText);
    }
}

TEST_F(UsersPageTest, TheFirstAccountNeedsTheAgreementAndDecliningItEndsTheProgram) {
    // Escape has to count as declining, the same as the cancel button.
    const ModalScript::Step escape = [](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); };
    for (const auto& decline : {press("btn_cancel"), escape}) {
        exits.clear();
        open_page();
        ModalScript script({decline});
        press_add_card();
        // Both conditions are needed: the agreement arrives from a background request after the
        // click has returned, and the exit status is recorded by the page after the dialog has
        // closed.
        ASSERT_TRUE(wait_until([&] { return script.finished() && !exits.empty(); }));
        EXPECT_EQ(script.kinds(), std::vector<std::string>{AGREEMENT});
        EXPECT_EQ(exits, std::vector<int>{0});
        EXPECT_TRUE(db.get_users().empty());
    }

    // Accepted, then the add dialog cancelled: nothing is stored and the next try asks again.
    exits.clear();
    // Drops the requests of the two declined rounds, so the count of 2 below stands for the two
    // rounds that follow, one fetch each.
    service.clear_requests();
    for (int round = 0; round < 2; ++round) {
        ModalScript script({press("btn_accept"), press("btn_cancel")});
        press_add_card();
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        EXPECT_EQ(script.kinds(), (std::vector<std::string>{AGREEMENT, ADD_DIALOG}));
        EXPECT_TRUE(db.get_users().empty());
        EXPECT_TRUE(exits.empty());
    }
    EXPECT_EQ(service.count("/api/device/agreement"), 2u);

    // With an account stored the add card leads straight to the dialog.
    add_account("Home");
    // The account was written straight to the database, so the page has to read it before its grid
    // matches.
    page->load_users();
    service.clear_requests();
    ModalScript script({press("btn_cancel")});
    press_add_card();
    // No wait is needed here: nothing is fetched, so the dialog runs its loop within the click and
    // has closed by the time it returns.
    EXPECT_EQ(script.kinds(), std::vector<std::string>{ADD_DIALOG});
    EXPECT_EQ(service.count("/api/device/agreement"), 0u);
    EXPECT_TRUE(exits.empty());
}

TEST_F(UsersPageTest, WithoutASeamDecliningTheAgreementEndsTheEventLoopWithStatusZero) {
    window = std::make_unique<MainWindow>(db, lang, std::nullopt);
    // Built without the exit callback, so declining goes through the application's own exit.
    UsersPage real(window.get());
    ModalScript script({press("btn_cancel")});
    // Queued so that it runs inside exec() below. QCoreApplication::exit() has no effect while no
    // event loop is running, so calling add_user() before exec() could lose the exit.
    QTimer::singleShot(0, &real, [&real] { real.add_user(); });
    // Only guards against a hang: a page that did not end the loop gives 99.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30s);
    // exec() returns the status given to exit(), so 0 comes from the declined agreement and 99
    // from the guard.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(script.kinds(), std::vector<std::string>{AGREEMENT});
    EXPECT_TRUE(db.get_users().empty());
}

TEST_F(UsersPageTest, AnXtreamAccountIsStoredAsTypedAndConfirmedAfterTheGridIsRebuilt) {
    add_account("First");
    open_page();
    // Filled while the success box is still open. Equal to the final grid, it shows that the new
    // card was there before the user was told of success.
    std::vector<Cell> cells_during_box;
    ModalScript script({fill_and_save([](AddUserDialog& d) {
                            type_into(d.x_name(), QStringLiteral("  Second "));
                            type_into(d.x_url(), QStringLiteral("http://tv.example:8080/"));
                            type_into(d.x_user(), QStringLiteral(" bob"));
                            type_into(d.x_pass(), QStringLiteral("p@ss "));
                        }),
                        [&](QWidget* box) {
                            cells_during_box = cells_of(*page);
                            click_button(box, "ok_button");
                        }});
    // An account is already stored, so the agreement is skipped and both modals open and close
    // within this click.
    press_add_card();
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[1].kind, MESSAGE_BOX);
    EXPECT_EQ(script.shown()[1].title, QStringLiteral("Success"));
    EXPECT_EQ(script.shown()[1].message, QStringLiteral("User added successfully."));

    const auto users = db.get_users();
    ASSERT_EQ(users.size(), 2u);
    // The id is taken from the record itself, so it always matches and the other fields are what
    // is compared. Outer blanks and the address's final slash have to survive, and the new account
    // is not made active.
    EXPECT_EQ(users[1], (AccountRecord{users[1].id, "  Second ", " bob", "p@ss ", "http://tv.example:8080/", "xtream", 0}));
    EXPECT_EQ(cells_during_box, cells_of(*page));
    EXPECT_EQ(cells_of(*page).size(), 3u);
}

// The page tests nothing: an address without both credentials is stored as typed, an empty one too.
TEST_F(UsersPageTest, AnM3uAddressWithBothCredentialsIsAddedAsAnXtreamAccountAnyOtherAsTyped) {
    struct Case {
        const char* name;
        QString typed;
        // Filled in the order id, account name, user name, password, address, type, active.
        AccountRecord stored;  // id and active are not compared
        // Also tells which way the page went: the Xtream text for a converted address, the M3U
        // text for one kept as a playlist.
        QString message;
    };
    const QString xtream_added = QStringLiteral("User added successfully.");
    const QString m3u_added = QStringLiteral("M3U user added");
    const Case cases[] = {
        {"decoded first values, path and other keys dropped",
         "http://tv.example:8080/get.php?type=m3u_plus&username=al%20ice&password=p%26w%C3%BC&output=ts",
         {0, "L", "al ice", "p&wü", "http://tv.example:8080", "xtream", 0}, xtream_added},
        {"plus read as a blank", "http://tv.example/get.php?username=a+b&password=c+d",
         {0, "L", "a b", "c d", "http://tv.example", "xtream", 0}, xtream_added},
        {"a repeated key gives its first value",
         "http://tv.example/get.php?username=first&password=x&username=second",
         {0, "L", "first", "x", "http://tv.example", "xtream", 0}, xtream_added},
        {"user information and port kept", "https://me:pw@tv.example:8443/list.m3u?username=u&password=p#top",
         {0, "L", "u", "p", "https://me:pw@tv.example:8443", "xtream", 0}, xtream_added},
        {"IPv6 host", "http://[::1]:25461/get.php?username=u&password=p",
         {0, "L", "u", "p", "http://[::1]:25461", "xtream", 0}, xtream_added},
        {"empty user name", "http://tv.example/get.php?username=&password=p",
         {0, "L", "", "", "http://tv.example/get.php?username=&password=p", "m3u", 0}, m3u_added},
        {"no password", "http://tv.example/get.php?username=u",
         {0, "L", "", "", "http://tv.example/get.php?username=u", "m3u", 0}, m3u_added},
        {"a plain playlist", "http://cdn.example/list.m3u8",
         {0, "L", "", "", "http://cdn.example/list.m3u8", "m3u", 0}, m3u_added},
        // Without a scheme and "//" there is no server to sign in to: kept as typed.
        {"no scheme", "tv.example:8080/get.php?username=u&password=p",
         {0, "L", "", "", "tv.example:8080/get.php?username=u&password=p", "m3u", 0}, m3u_added},
        {"empty address", "", {0, "L", "", "", "", "m3u", 0}, m3u_added},
        {"blanks only", "   ", {0, "L", "", "", "   ", "m3u", 0}, m3u_added},
        {"address with blanks kept", " http://cdn.example/a.m3u ", {0, "L", "", "", " http://cdn.example/a.m3u ", "m3u", 0},
         m3u_added},
    };
    // With one account stored beforehand the add dialog is the first modal of each case; otherwise
    // the agreement would come first and take the step meant for it.
    add_account("First");
    open_page();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalScript script({add_m3u(QStringLiteral("L"), c.typed), press("ok_button")});
        press_add_card();
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_EQ(script.shown()[1].message, c.message);
        // Relies on get_users() listing the newest account last, since each case adds one more to
        // those before it.
        AccountRecord stored = db.get_users().back();
        stored.id = 0;
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(UsersPageTest, AnM3uAddressThatCannotBeSplitIsPrintedAndKeptAsTyped) {
    add_account("First");
    open_page();
    // The bracket of the IPv6 host is never closed, so the address cannot be parsed although both
    // credentials are in it.
    const QString typed = QStringLiteral("http://[::1/get.php?username=u&password=p");
    // Has to start before the click, because the error is printed while the dialog is being saved,
    // inside that click.
    testing::internal::CaptureStdout();
    ModalScript script({add_m3u(QStringLiteral("Broken"), typed), press("ok_button")});
    press_add_card();
    // Ends the capture ahead of the ASSERT below, which on failure would leave the test with
    // standard output still redirected.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("M3U parse error: "));
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[1].message, QStringLiteral("M3U user added"));
    const AccountRecord stored = db.get_users().back();
    EXPECT_EQ(stored.type, "m3u");
    EXPECT_EQ(stored.url, typed.toStdString());
    EXPECT_EQ(stored.username, "");
}

// A database whose file and folder cannot be written: every change fails, and each is told when it
// fails, in the window's language, with the reason; a dialog typed into stays open as typed, nothing
// says "success", no card changes, the file keeps every byte, and the log has a line for each click.
TEST_F(UsersPageTest, EveryChangeADatabaseThatCannotBeWrittenRefusesIsToldAndNothingTypedIsLost) {
    const auto first = add_account("First");
    const auto second = add_account("Second", "second user");
    add_account("Third", "third user");
    db.set_active_user(first);
    open_page();
    // Accounts, cells and file bytes are all taken before the files become read-only; together
    // they are the state that the refused changes must leave behind.
    const std::vector<AccountRecord> before = db.get_users();
    const std::vector<Cell> cells = cells_of(*page);
    const std::string bytes = zelvo::test::read_file(db.db_path());
    // The fixed part of the message, up to the colon after the path. What follows is the reason
    // for the failure, which is why told() compares the start and not the whole text.
    const QString refused = QStringLiteral(
                                "The change to your accounts or settings could not be saved.\n\nThe database or its "
                                "folder cannot be written. Make them writable, then try again.\n\n") +
                            QString::fromStdString(db.db_path().string()) + QStringLiteral(": ");
    const auto told = [&](const Shown& box) {
        EXPECT_EQ(box.kind, MESSAGE_BOX);
        EXPECT_EQ(box.title, QStringLiteral("Error"));
        EXPECT_TRUE(box.message.startsWith(refused)) << box.message.toStdString();
    };
    // What the add and edit dialogs show once the box over them has closed: what was typed.
    const auto still_typed = [](const QString& name, const QString& user) {
        // Serves as a third step: closing the box makes the dialog below it the active modal
        // again, and poll() hands it on. The texts are captured by value because the step outlives
        // this call.
        return [name, user](QWidget* modal) {
            auto* dialog = qobject_cast<AddUserDialog*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
            EXPECT_EQ(dialog->x_name()->text(), name);
            EXPECT_EQ(dialog->x_user()->text(), user);
            dialog->reject();
        };
    };
    // Used twice, first for the refused save and then for the one that succeeds, so that the two
    // differ only in whether the files can be written.
    const auto fill_xtream = fill_and_save([](AddUserDialog& d) {
        type_into(d.x_name(), QStringLiteral("Fourth"));
        type_into(d.x_url(), QStringLiteral("http://tv.example"));
        type_into(d.x_user(), QStringLiteral("bob"));
        type_into(d.x_pass(), QStringLiteral("pw"));
    });

    // The folder is locked along with the file because SQLite creates its journal next to the
    // database. Holding the lock by pointer lets reset() lift it in the middle of the test.
    auto read_only = std::make_unique<zelvo::test::ReadOnlyFiles>(
        std::vector<std::filesystem::path>{db.db_path(), db.db_path().parent_path()});
    {
        // Choosing an account: the sign-in stands, the choice is not remembered.
        ModalScript script({press("ok_button")});
        // A right press on the edit button counts as a click on the card, so this chooses the
        // account. The sign-in is answered in the background, so the box comes after click() has
        // returned.
        click(card_for(*page, second)->btn_edit(), Qt::RightButton);
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.shown().size(), 1u);
        told(script.shown()[0]);
    }
    {
        // The first step answers the question whether to delete, the second closes the error that
        // follows.
        ModalScript script({press("yes_button"), press("ok_button")});
        click(card_for(*page, second)->btn_del());
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.shown().size(), 2u);
        told(script.shown()[1]);
    }
    {
        ModalScript script({fill_xtream, press("ok_button"), still_typed(QStringLiteral("Fourth"), QStringLiteral("bob"))});
        press_add_card();
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.kinds(), (std::vector<std::string>{ADD_DIALOG, MESSAGE_BOX, ADD_DIALOG}));
        told(script.shown()[1]);
    }
    {
        // Only the name is typed. The dialog was filled from the stored account, so "second user"
        // must still stand in the user field after the refused save.
        ModalScript script({fill_and_save([](AddUserDialog& d) { type_into(d.x_name(), QStringLiteral("Renamed")); }),
                            press("ok_button"), still_typed(QStringLiteral("Renamed"), QStringLiteral("second user"))});
        click(card_for(*page, second)->btn_edit());
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.kinds(), (std::vector<std::string>{ADD_DIALOG, MESSAGE_BOX, ADD_DIALOG}));
        told(script.shown()[1]);
    }
    EXPECT_EQ(db.get_users(), before);
    EXPECT_EQ(cells_of(*page), cells);
    EXPECT_EQ(card_for(*page, second)->name_lbl()->text(), QStringLiteral("Second"));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files.
    EXPECT_TRUE(zelvo::test::read_file(db.db_path()) == bytes) << "the file keeps every byte";
    const std::string log = zelvo::test::read_file(zelvo::test::test_dirs().appdata / "Zelvo_Player" / "app.log");
    // The four changes in the order of the blocks above; each log line names the change, the
    // database path and then the reason.
    for (const char* change : {"the account chosen", "the account deleted", "the account added", "the account edited"}) {
        EXPECT_THAT(log, HasSubstr(std::string("Could not save ") + change + " in " + db.db_path().string() + ": "))
            << change;
    }

    // Once the database can be written again, the next change is stored and confirmed.
    read_only.reset();
    ModalScript script({fill_xtream, press("ok_button")});
    press_add_card();
    ASSERT_TRUE(wait_until([&] { return script.finished(); }));
    ASSERT_EQ(script.shown().size(), 2u);
    EXPECT_EQ(script.shown()[1].message, QStringLiteral("User added successfully."));
    // The three accounts from the start and the one now stored; the refused attempt left no
    // half-written row behind.
    EXPECT_EQ(db.get_users().size(), 4u);
}

// A file that was read-only when the program started and was made writable since takes the change
// that was refused when it is tried again, as the told "make them writable, then try again" says:
// no restart is needed.
TEST_F(UsersPageTest, AFileReadOnlyAtStartTakesTheRefusedChangeOnceMadeWritable) {
    add_account("First");
    const auto second = add_account("Second", "second user");
    // Only the file is locked this time, and before the second Database is opened on it, so that
    // connection begins with a file it cannot write.
    auto read_only = std::make_unique<zelvo::test::ReadOnlyFiles>(std::vector<std::filesystem::path>{db.db_path()});
    Database started(db.db_path());
    // This window and page work on the second connection. The fixture's own db only prepares the
    // accounts and reads the result at the end.
    MainWindow started_window(started, lang, std::nullopt);
    UsersPage users(&started_window);
    users.resize(1100, 700);
    users.show();
    QCoreApplication::processEvents();
    {
        ModalScript script({press("yes_button"), press("ok_button")});
        click(card_for(users, second)->btn_del());
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_TRUE(script.shown()[1].message.startsWith(
            QStringLiteral("The change to your accounts or settings could not be saved.\n\nThe database or its "
                           "folder cannot be written. Make them writable, then try again.")))
            << script.shown()[1].message.toStdString();
        // The refused deletion must leave the card in place, as the next block clicks it again
        // through the same page and connection.
        EXPECT_NE(card_for(users, second), nullptr);
    }
    read_only.reset();
    {
        // One step only: should the deletion be refused again, the error box would go beyond the
        // script and fail the test.
        ModalScript script({press("yes_button")});
        click(card_for(users, second)->btn_del());
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        EXPECT_EQ(script.shown().size(), 1u);
    }
    EXPECT_EQ(card_for(users, second), nullptr);
    // Read through the fixture's connection, not the page's, so the deletion must have reached the
    // file itself.
    ASSERT_EQ(db.get_users().size(), 1u);
    EXPECT_EQ(db.get_users()[0].account_name, "First");
}

// An account that another copy of the program removed meanwhile takes no change: that is said, the
// dialog closes, as nothing is left to edit, and the page shows what is stored.
TEST_F(UsersPageTest, EditingAnAccountRemovedMeanwhileIsToldAndItsCardGoes) {
    add_account("First");
    const auto second = add_account("Second", "second user");
    open_page();
    // The account is removed while its edit dialog is open, through a short-lived second
    // connection as another copy of the program would do it. The page learns of it only when Save
    // finds no row to change.
    ModalScript script({[&](QWidget* modal) {
                            auto* dialog = qobject_cast<AddUserDialog*>(modal);
                            ASSERT_NE(dialog, nullptr);
                            type_into(dialog->x_name(), QStringLiteral("Renamed"));
                            Database(db.db_path()).delete_user(second);
                            save_later(*dialog);
                        },
                        press("ok_button")});
    click(card_for(*page, second)->btn_edit());
    ASSERT_TRUE(wait_until([&] { return script.finished(); }));
    ASSERT_EQ(script.kinds(), (std::vector<std::string>{ADD_DIALOG, MESSAGE_BOX}));
    // Compared in full, unlike the message for a file that cannot be written: this one ends with
    // the database path and adds no further reason.
    EXPECT_EQ(script.shown()[1].message,
              QStringLiteral("The change to your accounts or settings could not be saved.\n\nThis account is no "
                             "longer stored: another copy of the program may have removed it.\n\n") +
                  QString::fromStdString(db.db_path().string()));
    EXPECT_EQ(card_for(*page, second), nullptr);
}

// The card of an account that another copy of the program removed says so, whether it is chosen or
// its edit pencil is pressed, as a deletion or a saved edit does, and the card goes; nothing is
// signed in and the account that was active stays so.
TEST_F(UsersPageTest, ChoosingOrEditingTheCardOfARemovedAccountTellsItIsGoneAndTheCardGoes) {
    struct Case {
        const char* name;
        // Picks the widget to click on the card. The name label stands for choosing the account,
        // the edit button for opening it.
        std::function<QWidget*(UserCard&)> target;
    };
    const Case cases[] = {
        {"chosen", [](UserCard& card) -> QWidget* { return card.name_lbl(); }},
        {"edited", [](UserCard& card) -> QWidget* { return card.btn_edit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        const auto active = add_account("Active");
        db.set_active_user(active);
        const auto removed = add_account("Removed");
        open_page();
        QWidget* shown_before = window->content_stack()->currentWidget();
        // Done after the page has been built, so the card is still there while its row is already
        // gone.
        Database(db.db_path()).delete_user(removed);

        // A single step, so the edit button must lead to the message and not to a dialog for an
        // account that no longer exists.
        ModalScript script({press("ok_button")});
        click(c.target(*card_for(*page, removed)));
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.kinds(), std::vector<std::string>{MESSAGE_BOX});
        EXPECT_EQ(script.shown()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(script.shown()[0].message,
                  QStringLiteral("The change to your accounts or settings could not be saved.\n\nThis account is no "
                                 "longer stored: another copy of the program may have removed it.\n\n") +
                      QString::fromStdString(db.db_path().string()));
        EXPECT_EQ(card_for(*page, removed), nullptr);
        EXPECT_NE(card_for(*page, active), nullptr);
        EXPECT_EQ(db.get_active_user()->id, active);
        EXPECT_EQ(window->content_stack()->currentWidget(), shown_before);
    }
    // Covers both cases: the page has to look for the account's row before it asks the provider,
    // so no sign-in is sent even when the card is chosen.
    EXPECT_TRUE(provider.action_requests("").empty()) << "a removed account was signed in with";
}

TEST_F(UsersPageTest, EditingStoresTheOpenTabAndNeverConverts) {
    // Holds both credentials, so adding it would turn it into an Xtream account; editing has to
    // leave it a playlist.
    const std::string playlist = "http://tv.example/get.php?username=bob&password=pw";
    const auto m3u = db.add_user("List", "", "", playlist, "m3u");
    const auto xtream = add_account("Home", "alice", "s3cret");
    db.set_active_user(xtream);
    open_page();

    {
        // Saved unchanged on the M3U tab it opened on.
        ModalScript script({fill_and_save([](AddUserDialog& d) { type_into(d.m_name(), QStringLiteral("List 2")); }),
                            press("ok_button")});
        click(card_for(*page, m3u)->btn_edit());
        ASSERT_EQ(script.shown().size(), 2u);
        EXPECT_EQ(script.shown()[1].title, QStringLiteral("Success"));
        EXPECT_EQ(script.shown()[1].message, QStringLiteral("User updated"));
    }
    // Only the name has changed. The address is whole, the type is still "m3u" and the credentials
    // are still empty.
    EXPECT_EQ(*db.get_user(m3u), (AccountRecord{m3u, "List 2", "", "", playlist, "m3u", 0}));
    EXPECT_EQ(card_for(*page, m3u)->name_lbl()->text(), QStringLiteral("List 2"));

    {
        // An Xtream account saved while the M3U tab is open becomes a playlist account.
        ModalScript script({fill_and_save([](AddUserDialog& d) {
                                QTest::mouseClick(d.btn_m3u(), Qt::LeftButton);
                                type_into(d.m_name(), QStringLiteral("Moved"));
                                type_into(d.m_url(), QStringLiteral("http://x.example/get.php?username=a&password=b"));
                            }),
                            press("ok_button")});
        click(card_for(*page, xtream)->btn_edit());
        EXPECT_EQ(script.shown().size(), 2u);
    }
    // The open tab decides the type: the old user name and password are cleared, and the
    // credentials inside the new address are not taken out. The final 1 shows that the account
    // stays the active one through the change.
    EXPECT_EQ(*db.get_user(xtream), (AccountRecord{xtream, "Moved", "", "", "http://x.example/get.php?username=a&password=b",
                                                   "m3u", 1}));

    {
        ModalScript script({press("btn_cancel")});
        click(card_for(*page, xtream)->btn_edit());
        EXPECT_EQ(script.kinds(), std::vector<std::string>{ADD_DIALOG});
    }
    EXPECT_EQ(db.get_user(xtream)->account_name, "Moved");
}

TEST_F(UsersPageTest, DeletingThroughTheCardsOwnButtonAsksFirstAndSurvivesTheRebuild) {
    const auto first = add_account("First");
    const auto second = add_account("Second");
    db.set_active_user(second);
    open_page();

    {
        ModalScript script({press("no_button")});
        click(card_for(*page, second)->btn_del());
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].title, QStringLiteral("Confirm"));
        EXPECT_EQ(script.shown()[0].message, QStringLiteral("Are you sure you want to delete this user?"));
    }
    EXPECT_EQ(db.get_users().size(), 2u);
    EXPECT_EQ(cells_of(*page).size(), 3u);

    // A QPointer turns null when the card is destroyed, so it can be asked about the card after
    // the grid has been rebuilt.
    QPointer<UserCard> clicked = card_for(*page, second);
    // Runs after the page's handler, still inside the card's own click.
    std::optional<bool> alive_after_handler;
    // Qt calls slots in the order they were connected, so this one runs after the page's handler
    // has rebuilt the grid. The old card must be hidden but still exist, because its signal is
    // being sent from within its own mouse handling and destroying it there would leave that code
    // running on a dead object.
    QObject::connect(clicked, &UserCard::delete_clicked, page.get(),
                     [&] { alive_after_handler = !clicked.isNull() && clicked->isHidden(); });
    ModalScript script({press("yes_button")});
    click(clicked->btn_del());
    EXPECT_EQ(script.shown().size(), 1u);
    // The optional also tells a slot that never ran, which leaves it empty, from one that ran and
    // found the card gone.
    EXPECT_EQ(alive_after_handler, std::optional(true));
    // The card is destroyed later, from the event loop, hence a wait and not an immediate check.
    EXPECT_TRUE(wait_until([&] { return clicked.isNull(); }));
    EXPECT_EQ(cells_of(*page), (std::vector<Cell>{{"user " + std::to_string(first), 0, 0}, {"add", 0, 1}}));
    const auto users = db.get_users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].active, 0) << "deleting the active account leaves none active";
}

TEST_F(UsersPageTest, SignInFailureShowsTheMaskedErrorAndChangesNothing) {
    struct Case {
        const char* name;
        Reply reply;
        // The refusal has one fixed text, while the server error is checked piece by piece because
        // part of it depends on the failure.
        std::function<void(const QString&)> check;
    };
    const QString advice = QStringLiteral("Please check your credentials");
    // A refused sign-in shows the advice alone. A failed request adds its reason, which has to
    // name status 500 but carry neither the user name nor the password, with "***" in the text.
    const Case cases[] = {
        {"refused", Reply::json(R"({"user_info": {"auth": 0}})"),
         [&](const QString& message) { EXPECT_EQ(message, advice); }},
        {"server error", Reply::text("down", 500),
         [&](const QString& message) {
             EXPECT_TRUE(message.startsWith(advice + QStringLiteral("\n\nHata: "))) << message.toStdString();
             EXPECT_THAT(message.toStdString(), HasSubstr("500"));
             EXPECT_THAT(message.toStdString(), Not(HasSubstr("s3cret")));
             EXPECT_THAT(message.toStdString(), Not(HasSubstr("demo")));
             EXPECT_THAT(message.toStdString(), HasSubstr("***"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        const auto other = add_account("Other");
        // Another account is active beforehand, so the check afterwards can tell an unchanged
        // choice from one that was moved or cleared.
        db.set_active_user(other);
        const auto id = add_account("Tried", "demo user", "s3cret pass");
        provider.on_action("", c.reply);
        open_page();
        QWidget* shown_before = window->content_stack()->currentWidget();

        ModalScript script({press("ok_button")});
        click(card_for(*page, id)->name_lbl());
        ASSERT_TRUE(wait_until([&] { return script.finished(); }));
        ASSERT_EQ(script.shown().size(), 1u);
        EXPECT_EQ(script.shown()[0].title, QStringLiteral("Error"));
        c.check(script.shown()[0].message);
        EXPECT_EQ(db.get_active_user()->id, other);
        EXPECT_EQ(window->content_stack()->currentWidget(), shown_before);
    }
}

TEST_F(UsersPageTest, SignInSuccessMakesTheAccountActiveAndShowsHome) {
    const auto first = add_account("First");
    const auto second = add_account("Second", "second user");
    db.set_active_user(first);
    open_page();
    // Has no steps, so any modal that opens during the sign-in fails the test and is closed.
    ModalScript none({});
    // A right press on the edit button is the card's click: it signs in, no dialog opens.
    click(card_for(*page, second)->btn_edit(), Qt::RightButton);
    ASSERT_TRUE(wait_until([&] { return db.get_active_user()->id == second; }));
    EXPECT_TRUE(none.shown().empty());
    ASSERT_NE(window->page("home"), nullptr);
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));
    // The window's sign-in; the new home page's account worker signs in once more on its own thread.
    const auto signins = provider.action_requests("");
    ASSERT_GE(signins.size(), 1u);
    // The worker's request is not waited for, so it may or may not have arrived; the window's own
    // comes first in either case.
    EXPECT_LE(signins.size(), 2u);
    EXPECT_EQ(signins.front().query_value("username"), "second user");
}

TEST_F(UsersPageTest, HomeButtonOnlyWhenTheWindowWasSignedIn) {
    open_page();
    EXPECT_EQ(page->home_button(), nullptr);
    EXPECT_EQ(page->home_label(), nullptr);
    // Looks through every label, so a home caption that was created without being handed out by
    // home_label() is found too.
    for (const auto* label : page->findChildren<QLabel*>()) EXPECT_NE(label->text(), QStringLiteral("Main Menu"));

    const auto id = add_account("Home");
    open_page(db.get_user(id));
    ASSERT_NE(page->home_button(), nullptr);
    ASSERT_NE(page->home_label(), nullptr);
    EXPECT_EQ(page->home_label()->text(), QStringLiteral("Main Menu"));
    EXPECT_EQ(page->home_button()->size(), QSize(40, 40));
    EXPECT_TRUE(page->home_button()->text().isEmpty());
    // Leaves the home page first; otherwise it might already be showing and the click would prove
    // nothing.
    window->switch_page(QStringLiteral("users"));
    click(page->home_button());
    EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));
    EXPECT_EQ(page->title_label()->text(), QStringLiteral("Select User"));
}

// The account row goes and none is active any more; the window's sign-in, pages and home button
// stay as they were until the next start.
TEST_F(UsersPageTest, DeletingTheSignedInAccountLeavesTheWindowsSignInAsItIs) {
    add_account("Other");
    const auto home = add_account("Home");
    db.set_active_user(home);
    open_page(db.get_user(home));
    QPointer<QPushButton> button = page->home_button();
    ASSERT_FALSE(button.isNull());
    // If a page were destroyed its pointer would become null and no longer match what the window
    // returns, even if a new page were built under the same key.
    std::vector<QPointer<zelvo::Page>> pages;
    for (const char* key : {"home", "live", "movies", "series", "settings"}) pages.emplace_back(window->page(key));
    const QWidget* shown = window->content_stack()->currentWidget();

    testing::internal::CaptureStdout();
    {
        ModalScript script({press("yes_button")});
        click(card_for(*page, home)->btn_del());
        EXPECT_EQ(script.shown().size(), 1u) << "no message follows the question";
    }
    // Empty output shows that the deletion reported nothing on the console either. The capture
    // ends here so that later output is not swallowed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(db.get_user(home), std::nullopt);
    EXPECT_EQ(db.get_active_user(), std::nullopt);
    ASSERT_TRUE(window->user_data());
    // The window goes on with the record it was signed in with, although the row with that id no
    // longer exists.
    EXPECT_EQ(window->user_data()->id, home);
    EXPECT_NE(window->api(), nullptr);
    int i = 0;
    for (const char* key : {"home", "live", "movies", "series", "settings"}) {
        EXPECT_EQ(window->page(key), pages[i].data()) << key;
        EXPECT_FALSE(pages[i]->is_deactivated()) << key;
        ++i;
    }
    EXPECT_EQ(window->content_stack()->currentWidget(), shown);
    EXPECT_EQ(page->home_button(), button.data());
    EXPECT_FALSE(page->home_label() == nullptr);
    EXPECT_EQ(cells_of(*page).size(), 2u);
}

TEST_F(UsersPageTest, ThemeReachesThePageItsLabelsAndEveryCardBuiltLater) {
    struct Case {
        QString theme;
        QColor ground, title;
        QString card_theme;
    };
    // The third case differs from the first by its capital letter alone: the name is compared
    // exactly, and whatever is not "light" gets the dark colours.
    const Case cases[] = {
        {QStringLiteral("light"), QColor("#F8F8F8"), QColor("#333333"), QStringLiteral("light")},
        {QStringLiteral("dark"), QColor("#000000"), QColor("white"), QStringLiteral("dark")},
        {QStringLiteral("Light"), QColor("#000000"), QColor("white"), QStringLiteral("dark")},
    };
    const auto id = add_account("Home");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        open_page(db.get_user(id));
        page->apply_theme(c.theme);
        // Builds the cards anew after the theme was set, so the sheets compared below belong to
        // cards that never saw the call to apply_theme() on the page.
        page->load_users();
        EXPECT_EQ(page->current_theme(), c.theme);
        page->resize(1100, 700);
        page->show();
        QCoreApplication::processEvents();
        const QImage image = page->grab().toImage();
        // A point near the page's corner, where its ground shows and no label or card lies.
        EXPECT_EQ(image.pixelColor(5, 5), c.ground);
        EXPECT_EQ(page->title_label()->palette().color(QPalette::WindowText), c.title);
        EXPECT_EQ(page->home_label()->palette().color(QPalette::WindowText), c.title);
        // A card themed directly serves as the measure, so the test does not repeat the sheet's
        // text and stays valid when the card's look changes.
        UserCard reference(0, QStringLiteral("x"), false);
        reference.apply_theme(c.card_theme);
        EXPECT_EQ(card_for(*page, id)->styleSheet(), reference.styleSheet());
        AddUserCard add_reference;
        add_reference.apply_theme(c.card_theme);
        EXPECT_EQ(add_card_of(*page)->styleSheet(), add_reference.styleSheet());
        page->hide();
    }
}

TEST_F(UsersPageTest, DialogsTakeTheirTextsAndThemeThroughThePage) {
    add_account("Home");
    // Stored before open_page(), since the window and the page take their theme from the setting
    // when they are built.
    db.set_setting("theme", "light");
    open_page();
    EXPECT_EQ(page->current_theme(), QStringLiteral("light"));
    // Makes page and window disagree, without which the dialog's theme would not tell where it
    // came from.
    page->apply_theme(QStringLiteral("dark"));
    ModalScript script({[](QWidget* modal) {
        auto* dialog = qobject_cast<AddUserDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The window's theme wins over the page's own.
        EXPECT_EQ(dialog->theme(), QStringLiteral("light"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add New User"));
        dialog->reject();
    }});
    press_add_card();
    EXPECT_EQ(script.kinds(), std::vector<std::string>{ADD_DIALOG});
}

TEST_F(UsersPageTest, ManyCardsScrollWithAStyledBarInBothThemes) {
    // Five accounts and the add card make six cards, so the grid has a second row and the add card
    // stands in it.
    for (int i = 0; i < 5; ++i) add_account("Account " + std::to_string(i));
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        db.set_setting("theme", theme);
        UsersPage& shown = open_page();
        // Inside a host with the window's own sheet, as the page is inside the window.
        QWidget host;
        host.setStyleSheet(window->styleSheet());
        host.resize(1280, 720);
        shown.setParent(&host);
        shown.setGeometry(host.rect());
        host.show();
        QCoreApplication::processEvents();
        auto* scroll = shown.findChild<QScrollArea*>(QStringLiteral("cards_scroll"));
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        // The theme's thin bar, not the platform's bare one.
        EXPECT_EQ(bar->width(), 10);
        // The add card is reached by scrolling.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const QWidget* add = add_card_of(shown);
        const QRect seen = scroll->viewport()->rect();
        // The card's rectangle in viewport coordinates must lie wholly inside the viewport; a card
        // cut off at the lower edge does not count as reached.
        EXPECT_TRUE(seen.contains(QRect(add->mapTo(scroll->viewport(), QPoint(0, 0)), add->size())));
        // A QWidget deletes its children, and this page belongs to the fixture's unique_ptr.
        // Without taking it out again it would be destroyed once with the host and a second time
        // by the fixture.
        shown.setParent(nullptr);
    }
}

TEST_F(UsersPageTest, ASignInWaitsWithTheCardsDisabledTakesNoSecondClickAndEndsAsAnInstantOne) {
    struct Case {
        const char* name;
        const char* answer;
        bool accepted;
    };
    const Case cases[] = {
        {"accepted", ACCEPTED, true},
        {"refused", R"({"user_info": {"auth": 0}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        const auto first = add_account("First");
        const auto second = add_account("Second");
        db.set_active_user(second);
        HeldAnswers held;
        provider.clear_requests();
        // The request reaches the server but gets its answer only at release(), which keeps the
        // page waiting for as long as the checks in between take.
        provider.on_action("", held.hold(Reply::json(c.answer)));
        open_page();
        QWidget* shown_before = window->content_stack()->currentWidget();

        click(card_for(*page, first)->name_lbl());
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        // Timers go on firing, so the wait does not block the thread that runs the interface.
        EXPECT_TRUE(zelvo::test::timer_keeps_firing());
        EXPECT_TRUE(page->waiting());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // Other clicks start nothing, and cards rebuilt meanwhile (the reloads after start) wait too.
        {
            // Kept in its own block so that it is gone before the next script starts; two scripts
            // alive together would both answer the same box.
            ModalScript nothing({});
            click(card_for(*page, first)->name_lbl());
            click(card_for(*page, second)->name_lbl());
            click(add_card_of(*page));
            // Called directly, past the disabled cards, so the page itself has to turn away a
            // second sign-in while one is running.
            page->switch_user(second);
            page->load_users();
            QCoreApplication::processEvents();
            for (auto* card : cards_of<UserCard>(*page)) EXPECT_FALSE(card->isEnabled());
            EXPECT_FALSE(add_card_of(*page)->isEnabled());
            EXPECT_TRUE(nothing.shown().empty());
        }
        EXPECT_EQ(provider.action_requests("").size(), 1u);
        EXPECT_EQ(service.count("/api/device/agreement"), 0u);

        std::optional<ModalScript> box;
        // Set up before the answer is released, so that the box finds its script. An accepted
        // sign-in opens no box and gets no script.
        if (!c.accepted) box.emplace(std::vector<ModalScript::Step>{press("ok_button")});
        held.release();
        ASSERT_TRUE(wait_until([&] { return !page->waiting() && (!box || box->finished()); }));
        if (c.accepted) {
            EXPECT_EQ(db.get_active_user()->id, first);
            EXPECT_EQ(window->content_stack()->currentWidget(), window->page("home"));
        } else {
            ASSERT_EQ(box->shown().size(), 1u);
            EXPECT_EQ(box->shown()[0].title, QStringLiteral("Error"));
            EXPECT_EQ(box->shown()[0].message, QStringLiteral("Please check your credentials"));
            EXPECT_EQ(db.get_active_user()->id, second);
            EXPECT_EQ(window->content_stack()->currentWidget(), shown_before);
        }
        for (auto* card : cards_of<UserCard>(*page)) EXPECT_TRUE(card->isEnabled());
        EXPECT_TRUE(add_card_of(*page)->isEnabled());
        // The override cursor belongs to the whole application, so one left behind would show over
        // every window.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST_F(UsersPageTest, TheAgreementIsFetchedWhileTheAddCardWaitsAndShowsAsAnInstantOne) {
    HeldAnswers held;
    service.on("/api/device/agreement", held.hold(Reply::json(R"({"text": "<p>Terms</p>"})")));
    open_page();
    press_add_card();
    // From here on the request is known to be at the server, so the checks below look at a page
    // that is truly waiting.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    EXPECT_TRUE(zelvo::test::timer_keeps_firing());
    EXPECT_FALSE(add_card_of(*page)->isEnabled());
    {
        ModalScript nothing({});
        press_add_card();
        // Goes past the disabled card: add_user() has to refuse on its own while the agreement is
        // on its way, and the count below stays at one request.
        page->add_user();
        QCoreApplication::processEvents();
        EXPECT_TRUE(nothing.shown().empty());
    }
    EXPECT_EQ(service.count("/api/device/agreement"), 1u);

    QString shown_text;
    ModalScript script({[&](QWidget* modal) {
        auto* agreement = qobject_cast<AgreementDialog*>(modal);
        ASSERT_NE(agreement, nullptr);
        shown_text = agreement->agreement_label()->text();
        click_button(agreement, "btn_cancel");
    }});
    held.release();
    ASSERT_TRUE(wait_until([&] { return script.finished() && !exits.empty(); }));
    EXPECT_EQ(shown_text, QStringLiteral("<p>Terms</p>"));
    EXPECT_EQ(exits, std::vector<int>{0});
    // The recorded exit does not end the program here, so the page lives on and its add card must
    // be usable again.
    EXPECT_TRUE(add_card_of(*page)->isEnabled());
}

TEST_F(UsersPageTest, AnAnswerForAClosedOrGoneWindowIsDroppedWithoutACrash) {
    struct Case {
        const char* name;
        bool sign_in;  // else the agreement
        bool window_gone;  // else closed for a restart
    };
    // Both kinds of request are crossed with both ways of losing the window, as a closed window
    // still exists to receive the answer while a gone one does not.
    const Case cases[] = {
        {"sign-in, window closed", true, false},
        {"sign-in, window gone", true, true},
        {"agreement, window closed", false, false},
        {"agreement, window gone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& account : db.get_users()) db.delete_user(account.id);
        HeldAnswers held;
        provider.on_action("", held.hold(Reply::json(ACCEPTED)));
        service.on("/api/device/agreement", held.hold(Reply::json(R"({"text": "<p>Terms</p>"})")));
        std::optional<std::int64_t> account;
        // The agreement cases store no account, because the page asks for the agreement only as
        // long as there is none.
        if (c.sign_in) account = add_account("Tried");
        open_page();
        // Emptied per case, so a status recorded below can only come from this case's late answer.
        exits.clear();
        ModalScript nothing({});

        if (c.sign_in) click(card_for(*page, *account)->name_lbl());
        else press_add_card();
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        if (c.window_gone) {
            // Page before window, as in open_page(), since the page points to the window.
            page.reset();
            window.reset();
        } else {
            // The window is closed but both objects stay alive, so the answer does arrive at the
            // page, which has to drop it.
            window->set_restart_requested(true);
            window->close();
        }
        held.release();
        if (c.window_gone) {
            // Whatever the request posted has had its turn.
            ASSERT_TRUE(zelvo::background_request::pool().waitForDone(30000));
            QCoreApplication::processEvents();
        } else {
            // A dropped answer still has to end the wait, or the page would remain disabled.
            ASSERT_TRUE(wait_until([&] { return !page->waiting(); }));
            EXPECT_EQ(window->page("home"), nullptr);
        }
        EXPECT_TRUE(nothing.shown().empty());
        EXPECT_TRUE(exits.empty());
        // The provider's answer was an accepted one, so an active account here would mean that the
        // late answer was acted upon.
        EXPECT_FALSE(db.get_active_user());
        // The wait cursor must be taken back even when the page that was waiting no longer exists.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}
