#include "ui/home/account_dialog.h"

#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/modal.h"
#include "support/test_env.h"
#include "ui/home/workers.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using zelvo::AccountInfoDialog;
using zelvo::AccountRecord;
using zelvo::XtreamAPI;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::ScopedEnv;

namespace {

const QString MASK = QStringLiteral("••••••••");

struct Row {
    QString caption;
    QString value;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) { *os << "{" << row.caption.toStdString() << " " << row.value.toStdString() << "}"; }

std::vector<Row> rows(const AccountInfoDialog& dialog) {
    std::vector<Row> out;
    QFormLayout* form = dialog.form();
    for (int i = 0; i < form->rowCount(); ++i) {
        auto* caption = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::LabelRole)->widget());
        auto* value = qobject_cast<QLabel*>(form->itemAt(i, QFormLayout::FieldRole)->widget());
        out.push_back({caption->text(), value->text()});
    }
    return out;
}

class AccountInfoDialogTest : public testing::Test {
protected:
    void SetUp() override {
        window.set_language("tr");
        window.set_theme(QStringLiteral("dark"));
    }

    AccountRecord account(std::string url = {}) const {
        return {7, "Home", "joe", "s3cret", url.empty() ? server.base_url() : url, "xtream", 1};
    }
    std::shared_ptr<XtreamAPI> client() const {
        return std::make_shared<XtreamAPI>(server.base_url(), "joe", "s3cret");
    }
    // The account info of one sign-in, as the home page hands it to the sheet.
    boost::json::object signed_in(bool with_client = true) const {
        const std::shared_ptr<XtreamAPI> api = with_client ? client() : nullptr;
        return zelvo::fetch_user_info(api.get()).value_or(boost::json::object());
    }
    void answer(const std::string& user_info) {
        server.on_action("", Reply::json(R"({"user_info": )" + user_info + "}"));
    }

    FakeHttpServer server;
    FakeDialogContext window;
};

}  // namespace

TEST_F(AccountInfoDialogTest, AnAcceptedSignInFillsTheSheetAndThePasswordIsNeverShown) {
    ScopedEnv tz("TZ", "UTC0");
    tzset();
    answer(R"({"auth": 1, "status": "Active", "exp_date": "1700000000", "created_at": 1600000000,
               "max_connections": "2", "active_cons": 0, "is_trial": "0"})");
    AccountInfoDialog dialog(&window, account(), signed_in());
    EXPECT_EQ(dialog.parent(), &window);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hesap Bilgileri"));
    EXPECT_EQ(dialog.size(), QSize(400, 500));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    const std::vector<Row> expected = {
        {"Sunucu:", QString::fromStdString(server.base_url())},
        {"Kullanıcı Adı:", "joe"},
        {"Şifre:", MASK},
        {"Maksimum Bağlantı:", "2"},
        {"Aktif Bağlantı:", "0"},
        {"Deneme:", "Hayır"},
        {"Durum:", "Aktif"},
        {"Oluşturulma Tarihi:", "13.09.2020"},
        {"Bitiş Tarihi:", "14.11.2023"},
    };
    EXPECT_EQ(rows(dialog), expected);
    EXPECT_TRUE(dialog.value_label("status")->styleSheet().contains("#00aa00"));
    EXPECT_TRUE(dialog.value_label("username")->styleSheet().contains("#ccc"));
    for (const QLabel* label : dialog.findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains("s3cret"));
    EXPECT_EQ(server.action_requests("").size(), 1u);

    zelvo::test::click_button(&dialog, "close_btn");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(AccountInfoDialogTest, ValuesAreShownByTheirRules) {
    ScopedEnv tz("TZ", "<+03>-3");
    tzset();
    struct Case {
        const char* name;
        const char* user_info;  // the members besides "auth": 1
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"exp_date missing", "", "expiration_date", "Sınırsız"},
        {"exp_date empty", R"("exp_date": "")", "expiration_date", "Sınırsız"},
        {"exp_date null", R"("exp_date": null)", "expiration_date", "Sınırsız"},
        {"exp_date 0", R"("exp_date": 0)", "expiration_date", "Sınırsız"},
        {"exp_date \"0\"", R"("exp_date": "0")", "expiration_date", "Sınırsız"},
        {"exp_date None", R"("exp_date": "None")", "expiration_date", "Sınırsız"},
        {"exp_date NULL", R"("exp_date": "NULL")", "expiration_date", "Sınırsız"},
        {"exp_date n/a", R"("exp_date": "n/a")", "expiration_date", "Sınırsız"},
        {"exp_date N/A", R"("exp_date": "N/A")", "expiration_date", "Sınırsız"},
        {"exp_date number", R"("exp_date": 1700000000)", "expiration_date", "15.11.2023"},
        {"exp_date digits", R"("exp_date": "1700000000")", "expiration_date", "15.11.2023"},
        {"exp_date fraction", R"("exp_date": 1700000000.75)", "expiration_date", "15.11.2023"},
        {"exp_date abc", R"("exp_date": "abc")", "expiration_date", "abc"},
        {"exp_date too large", R"("exp_date": "99999999999999999")", "expiration_date", "99999999999999999"},
        {"created_at missing", "", "created_at", "N/A"},
        {"created_at N/A", R"("created_at": "N/A")", "created_at", "N/A"},
        {"created_at digits", R"("created_at": "1600000000")", "created_at", "13.09.2020"},
        {"created_at text", R"("created_at": "2020-09-13")", "created_at", "2020-09-13"},
        {"trial as text", R"("is_trial": "1")", "trial", "Evet"},
        {"trial as number", R"("is_trial": 1)", "trial", "Hayır"},
        {"trial missing", "", "trial", "Hayır"},
        {"status missing", "", "status", "Aktif"},
        {"status lower case", R"("status": "active")", "status", "Pasif"},
        {"status Expired", R"("status": "Expired")", "status", "Pasif"},
        {"max_connections number", R"("max_connections": 2)", "max_connections", "2"},
        {"max_connections missing", "", "max_connections", "N/A"},
        {"active_cons text", R"("active_cons": "1")", "active_connections", "1"},
        {"markup stays text", R"("max_connections": "<b>9</b>")", "max_connections", "<b>9</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extra = c.user_info;
        answer(std::string(R"({"auth": 1)") + (extra.empty() ? "" : ", " + extra) + "}");
        AccountInfoDialog dialog(&window, account(), signed_in());
        QLabel* value = dialog.value_label(c.key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), QString::fromUtf8(c.value));
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
        if (std::string(c.key) == "status") {
            EXPECT_TRUE(value->styleSheet().contains(QString::fromUtf8(c.value) == "Aktif" ? "#00aa00" : "red"));
        }
    }
}

// The defaults of both rows are read from values that must outlive the look-up (a sanitizer build
// reports a dangling read otherwise).
TEST_F(AccountInfoDialogTest, AnAccountInfoWithoutTrialAndStatusShowsTheirDefaults) {
    answer(R"({"auth": 1})");
    AccountInfoDialog dialog(&window, account(), signed_in());
    EXPECT_EQ(dialog.value_label("trial")->text(), QStringLiteral("Hayır"));
    EXPECT_EQ(dialog.value_label("status")->text(), QStringLiteral("Aktif"));
    EXPECT_TRUE(dialog.value_label("status")->styleSheet().contains("#00aa00"));
}

TEST_F(AccountInfoDialogTest, WithoutAccountInfoTheSheetShowsTheOfflineRow) {
    struct Case {
        const char* name;
        bool with_client;
        Reply reply;
    };
    const Case cases[] = {
        {"refused", true, Reply::json(R"({"user_info": {"auth": 0, "status": "Disabled"}})")},
        {"auth as text", true, Reply::json(R"({"user_info": {"auth": "1"}})")},
        {"server error", true, Reply::text("oops", 500)},
        {"no client", false, Reply::json(R"({"user_info": {"auth": 1}})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on_action("", c.reply);
        AccountInfoDialog dialog(&window, account(), signed_in(c.with_client));
        const std::vector<Row> expected = {
            {"Sunucu:", QString::fromStdString(server.base_url())},
            {"Kullanıcı Adı:", "joe"},
            {"Şifre:", MASK},
            {"Durum:", "Çevrimdışı / API Hatası"},
        };
        EXPECT_EQ(rows(dialog), expected);
        EXPECT_TRUE(dialog.value_label("status")->styleSheet().contains("red"));
    }
}

TEST_F(AccountInfoDialogTest, TheServerRowMasksCredentialsHeldInTheAddressAndNoRecordShowsNotAvailable) {
    AccountInfoDialog with_credentials(&window,
                                       account("http://joe:s3cret@tv.example:8080/get.php?username=joe&password=s3cret"),
                                       {});
    EXPECT_EQ(with_credentials.value_label("server")->text().toStdString(),
              "http://***@tv.example:8080/get.php?username=***&password=***");

    AccountInfoDialog without_record(&window, std::nullopt, {});
    const std::vector<Row> expected = {
        {"Sunucu:", "N/A"}, {"Kullanıcı Adı:", "N/A"}, {"Şifre:", MASK}, {"Durum:", "Çevrimdışı / API Hatası"}};
    EXPECT_EQ(rows(without_record), expected);
}

TEST_F(AccountInfoDialogTest, ThemeAndTextsComeFromTheMainWindow) {
    struct Case {
        std::optional<QString> theme;
        const char* background;
    };
    const Case cases[] = {{QStringLiteral("light"), "#F8F8F8"},
                          {QStringLiteral("dark"), "#121212"},
                          {QStringLiteral("Light"), "#121212"},
                          {std::nullopt, "#121212"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme.value_or("none").toStdString());
        window.set_theme(c.theme);
        AccountInfoDialog dialog(&window, account(), {});
        EXPECT_TRUE(dialog.styleSheet().contains(QStringLiteral("background-color: ") + c.background));
        EXPECT_TRUE(dialog.value_label("username")->styleSheet().contains(
            std::string(c.background) == "#F8F8F8" ? "#333" : "#ccc"));
    }

    window.set_language("en");
    AccountInfoDialog english(&window, account(), {});
    EXPECT_EQ(english.windowTitle(), QStringLiteral("Account Information"));
    EXPECT_EQ(english.close_btn()->text(), QStringLiteral("Close"));
    EXPECT_EQ(rows(english).back(), (Row{"Status:", "Offline / API Error"}));

    // A parent without texts gives the Turkish ones.
    FakeDialogContext bare;
    AccountInfoDialog fallback(&bare, account(), {});
    EXPECT_EQ(fallback.windowTitle(), QStringLiteral("Hesap Bilgileri"));
    EXPECT_EQ(fallback.close_btn()->text(), QStringLiteral("Kapat"));
    EXPECT_EQ(rows(fallback).front().caption, QStringLiteral("Sunucu:"));
}
