/*
 * Checks the add and edit form of the accounts page: captions by language, the tab and texts it
 * opens with, the data it returns, how it closes, and its colours by theme. Most tests are tables
 * whose rows each build a new dialog, often with a fake parent that supplies language, theme and
 * main window. An account record passed to the constructor switches the form from adding to
 * editing. The open tab then decides what get_data() reads, so many checks compare the stack
 * index, the checked tab button and the returned data with one another.
 */
#include "ui/accounts/users_page_add_dialog.h"

#include "support/fake_dialog_context.h"
#include "support/modal.h"
#include "ui/widgets/styled_input.h"
#include "ui/shell/styles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

using zelvo::AccountRecord;
using zelvo::StyledInput;
using zelvo::Styles;
using zelvo::test::click_button;
using zelvo::test::FakeDialogContext;
using zelvo::test::ModalWatcher;
using zelvo::users_page::AddUserData;
using zelvo::users_page::AddUserDialog;

namespace zelvo::users_page {
// Has to be in the same namespace as the type it prints. The AddUserData of this dialog is a type
// of its own, separate from the one in the user_management namespace, so that printer does not
// serve it.
void PrintTo(const AddUserData& d, std::ostream* os) {
    *os << "{" << d.type.toStdString() << ", '" << d.name.toStdString() << "', '" << d.url.toStdString() << "', '"
        << d.username.toStdString() << "', '" << d.password.toStdString() << "'}";
}
}  // namespace zelvo::users_page

namespace {

const AccountRecord XTREAM{7, "Home", "alice", "s3cret", "http://tv.example:8080", "xtream", 1};
// The address holds the same credentials as the record's own fields, which lets the edit test tell
// the address shown in full apart from credentials filled into fields.
const AccountRecord M3U{8, "List", "bob", "pw", "http://tv.example/get.php?username=bob&password=pw", "m3u", 0};

// The colour a widget paints at a point well inside its left edge, clear of its text.
QColor background_of(QWidget* widget) {
    // Showing a window that is already visible changes nothing, so this can be called repeatedly.
    // Running the events lets a restyle, such as the one after a tab change, take effect before
    // the grab.
    widget->window()->show();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    // Halfway down the edge: a button 40 pixels high is sampled at (8, 20).
    return image.pixelColor(8, image.height() / 2);
}

// The order is fixed, four Xtream fields and then two playlist fields, because the edit test
// compares the texts position by position.
std::vector<StyledInput*> fields(const AddUserDialog& d) {
    return {d.x_name(), d.x_url(), d.x_user(), d.x_pass(), d.m_name(), d.m_url()};
}

}  // namespace

TEST(UsersPageAddDialog, CaptionsFollowTheModeAndTheParentsLanguage) {
    // Each row spells out the full set of captions, because they cannot be derived from one
    // language: without translations the expected texts mix Turkish, English and the bare word
    // username.
    struct Case {
        const char* name;
        std::optional<std::string> language;  // none: a parent without translations
        bool editing;
        QString title, save, xtream, m3u, account_name, url, username, password, m3u_url, cancel;
    };
    const Case cases[] = {
        {"adding, English", "en", false, "Add New User", "Save", "Xtream Codes", "M3U Playlist", "Account Name",
         "URL", "Username", "Password", "M3U URL", "Cancel"},
        {"editing, English", "en", true, "Edit User", "Update", "Xtream Codes", "M3U Playlist", "Account Name",
         "URL", "Username", "Password", "M3U URL", "Cancel"},
        {"editing, Turkish", "tr", true, "Kullanıcı Düzenle", "Güncelle", "Xtream Codes", "M3U Playlist",
         "Hesap Adı", "URL", "Kullanıcı Adı", "Şifre", "M3U URL", "İptal"},
        // Asked without a default: a language the table lacks shows the keys.
        {"adding, unknown language", "xx", false, "new_user", "save", "xtream_codes", "m3u_playlist",
         "account_name_label", "url_label", "username", "password", "m3u_url_label", "cancel"},
        {"editing, no translations", std::nullopt, true, "Kullanıcı Düzenle", "Güncelle", "Xtream Codes",
         "M3U Playlist", "Hesap Adı", "URL", "username", "Password", "M3U URL", "İptal"},
        {"adding, no translations", std::nullopt, false, "Yeni Kullanıcı Ekle", "Kaydet", "Xtream Codes",
         "M3U Playlist", "Hesap Adı", "URL", "username", "Password", "M3U URL", "İptal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDialogContext parent(QStringLiteral("dark"));
        // Must come before the dialog is built, as its captions are checked right after
        // construction. When no language is given, the parent is left without translations.
        if (c.language) parent.set_language(*c.language);
        // Passing a record is what turns the form into an edit form; its title and save caption
        // change with it.
        AddUserDialog dialog(&parent, c.editing ? std::optional(XTREAM) : std::nullopt);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        // The window has no frame to show a title, so the same text must also stand in the heading
        // inside the form.
        EXPECT_EQ(dialog.heading()->text(), c.title);
        EXPECT_EQ(dialog.btn_save()->text(), c.save);
        EXPECT_EQ(dialog.btn_cancel()->text(), c.cancel);
        EXPECT_EQ(dialog.btn_xtream()->text(), c.xtream);
        EXPECT_EQ(dialog.btn_m3u()->text(), c.m3u);
        EXPECT_EQ(dialog.x_name()->placeholderText(), c.account_name);
        // Both pages have a name field of their own, and both take the same caption.
        EXPECT_EQ(dialog.m_name()->placeholderText(), c.account_name);
        EXPECT_EQ(dialog.x_url()->placeholderText(), c.url);
        EXPECT_EQ(dialog.x_user()->placeholderText(), c.username);
        EXPECT_EQ(dialog.x_pass()->placeholderText(), c.password);
        EXPECT_EQ(dialog.m_url()->placeholderText(), c.m3u_url);
    }
}

TEST(UsersPageAddDialog, AddingOpensAnEmptyXtreamTab) {
    // Neither parent nor record: the form must also open by itself, in its adding state.
    AddUserDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(500, 450));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dialog.stack()->currentIndex(), 0);
    EXPECT_TRUE(dialog.btn_xtream()->isChecked());
    EXPECT_FALSE(dialog.btn_m3u()->isChecked());
    for (auto* field : fields(dialog)) {
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
        // Compares two conditions, so it checks both directions: the Xtream password field hides
        // its text, and the other five fields do not.
        EXPECT_EQ(field->is_password(), field == dialog.x_pass()) << field->objectName().toStdString();
    }
}

TEST(UsersPageAddDialog, EditingOpensTheRecordsTabFilled) {
    // A copy that differs in its kind alone, so the third row shows the effect of the kind by
    // itself.
    AccountRecord unknown_kind = XTREAM;
    unknown_kind.type = "";
    struct Case {
        const char* name;
        AccountRecord record;
        // Just the kind "xtream" leads to tab 0; the empty kind lands on tab 1 like a playlist,
        // with its name and address in the playlist fields and its credentials left out.
        int tab;
        QStringList texts;  // x_name, x_url, x_user, x_pass, m_name, m_url
    };
    const Case cases[] = {
        {"xtream", XTREAM, 0, {"Home", "http://tv.example:8080", "alice", "s3cret", "", ""}},
        // The playlist's own credentials are not put on screen.
        {"m3u", M3U, 1, {"", "", "", "", "List", "http://tv.example/get.php?username=bob&password=pw"}},
        {"any other kind", unknown_kind, 1, {"", "", "", "", "Home", "http://tv.example:8080"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddUserDialog dialog(nullptr, c.record);
        EXPECT_EQ(dialog.stack()->currentIndex(), c.tab);
        // Stack and buttons are separate state, so both buttons are checked against the expected
        // tab; a page change without the matching button would fail here.
        EXPECT_EQ(dialog.btn_xtream()->isChecked(), c.tab == 0);
        EXPECT_EQ(dialog.btn_m3u()->isChecked(), c.tab == 1);
        QStringList texts;
        // Reads the hidden page too, so that text filled into the wrong page is noticed.
        for (auto* field : fields(dialog)) texts << field->text();
        EXPECT_EQ(texts, c.texts);
    }
    AddUserDialog dialog(nullptr, XTREAM);
    EXPECT_EQ(dialog.x_pass()->echoMode(), QLineEdit::Password);
    EXPECT_NE(dialog.x_pass()->toggle_btn(), nullptr);
}

TEST(UsersPageAddDialog, GetDataReadsOnlyTheOpenTabAsTyped) {
    AddUserDialog dialog;
    EXPECT_EQ(dialog.get_data(), (AddUserData{"xtream", "", "", "", ""}));

    // Spaces at the ends and inside the values show that nothing is trimmed or rejected.
    QTest::keyClicks(dialog.x_name(), "  My TV  ");
    QTest::keyClicks(dialog.x_url(), "http://a.example:80");
    QTest::keyClicks(dialog.x_user(), " u ");
    QTest::keyClicks(dialog.x_pass(), "p w");
    const AddUserData xtream{"xtream", "  My TV  ", "http://a.example:80", " u ", "p w"};
    EXPECT_EQ(dialog.get_data(), xtream);

    QTest::mouseClick(dialog.btn_m3u(), Qt::LeftButton);
    EXPECT_EQ(dialog.stack()->currentIndex(), 1);
    // The Xtream fields still hold text at this point, and none of it may leak into the playlist
    // data.
    EXPECT_EQ(dialog.get_data(), (AddUserData{"m3u", "", "", "", ""}));
    QTest::keyClicks(dialog.m_name(), " List");
    QTest::keyClicks(dialog.m_url(), "http://b.example/get.php?username=x&password=y");
    // User name and password stay empty although the address contains both: the form does not take
    // the address apart.
    EXPECT_EQ(dialog.get_data(), (AddUserData{"m3u", " List", "http://b.example/get.php?username=x&password=y", "", ""}));

    // Switching back finds the Xtream page as it was left.
    QTest::mouseClick(dialog.btn_xtream(), Qt::LeftButton);
    EXPECT_EQ(dialog.get_data(), xtream);

    // The tab open decides the kind, not the record being edited.
    AddUserDialog editing(nullptr, XTREAM);
    // The record was of the Xtream kind, yet after the click the data says m3u and is empty, since
    // the record filled the other page.
    QTest::mouseClick(editing.btn_m3u(), Qt::LeftButton);
    EXPECT_EQ(editing.get_data(), (AddUserData{"m3u", "", "", "", ""}));
}

TEST(UsersPageAddDialog, ClickingTheOpenTabKeepsItOpenAndChecked) {
    AddUserDialog dialog;
    // A checkable button would normally switch off when clicked again. The Xtream tab is open from
    // the start, so both rounds test that; for the playlist tab the first round opens it and the
    // second repeats the click.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(dialog.btn_xtream(), Qt::LeftButton);
        EXPECT_EQ(dialog.stack()->currentIndex(), 0);
        EXPECT_TRUE(dialog.btn_xtream()->isChecked());
        EXPECT_FALSE(dialog.btn_m3u()->isChecked());
    }
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(dialog.btn_m3u(), Qt::LeftButton);
        EXPECT_EQ(dialog.stack()->currentIndex(), 1);
        EXPECT_FALSE(dialog.btn_xtream()->isChecked());
        EXPECT_TRUE(dialog.btn_m3u()->isChecked());
    }
}

TEST(UsersPageAddDialog, SaveAcceptsWithoutCheckingAndCancelOrEscapeRejects) {
    struct Case {
        const char* name;
        // Receives the open dialog from the watcher and must close it, because exec() does not
        // return before that.
        std::function<void(QWidget*)> answer;
        int result;
    };
    const Case cases[] = {
        {"save with every field empty", [](QWidget* d) { click_button(d, "btn_save"); }, QDialog::Accepted},
        {"cancel", [](QWidget* d) { click_button(d, "btn_cancel"); }, QDialog::Rejected},
        {"escape", [](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddUserDialog dialog;
        // Has to be created before exec(), which blocks; the answer is then given from within its
        // event loop.
        ModalWatcher watcher(c.answer);
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_TRUE(watcher.fired());
        // The data can be read after either way of closing, so a caller has to go by the result
        // code and not by the data to notice a cancel.
        EXPECT_EQ(dialog.get_data(), (AddUserData{"xtream", "", "", "", ""}));
    }
}

TEST(UsersPageAddDialog, TheMainWindowsThemeWinsOverTheParentsOwn) {
    // These contexts are declared before the table, which keeps pointers to them, and so outlive
    // each dialog that uses them.
    FakeDialogContext light_window(QStringLiteral("light"));
    FakeDialogContext dark_window(QStringLiteral("dark"));
    FakeDialogContext window_without_theme(std::nullopt);
    // The rows show the order of lookup: the main window's theme, then the parent's own, then
    // dark. A light page in a dark window gives dark; with a window that has no theme the page's
    // light counts; without a parent it is dark.
    struct Case {
        const char* name;
        bool parent;
        std::optional<QString> own;
        const FakeDialogContext* window;
        QString look;
    };
    const Case cases[] = {
        {"light page, dark window", true, QStringLiteral("light"), &dark_window, QStringLiteral("dark")},
        {"dark page, light window", true, QStringLiteral("dark"), &light_window, QStringLiteral("light")},
        {"page alone", true, QStringLiteral("light"), nullptr, QStringLiteral("light")},
        {"window keeping no theme", true, QStringLiteral("light"), &window_without_theme, QStringLiteral("light")},
        {"no parent", false, std::nullopt, nullptr, QStringLiteral("dark")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDialogContext parent(c.own);
        // Set before the dialog is built, which has its theme ready when the constructor returns.
        parent.set_main_window(c.window);
        AddUserDialog dialog(c.parent ? &parent : nullptr);
        EXPECT_EQ(dialog.theme(), c.look);
        EXPECT_EQ(dialog.styleSheet(), Styles::get_dialog_style(c.look));
        // The inputs carry a theme of their own, so the choice must be handed on to all six of
        // them.
        for (auto* field : fields(dialog)) EXPECT_EQ(field->theme(), c.look) << field->objectName().toStdString();
    }
}

TEST(UsersPageAddDialog, ButtonsAndTabsPaintTheirThemesColours) {
    struct Case {
        QString theme;
        // The two tab colours describe a role, open or not open, and not a particular button; the
        // checks swap them after the tab change.
        QColor cancel, save, open_tab, other_tab;
    };
    const Case cases[] = {
        {QStringLiteral("light"), QColor("#E0E0E0"), QColor("#E0E0E0"), QColor("#F8F8F8"), QColor("#E0E0E0")},
        {QStringLiteral("dark"), QColor("#333333"), QColor("#555555"), QColor("#555555"), QColor("#2B2B2B")},
        {QStringLiteral("Light"), QColor("#333333"), QColor("#555555"), QColor("#555555"), QColor("#2B2B2B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        FakeDialogContext parent(c.theme);
        AddUserDialog dialog(&parent);
        EXPECT_EQ(background_of(dialog.btn_cancel()), c.cancel);
        EXPECT_EQ(background_of(dialog.btn_save()), c.save);
        EXPECT_EQ(background_of(dialog.btn_xtream()), c.open_tab);
        EXPECT_EQ(background_of(dialog.btn_m3u()), c.other_tab);
        // Changes the tab directly, so both buttons must be recoloured by the switch itself and
        // not by a click on one of them.
        dialog.switch_tab(1);
        EXPECT_EQ(background_of(dialog.btn_xtream()), c.other_tab);
        EXPECT_EQ(background_of(dialog.btn_m3u()), c.open_tab);
        // The same exact comparison as for the backgrounds: "Light" expects white text. The
        // palette is read after the buttons have been shown and painted above, when the style
        // sheet has been applied.
        const QColor text = c.theme == QLatin1String("light") ? QColor("#333333") : QColor("white");
        EXPECT_EQ(dialog.btn_cancel()->palette().color(QPalette::ButtonText), text);
        EXPECT_EQ(dialog.btn_save()->palette().color(QPalette::ButtonText), text);
    }
}
