/*
 * Drives the parental control dialog against a fake provider and a real settings database, from
 * loading the three category lists through pressing rows to saving or discarding the choice. The
 * fixture answers the three list requests, and a test opens the dialog, waits until loading has
 * ended, presses rows of the selected tab and compares the JSON text kept under
 * "hidden_categories". Loading runs while the event loop turns, so rows can be read only after
 * that wait. Other tests paint single rows and check their pixels, make the database refuse a
 * save, hold or slow the provider's answers, and open the dialog from the settings page.
 */
#include "ui/settings/parental_control_dialog.h"

#include "core/database.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "support/themed_box_catcher.h"
#include "support/wait.h"
#include "utils/json_text.h"
#include "ui/settings/lock_row.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/waiting_click.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testing::ElementsAre;
using zelvo::Database;
using zelvo::LockRow;
using zelvo::ParentalControlDialog;
using zelvo::XtreamAPI;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;

namespace {

// The three list requests a load makes; tests loop over these to slow every list or to count that
// each was asked for once.
const char* const CATEGORY_ACTIONS[] = {"get_live_categories", "get_vod_categories", "get_series_categories"};

// A row reduced to plain values, so a whole tab can be compared in one ElementsAre.
struct Shown {
    std::string id;
    std::string name;
    bool hidden;
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown;
// without it a mismatch would be printed as raw bytes.
void PrintTo(const Shown& row, std::ostream* os) { *os << "{" << row.id << " " << row.name << " " << row.hidden << "}"; }

// Reads only the rows of the tab selected at the moment, in display order; call switch_tab first
// to see another one.
std::vector<Shown> shown(const ParentalControlDialog& dialog) {
    std::vector<Shown> out;
    for (const LockRow* row : dialog.rows()) out.push_back({row->cat_id(), row->name().toStdString(), row->is_hidden()});
    return out;
}

// A press as the platform delivers it, near the row's top left corner or at a given point.
void press(QWidget* target, QPoint at = QPoint(2, 2)) { QTest::mouseClick(target, Qt::LeftButton, {}, at); }

// The events of a double click: the second press arrives as a double-click event.
void double_click(QWidget* target) {
    const QPointF at(2, 2);
    const QPointF global = target->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // buttons() tells what is still held after the event, so a release carries no button while
        // both kinds of press carry the left one.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

// Looks only among the selected tab's rows. A missing id is recorded as a failure and gives null,
// which a caller must not press.
LockRow* row_with(const ParentalControlDialog& dialog, const std::string& id) {
    for (LockRow* row : dialog.rows())
        if (row->cat_id() == id) return row;
    ADD_FAILURE() << "no row " << id;
    return nullptr;
}

// Each test gets its own server, database and parents. Members are destroyed in reverse order, so
// the page goes before the window it points to, and a dialog local to a test goes before all of
// them.
class ParentalControlDialogTest : public testing::Test {
protected:
    void SetUp() override {
        window.set_theme(QStringLiteral("dark"));
        page.set_theme(QStringLiteral("dark"));
        page.set_language("en");
        page.set_main_window(&window);
        // The lists mix the shapes the dialog has to take: ids as text and as numbers, a category
        // without a name ("13"), one without an id ("Loose") and an element that is just a text
        // ("Bare").
        answer(R"([{"category_id": "1", "category_name": "News"}, {"category_id": 2, "category_name": "Sport"}])",
               R"([{"category_id": 12, "category_name": "Drama"}, {"category_id": "13"}])",
               R"([{"category_id": "30", "category_name": "Kids"}, {"category_name": "Loose"}, "Bare"])");
    }

    // Replaces the replies for later requests; a dialog that has already loaded keeps its rows.
    void answer(const std::string& live, const std::string& movies, const std::string& series) {
        server.on_action("get_live_categories", Reply::json(live));
        server.on_action("get_vod_categories", Reply::json(movies));
        server.on_action("get_series_categories", Reply::json(series));
    }
    std::shared_ptr<XtreamAPI> client() const { return std::make_shared<XtreamAPI>(server.base_url(), "joe", "pw"); }
    // The dialog once its lists answered.
    std::unique_ptr<ParentalControlDialog> open(bool with_api = true) {
        // Without a client the dialog gets a null pointer and has no provider to ask, which is how
        // the empty tabs are tested.
        auto dialog = std::make_unique<ParentalControlDialog>(&page, db, with_api ? client() : nullptr);
        EXPECT_TRUE(loaded(*dialog));
        return dialog;
    }
    // Waiting turns the event loop, which loading needs in order to finish; the result is false if
    // the wait runs out first.
    static bool loaded(const ParentalControlDialog& dialog) {
        return zelvo::test::wait_until([&] { return !dialog.loading_categories(); });
    }
    // nullopt means the setting was never written, which differs from a stored "{}".
    std::optional<std::string> stored() { return db.get_setting("hidden_categories"); }

    FakeHttpServer server;
    Database db;
    FakeDialogContext window;
    FakeDialogContext page;
};

}  // namespace

TEST_F(ParentalControlDialogTest, SaveWritesTheWholeSetInItsFixedForm) {
    // Each case starts from a stored text, presses rows and compares the saved text character for
    // character, so spacing, member order and escapes count as well as the ids.
    struct Press {
        const char* tab;
        const char* id;
    };
    struct Case {
        const char* name;
        // nullopt leaves the setting unwritten, so the dialog starts without any stored choice.
        std::optional<std::string> before;
        std::vector<Press> presses;
        std::string after;
    };
    // Two starting points differ: a missing setting begins as an empty object and gains only the
    // members pressed, while an unreadable one begins with all three members as empty lists. For
    // hide then show, the first press on "2" makes "live" with ["2"] and the second takes the id
    // out again, leaving "live": [] instead of removing the member.
    const std::vector<Case> cases = {
        {"missing, no press", std::nullopt, {}, "{}"},
        {"missing, film 12 hidden", std::nullopt, {{"movies", "12"}}, R"({"movies": ["12"]})"},
        {"a new member comes after the stored ones", R"({"live":["1", "x"]})", {{"series", "30"}},
         R"({"live": ["1", "x"], "series": ["30"]})"},
        {"hide then show leaves an empty list", std::nullopt, {{"live", "2"}, {"live", "2"}}, R"({"live": []})"},
        {"ids hidden in press order", std::nullopt, {{"live", "2"}, {"live", "1"}}, R"({"live": ["2", "1"]})"},
        {"unknown ids and members are kept", R"({"other": {"a": 1}, "movies": ["999", 12.5]})", {{"movies", "13"}},
         R"({"other": {"a": 1}, "movies": ["999", 12.5, "13"]})"},
        {"not JSON gives the three members", "{oops", {{"movies", "12"}},
         R"({"live": [], "movies": ["12"], "series": []})"},
        {"a stored list counts as unreadable", R"(["1"])", {}, R"({"live": [], "movies": [], "series": []})"},
        {"a member that is a number becomes a list", R"({"live": 5})", {{"live", "1"}}, R"({"live": ["1"]})"},
        {"a member that is a number is kept untouched", R"({"live": 5})", {{"movies", "12"}},
         R"({"live": 5, "movies": ["12"]})"},
        {"a stored integer id shows the row hidden and a press removes it", R"({"movies": [12, "13"]})",
         {{"movies", "12"}}, R"({"movies": ["13"]})"},
        {"a category without an id is hidden as None", std::nullopt, {{"series", "None"}}, R"({"series": ["None"]})"},
        {"a bare text is its own id", std::nullopt, {{"series", "Bare"}}, R"({"series": ["Bare"]})"},
        {"non-ASCII is escaped", R"({"live": ["ç", "😀"]})", {}, R"({"live": ["\u00e7", "\ud83d\ude00"]})"},
    };
    // Has to be a reference into the vector: the address of c gives the case's index, and with it
    // the name of its database file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database file for each case keeps one case's saved text from becoming the next one's
        // starting point.
        Database fresh(zelvo::test::test_dirs().appdata / ("case" + std::to_string(&c - cases.data()) + ".db"));
        if (c.before) fresh.set_setting("hidden_categories", *c.before);
        ParentalControlDialog owner(&page, fresh, client());
        ParentalControlDialog* dialog = &owner;
        ASSERT_TRUE(loaded(owner));
        for (const Press& p : c.presses) {
            // Rows exist only for the selected tab, so the switch comes before the lookup, even
            // when two presses go to the same tab.
            dialog->switch_tab(p.tab);
            if (LockRow* row = row_with(*dialog, p.id)) press(row);
        }
        QTest::mouseClick(dialog->btn_save(), Qt::LeftButton);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(fresh.get_setting("hidden_categories"), c.after);
    }
}

TEST_F(ParentalControlDialogTest, RowsShowTheProviderListWithTheStoredLocks) {
    // The stored 2 is a number and still locks the row whose id is "2"; "999" matches no category
    // and so gives no row.
    db.set_setting("hidden_categories", R"({"live": [2], "movies": ["13", "999"], "series": ["None", "Bare"]})");
    auto dialog = open();
    EXPECT_TRUE(dialog->tab_live()->isChecked());
    EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"1", "News", false}, Shown{"2", "Sport", true}));
    dialog->switch_tab("movies");
    // A category without a name is shown as "Bilinmeyen", even though the page's language is
    // English.
    EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"12", "Drama", false}, Shown{"13", "Bilinmeyen", true}));
    dialog->switch_tab("series");
    // "Loose" came without an id and takes the text "None" as its id, so the stored "None" locks
    // it; "Bare" serves as both id and name.
    EXPECT_THAT(shown(*dialog),
                ElementsAre(Shown{"30", "Kids", false}, Shown{"None", "Loose", true}, Shown{"Bare", "Bare", true}));
    // One request for each list covers all three tabs: switching reads what was loaded and does
    // not ask again.
    for (const char* action : CATEGORY_ACTIONS) EXPECT_EQ(server.action_requests(action).size(), 1u) << action;
}

// Paints rows on their own, without a dialog, and reads the pixels. The cases vary theme, lock,
// picture and pointer, including a null picture, for which a sign has to be painted in the lock's
// place.
TEST(LockRowLook, TheRowPaintsItsBoxLockAndNameInTheThemesColours) {
    struct Case {
        bool light;
        bool hidden;
        bool picture;
        bool under_mouse;
    };
    const Case cases[] = {
        {false, true, true, false}, {false, false, true, false}, {true, true, true, false},
        {true, false, true, true},  {false, true, false, false}, {true, true, false, true},
    };
    const QPixmap picture = LockRow::lock_picture();
    ASSERT_FALSE(picture.isNull()) << "our drawn lock picture is found";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "light " << c.light << " hidden " << c.hidden << " picture " << c.picture
                                        << " under mouse " << c.under_mouse);
        const LockRow::Look look = LockRow::Look::of_theme(c.light);
        LockRow row("7", "live", c.hidden, QStringLiteral("Category seven"), c.picture ? picture : QPixmap(), look);
        row.resize(300, 40);
        // Setting the attribute directly stands for the pointer being over the row, so no real
        // mouse position or shown window is needed.
        row.setAttribute(Qt::WA_UnderMouse, c.under_mouse);
        const QImage image = row.grab().toImage();
        const QColor box = c.under_mouse ? look.hover : look.background;
        EXPECT_EQ(image.pixelColor(290, 20), box) << "the box right of the name";
        EXPECT_EQ(image.pixelColor(5, 5), box) << "inside the round corner";
        // Counts the pixels of an area that pass a test. QRect's bottom and right are the last
        // pixels inside it, hence the <= in both loops.
        const auto count = [&image](QRect area, const std::function<bool(QColor)>& test) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        const int marked = count(row.lock_rect(), [&box](QColor p) { return p != box; });
        // Orange has much more red than blue, while a grey has equal parts and gives 0, so grey
        // box and text colours are not counted.
        const int orange = count(row.lock_rect(), [](QColor p) { return p.red() - p.blue() > 60; });
        if (!c.hidden) {
            EXPECT_EQ(marked, 0) << "a shown row's lock box stays empty";
        } else if (c.picture) {
            EXPECT_GT(orange, 20) << "the lock picture";
        } else {
            EXPECT_GT(marked, 0) << "the lock sign in its place";
        }
        // Smoothed letter edges blend with the box colour, so only fully covered pixels equal the
        // text colour; a handful is enough to prove the name was painted.
        EXPECT_GT(count(row.name_rect(), [&look](QColor p) { return p == look.text; }), 5) << "the name in the text colour";
        // The lock box covers x 10 to 33, so a name starting at 44 leaves ten pixels between them,
        // whether or not the row is locked.
        EXPECT_EQ(row.name_rect().left(), 44);
        EXPECT_EQ(row.lock_rect(), QRect(10, 7, 24, 24));
    }
}

TEST_F(ParentalControlDialogTest, APressDrawsOrClearsTheLockAndThePointerLightsTheRow) {
    auto dialog = open();
    dialog->show();
    QApplication::processEvents();
    LockRow* row = row_with(*dialog, "1");
    // The fixture's parents are dark, so the dark look gives the colour expected behind the lock.
    const QColor box = LockRow::Look::of_theme(false).background;
    // Counts the pixels in the lock's box that differ from the row's plain background. It grabs
    // the row anew at each call, so every result shows the state after the latest press.
    const auto lock_pixels = [row, &box] {
        const QImage image = row->grab().toImage();
        int n = 0;
        const QRect area = row->lock_rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) != box ? 1 : 0;
        return n;
    };
    EXPECT_EQ(lock_pixels(), 0);
    // The first press lands on the name and the next near the corner: both toggle the same row,
    // and the lock is drawn and then cleared.
    press(row, row->name_rect().center());
    EXPECT_GT(lock_pixels(), 20);
    press(row);
    EXPECT_EQ(lock_pixels(), 0);
    // The pointer over the row gives it the hover colour; away from it, the row's own again.
    const QPoint far_right(row->width() - 4, 20);
    QTest::mouseMove(row, far_right);
    QApplication::processEvents();
    EXPECT_EQ(row->grab().toImage().pixelColor(far_right), LockRow::Look::of_theme(false).hover);
    // Moving on to another widget is what makes the pointer leave the row.
    QTest::mouseMove(dialog->btn_save());
    QApplication::processEvents();
    EXPECT_EQ(row->grab().toImage().pixelColor(far_right), box);
    dialog->hide();
}

TEST_F(ParentalControlDialogTest, CancelAndEscapeDiscardEveryPress) {
    db.set_setting("hidden_categories", R"({"live": ["1"]})");
    // Both ways out run on the same database, so the second round also starts from the untouched
    // text that the first one left.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        auto dialog = open();
        // One press would unlock "1" and the other lock "2", so a leaked save would change the
        // stored list in either direction.
        press(row_with(*dialog, "1"));
        press(row_with(*dialog, "2"));
        if (escape) {
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->btn_cancel(), Qt::LeftButton);
        }
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(stored(), R"({"live": ["1"]})");
    }
}

TEST_F(ParentalControlDialogTest, PressesOnTheNameAndTheLockCountAndADoubleClickRestoresTheRow) {
    auto dialog = open();
    LockRow* row = row_with(*dialog, "1");
    press(row, row->name_rect().center());
    EXPECT_TRUE(row->is_hidden());
    press(row, row->lock_rect().center());
    EXPECT_FALSE(row->is_hidden());
    // Both presses of a double click count: the row goes from shown to hidden and back to shown.
    // If the double-click event were ignored, the row would end up hidden.
    double_click(row);
    EXPECT_FALSE(row->is_hidden());
    // Every hide was followed by a show, so the list is empty, but its member stays once it has
    // been made.
    EXPECT_EQ(zelvo::json_text::dump(boost::json::value(dialog->hidden_categories())), R"({"live": []})");
}

TEST_F(ParentalControlDialogTest, PressesSurviveTabSwitchesAndTheSelectedTabStaysSelected) {
    auto dialog = open();
    // Pressed in the live tab and looked for again after the trip to movies: the choice has to
    // outlive the rows, which are built anew for each tab.
    press(row_with(*dialog, "2"));
    QTest::mouseClick(dialog->tab_movies(), Qt::LeftButton);
    EXPECT_TRUE(dialog->tab_movies()->isChecked());
    EXPECT_FALSE(dialog->tab_live()->isChecked());
    EXPECT_EQ(dialog->tab_movies()->styleSheet(), QStringLiteral("background-color: #555; color: white; font-weight: bold;"));
    EXPECT_EQ(dialog->tab_live()->styleSheet(), QStringLiteral("background-color: #2B2B2B; color: #888;"));
    // A second click on the selected tab must neither uncheck it nor add its two rows again.
    QTest::mouseClick(dialog->tab_movies(), Qt::LeftButton);
    EXPECT_TRUE(dialog->tab_movies()->isChecked());
    EXPECT_EQ(dialog->rows().size(), 2u);
    QTest::mouseClick(dialog->tab_live(), Qt::LeftButton);
    EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"1", "News", false}, Shown{"2", "Sport", true}));
    // The rows start at the top: nothing of an earlier build is left before them.
    EXPECT_EQ(dialog->content_layout()->itemAt(0)->widget(), dialog->rows()[0]);
    // Two rows and one further item; a greater count would mean that something of an earlier tab
    // was left behind.
    EXPECT_EQ(dialog->content_layout()->count(), 3);
    for (const char* action : CATEGORY_ACTIONS) EXPECT_EQ(server.action_requests(action).size(), 1u) << action;
}

TEST_F(ParentalControlDialogTest, EmptyOrBrokenListsShowTheEmptyText) {
    const QString empty_text = QStringLiteral("No categories found. Please log in with a user account first.");
    // Gives the text of the only item in the list area, or a description of what is there instead,
    // so that a failed comparison explains itself.
    const auto only_label = [](const ParentalControlDialog& dialog) -> QString {
        if (dialog.content_layout()->count() != 1) return QStringLiteral("count %1").arg(dialog.content_layout()->count());
        auto* label = qobject_cast<QLabel*>(dialog.content_layout()->itemAt(0)->widget());
        return label ? label->text() : QStringLiteral("not a label");
    };
    {
        SCOPED_TRACE("no client");
        auto dialog = open(false);
        EXPECT_TRUE(server.requests().empty());
        for (const char* tab : {"live", "movies", "series"}) {
            dialog->switch_tab(tab);
            EXPECT_EQ(only_label(*dialog), empty_text) << tab;
        }
        // Saving without a client still works: nothing was stored and nothing pressed, so the
        // empty object is written.
        dialog->save_and_close();
        EXPECT_EQ(stored(), "{}");
    }
    {
        SCOPED_TRACE("one failing list, an object instead of a list, elements of no use");
        // Three ways to end up without rows: a failed request, valid JSON that is not a list, and
        // a list whose number, null and nested list are skipped one by one.
        server.on_action("get_live_categories", Reply::text("broken", 500));
        server.on_action("get_vod_categories", Reply::json(R"({"category_id": "1"})"));
        server.on_action("get_series_categories", Reply::json(R"([5, null, [1]])"));
        auto dialog = open();
        for (const char* tab : {"live", "movies", "series"}) {
            dialog->switch_tab(tab);
            EXPECT_EQ(only_label(*dialog), empty_text) << tab;
        }
    }
    {
        SCOPED_TRACE("the others stay");
        // Only the movie list is usable here; the failed live request, asked for alongside it,
        // must not take its rows away.
        server.on_action("get_live_categories", Reply::text("broken", 500));
        server.on_action("get_vod_categories", Reply::json(R"([{"category_id": 12, "category_name": "Drama"}])"));
        auto dialog = open();
        dialog->switch_tab("movies");
        EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"12", "Drama", false}));
    }
}

TEST_F(ParentalControlDialogTest, TextsComeFromTheParentAndColoursFromTheThemes) {
    // Page and window are set to the same theme, so the colours checked below are the light ones
    // whichever of the two a widget takes its theme from.
    page.set_theme(QStringLiteral("light"));
    window.set_theme(QStringLiteral("light"));
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Ebeveyn Kontrolü"));
    EXPECT_EQ(dialog->size(), QSize(600, 550));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->tab_live()->text(), QStringLiteral("Live TV"));
    EXPECT_EQ(dialog->btn_save()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(dialog->styleSheet().contains(QStringLiteral("#FFFFFF")));
    EXPECT_EQ(dialog->tab_live()->styleSheet(), QStringLiteral("background-color: #888; color: white; font-weight: bold;"));
    // The rows' sheet must reach the rows: its selector names the class with its namespace.
    dialog->show();
    QApplication::processEvents();
    const QImage picture = dialog->rows()[0]->grab().toImage();
    // The point (20, 10) lies inside the lock's box. Nothing is stored, so the first row is shown
    // and its box is empty, and the pixel is the row's own background.
    EXPECT_EQ(picture.pixelColor(20, 10), QColor(QStringLiteral("#E0E0E0")));
    dialog->hide();
}

// The store refuses two saves in a row and then accepts the third, all with the same open dialog
// and a single press.
TEST_F(ParentalControlDialogTest, ADatabaseErrorOnSaveIsToldAndTheDialogStaysOpen) {
    db.set_setting("hidden_categories", R"({"live": ["1"]})");
    auto dialog = open();
    press(row_with(*dialog, "2"));
    zelvo::test::ThemedBoxCatcher catcher;
    // A second connection to the same file puts the trigger in place. Triggers belong to the
    // database file, so the dialog's own connection meets it too; reading is unaffected, and
    // stored() keeps working.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.db_path().string().c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    // The second attempt shows that a failed save leaves the dialog able to try again and that its
    // message is not shown just once.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_NO_THROW(dialog->save_and_close());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(stored(), R"({"live": ["1"]})");
        ASSERT_EQ(catcher.boxes().size(), static_cast<std::size_t>(attempt)) << "every failed save is told";
    }
    // The message names the database file and ends with the text raised by the trigger, so the
    // cause given by the store reaches the user.
    EXPECT_EQ(catcher.boxes()[0].message, QStringLiteral("The change to your accounts or settings could not be saved.\n\n") +
                                              QString::fromStdString(db.db_path().string()) +
                                              QStringLiteral(": refused"));
    // The choice stays in the dialog: once the store takes it, saving again closes it.
    EXPECT_EQ(sqlite3_open(db.db_path().string().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "DROP TRIGGER refuse;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    dialog->save_and_close();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The stored "1" comes first and the pressed "2" is appended; two failed attempts have not
    // added it more than once.
    EXPECT_EQ(stored(), R"({"live": ["1", "2"]})");
}

// A provider that trickled a byte now and then kept the dialog waiting for a minute and a half, its
// rows never shown.
TEST_F(ParentalControlDialogTest, ListsThatTrickleEndAtThreeTimesTheTimeOut) {
    std::string list = R"([{"category_id": "1", "category_name": "News"})";
    // Spaces before the closing bracket are valid JSON, so they lengthen the answer without
    // changing it. The text is 247 bytes; at one byte every 50 ms it takes about 12 seconds,
    // against 1.5 seconds for three time-outs of 500 ms.
    list += std::string(200, ' ') + "]";
    // Never a wait as long as the time-out, but far longer than three of them in all.
    Reply trickle = Reply::json(list);
    trickle.trickle_bytes = 1;
    trickle.trickle_interval = 50ms;
    for (const char* action : CATEGORY_ACTIONS) server.on_action(action, trickle);
    ParentalControlDialog dialog(&page, db, std::make_shared<XtreamAPI>(server.base_url(), "joe", "pw",
                                                                        zelvo::XtreamTimeouts{500ms, 500ms}));
    ASSERT_TRUE(zelvo::test::wait_until([&] { return !dialog.loading_categories(); }, 30s));
    // Had the answer been read to its end, each tab would hold "News"; an empty list shows that it
    // was cut off before then.
    for (const char* tab : {"live", "movies", "series"}) EXPECT_TRUE(dialog.categories(tab).empty()) << tab;
    // A list that was cut off is not asked for a second time.
    for (const char* action : CATEGORY_ACTIONS) EXPECT_EQ(server.action_requests(action).size(), 1u) << action;
}

TEST_F(ParentalControlDialogTest, TheWindowGoesOnWhileTheListsAreAskedForAndAClosedDialogDropsThem) {
    db.set_setting("hidden_categories", R"({"live": [2]})");
    {
        SCOPED_TRACE("the rows once the held list answers");
        // Keeps the live list's answer back until release(), so the state during loading can be
        // checked for as long as needed.
        zelvo::test::HeldAnswer held(
            Reply::json(R"([{"category_id": "1", "category_name": "News"}, {"category_id": 2, "category_name": "Sport"}])"));
        server.on_action("get_live_categories", held.handler());
        auto dialog = std::make_unique<ParentalControlDialog>(&page, db, client());
        // The timer fires only when the event loop turns, so ticks that arrive while the answer is
        // held prove that the window is not blocked.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(1);
        ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1 && ticks >= 3; }));
        EXPECT_TRUE(dialog->loading_categories());
        EXPECT_TRUE(zelvo::WaitingClick::any());
        // Nothing is said of the lists yet, in any tab; asking again starts nothing.
        EXPECT_EQ(dialog->content_layout()->count(), 0);
        // Neither this call nor the tab switch shows up at once; the request counts at the end of
        // the block prove that they asked for nothing.
        dialog->load_all_categories();
        dialog->switch_tab("movies");
        EXPECT_EQ(dialog->content_layout()->count(), 0);
        held.release();
        ASSERT_TRUE(loaded(*dialog));
        EXPECT_FALSE(zelvo::WaitingClick::any());
        // The tab chosen during the wait stays selected, and its rows are the ones built when
        // loading ends.
        EXPECT_TRUE(dialog->tab_movies()->isChecked());
        EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"12", "Drama", false}, Shown{"13", "Bilinmeyen", false}));
        dialog->switch_tab("live");
        EXPECT_THAT(shown(*dialog), ElementsAre(Shown{"1", "News", false}, Shown{"2", "Sport", true}));
        // Counting waits until no request is running, so that a second round started by the extra
        // load call would be seen.
        ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
        for (const char* action : CATEGORY_ACTIONS) EXPECT_EQ(server.action_requests(action).size(), 1u) << action;
    }
    {
        SCOPED_TRACE("closed during the wait");
        // The counts below are to cover this dialog alone, without the requests of the block
        // before.
        server.clear_requests();
        zelvo::test::HeldAnswer held(Reply::json("[]"));
        server.on_action("get_live_categories", held.handler());
        auto dialog = std::make_unique<ParentalControlDialog>(&page, db, client());
        ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));
        // Destroys the dialog while its live list is still held. The answer released afterwards
        // has no dialog to go to and must be dropped without touching it.
        dialog.reset();
        EXPECT_FALSE(zelvo::WaitingClick::any());
        held.release();
        ASSERT_TRUE(zelvo::test::wait_for_requests_to_end());
        // Three lists belong to a load, and the series list was asked for just once although the
        // dialog closed early.
        EXPECT_EQ(server.action_requests("get_series_categories").size(), 1u);
        EXPECT_EQ(db.get_setting("hidden_categories"), R"({"live": [2]})");
    }
}

// Goes through the real main window and settings page, so the dialog works with the database and
// client they hand over and not with ones given by the test.
TEST(ParentalControlFromSettings, TheSettingsCardOpensTheDialogOnTheMainWindowsDatabaseAndClient) {
    zelvo::setup_logging();
    FakeHttpServer provider;
    provider.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})"));
    provider.on_action("get_live_categories", Reply::json(R"([{"category_id": 7, "category_name": "News"}])"));
    for (const char* action : {"get_vod_categories", "get_series_categories", "get_live_streams", "get_vod_streams",
                               "get_series"})
        provider.on_action(action, Reply::json("[]"));
    Database db;
    zelvo::LanguageManager lang{std::string("en")};
    // The account's address is the fake server's, so the window's client talks to it.
    // Dereferencing is fine because the id comes from the add_user call just made.
    const zelvo::AccountRecord account = *db.get_user(db.add_user("Home", "joe", "pw", provider.base_url()));
    zelvo::MainWindow window(db, lang, account);
    auto* settings = dynamic_cast<zelvo::SettingsPage*>(window.page(QStringLiteral("settings")));
    ASSERT_NE(settings, nullptr);
    // The watcher has to exist before the dialog is opened, since its callback does the pressing
    // and saving while the dialog is up. An unexpected dialog is rejected so that it does not stay
    // open and hold the test up.
    zelvo::test::ModalWatcher watcher([settings](QWidget* modal) {
        auto* dialog = qobject_cast<ParentalControlDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "not the parental dialog";
            if (auto* other = qobject_cast<QDialog*>(modal)) other->reject();
            return;
        }
        EXPECT_EQ(dialog->parentWidget(), settings);
        EXPECT_TRUE(zelvo::test::wait_until([dialog] { return !dialog->loading_categories(); }));
        // With no rows the press is left out and Save still closes the dialog; the comparison at
        // the end then fails instead of the callback reading past an empty list.
        if (!dialog->rows().empty()) press(dialog->rows()[0]);
        QTest::mouseClick(dialog->btn_save(), Qt::LeftButton);
    });
    settings->show_parental_control_dialog();
    EXPECT_TRUE(watcher.fired());
    // The provider sent the id as the number 7; it is stored as text.
    EXPECT_EQ(db.get_setting("hidden_categories"), R"({"live": ["7"]})");
}
