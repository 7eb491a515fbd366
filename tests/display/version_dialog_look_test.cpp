/*
 * Puts the version dialog into five states under two themes by choosing what a local HTTP server
 * answers, then checks size, background, text contrast and button colour in a picture of it. Each
 * round makes its own server the service address before it builds the dialog, and waits for the
 * dialog's worker to finish unless the state is the unfinished check itself. The updating state
 * also clicks the button and waits for the download text. At the end the server is stopped before
 * the workers are waited for, since some of its answers stall.
 */
#include "ui/settings/version_dialog.h"

#include "support/contrast.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/shots.h"
#include "support/wait.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using zelvo::test::FakeDialogContext;
using zelvo::test::FakeHttpServer;
using zelvo::test::Reply;
using zelvo::test::wait_until;
using zelvo::version_dialog::VersionDialog;
using zelvo::version_dialog::VersionDialogSeams;

// The version dialog in each of its states, shown in a real window, against answers of the demo's
// shape. With ZELVO_SHOT_DIR set, the pictures are saved there for a person to look at.

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value, so a window that
// is never exposed still yields a picture. The window stays shown; the caller hides it.
QImage on_screen(QWidget& window, const std::string& shot_name) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    zelvo::test::keep_shot(image, QString::fromStdString(shot_name));
    return image;
}

}  // namespace

TEST(VersionDialogLook, EveryStateInBothThemes) {
    // Every state has a server of its own, stopped at its end so that no worker outlives the test.
    const std::string package = "/updates/zelvo_player-1.0.5.zip";

    struct State {
        const char* name;
        Reply answer;
        bool click_update = false;
    };
    // Stalls for 30 seconds so that the dialog is still checking when its picture is taken.
    Reply checking = Reply::stalled(30s);
    const State states[] = {
        {"checking", checking},
        {"newer", Reply::json(R"({"version": "1.0.5", "update_url": "PACKAGE"})")},
        {"up_to_date", Reply::json(R"({"version": "1.0.4", "update_url": ""})")},
        {"failed", Reply::json("{}", 404)},
        {"updating", Reply::json(R"({"version": "1.0.5", "update_url": "PACKAGE"})"), true},
    };
    struct Look {
        const char* theme;
        QColor background;
    };
    const Look looks[] = {{"dark", QColor(0x12, 0x12, 0x12)}, {"light", QColor(0xFF, 0xFF, 0xFF)}};
    for (const Look& look : looks) {
        for (const State& state : states) {
            SCOPED_TRACE(std::string(look.theme) + " " + state.name);
            FakeHttpServer server;
            zelvo::set_service_url_for_tests(server.base_url());
            // A copy, because the states serve both themes while each round's server has its own
            // address. In it, "PACKAGE" becomes that address followed by
            // /updates/zelvo_player-1.0.5.zip.
            Reply answer = state.answer;
            if (!answer.body.empty()) {
                const std::string placeholder = "PACKAGE";
                if (const auto at = answer.body.find(placeholder); at != std::string::npos)
                    answer.body.replace(at, placeholder.size(), server.base_url() + package);
            }
            server.on("/api/device/version", answer);
            // With the signature's answer stalled, the update cannot complete while the dialog is
            // being looked at.
            server.on(package + ".sig", Reply::stalled(30s));
            FakeDialogContext window(QString::fromUtf8(look.theme));
            // Dark in both rounds, while the main window carries the round's theme. The light
            // round expects a white background, so it fails if the dialog follows the page instead
            // of the window.
            FakeDialogContext page(QStringLiteral("dark"));
            page.set_language("tr");
            page.set_main_window(&window);
            VersionDialogSeams seams;
            // Replaces the quit step with nothing, so the dialog cannot end the test program.
            seams.quit = [] {};
            VersionDialog dialog(&page, seams);
            if (std::string(state.name) != "checking") {
                ASSERT_TRUE(wait_until([&] { return dialog.worker() == nullptr; }));
            }
            if (state.click_update) {
                QTest::mouseClick(dialog.btn_update(), Qt::LeftButton);
                ASSERT_TRUE(wait_until([&] { return dialog.lbl_status()->text() == QStringLiteral("İndiriliyor..."); }));
            }
            const QImage image = on_screen(dialog, std::string("version_dialog_") + state.name + "_" + look.theme);
            // Asserted first because the sample point below is fixed: (15, 175) is near the left
            // edge at half of the 350 pixel height.
            ASSERT_EQ(image.size(), QSize(450, 350));
            EXPECT_EQ(image.pixelColor(15, 175), look.background);
            if (std::string(state.name) == "newer" || std::string(state.name) == "up_to_date") {
                // The right half of the centred line holds its text only, not the sign before it.
                const QRect line(dialog.lbl_status()->mapTo(&dialog, QPoint(0, 0)), dialog.lbl_status()->size());
                EXPECT_GE(zelvo::test::rendered_text_contrast(&dialog, line.adjusted(line.width() / 2, 0, 0, 0)), 3.0);
            }
            if (!dialog.btn_update()->isHidden()) {
                const QPoint inside = dialog.btn_update()->mapTo(&dialog, QPoint(4, 20));
                EXPECT_EQ(image.pixelColor(inside), QColor(0x28, 0xA7, 0x45));
            }
            dialog.hide();
            // Stopping the server first keeps the workers from sitting out the stalled answers.
            // They must be gone before the dialog is destroyed at the end of the round.
            server.stop();
            EXPECT_TRUE(wait_until([&] { return !dialog.worker() && !dialog.update_worker(); }, 30s));
        }
    }
}
