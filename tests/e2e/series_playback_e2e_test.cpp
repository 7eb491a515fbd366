// The series page of a window signed in to the demo provider, with the real media engine: a strip
// card opens the details dialog, a row's Play starts the episode's stream from the provider, and
// the closed player leaves the episode in the watch history with its metadata.

#include "demo_provider/demo_catalogue.h"
#include "signed_in_window.h"

#include "core/catalogue_record.h"
#include "support/modal.h"
#include "support/shots.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "ui/player/player_window.h"
#include "ui/series/episode_item_widget.h"
#include "ui/series/series_details_dialog.h"
#include "ui/series/series_page.h"
#include "ui/widgets/category_row.h"
#include "utils/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using zelvo::CatalogueRecord;
using zelvo::SeriesDetailsDialog;
using zelvo::SeriesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::demo::DEMO_PASSWORD;
using zelvo::demo::DEMO_USERNAME;
using zelvo::test::SignedInWindow;
using zelvo::test::read_file;
using zelvo::test::test_dirs;
using zelvo::test::wait_until;

namespace {

// With ZELVO_SHOT_DIR set, what the screen shows of the window is saved there for a person to look
// at (the screen, not the widget, so that the video the engine draws is in the picture).
void save_shot(QWidget& window, const std::string& name) {
    if (!std::getenv("ZELVO_SHOT_DIR")) return;  // grabbing the screen is not free
    const QRect area = window.frameGeometry();
    zelvo::test::keep_shot(window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
                           QString::fromStdString(name));
}

}  // namespace

TEST(SeriesPlaybackE2E, AStripCardsEpisodePlaysFromTheProviderAndStaysInTheWatchHistory) {
    const fs::path log_file = test_dirs().root / "series.log";
    zelvo::setup_logging(log_file.string());
    SignedInWindow demo(test_dirs().root / "provider", "en",
                        {QStringLiteral("--clip"),
                         QStringLiteral(ZELVO_TEST_DATA_DIR "/media/clip_two_audio_one_subtitle.mkv")});
    ASSERT_TRUE(demo.open(QStringLiteral("series")));
    auto* page = demo.page<SeriesPage>(QStringLiteral("series"));
    ASSERT_NE(page, nullptr);
    auto& provider = demo.provider();
    zelvo::MainWindow& window = demo.window();

    // The first show downloads the catalogue; the rows view shows its strips.
    const auto first_strip = [&]() -> SharedCategoryRowWidget* {
        for (int i = 0; i < page->scroll_layout()->count(); ++i)
            if (auto* row = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                return row;
        return nullptr;
    };
    ASSERT_TRUE(wait_until([&] { return first_strip() && first_strip()->list_widget()->count() > 0; }, 60s));
    QListWidget* cards = first_strip()->list_widget();
    const auto series = cards->item(0)->data(Qt::UserRole).value<CatalogueRecord>();
    const std::string series_name(series->at("name").as_string());

    // The dialog is opened once per theme, each time built in the page's theme: once its first season
    // is listed (and the thumbnails had a moment) it is pictured; the light one is closed, the dark
    // one gets Play on the first episode.
    std::string episode_id;
    std::string episode_title;
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const bool play = std::string(theme) == "dark";
        window.apply_theme(QString::fromUtf8(theme));
        bool closed = false;
        zelvo::test::ModalWatcher watcher([&](QWidget* modal) {
            auto* dialog = qobject_cast<SeriesDetailsDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "the modal window is no details dialog";
                return;
            }
            auto* poll = new QTimer(dialog);
            const auto started = std::chrono::steady_clock::now();
            QObject::connect(poll, &QTimer::timeout, dialog, [&, dialog, poll, started] {
                const auto rows = dialog->ep_list()->viewport()->findChildren<zelvo::EpisodeItemWidget*>();
                if (rows.isEmpty() || dialog->poster_lbl()->pixmap().isNull()) {
                    if (std::chrono::steady_clock::now() - started < 30s) return;
                    poll->stop();
                    ADD_FAILURE() << "the dialog listed no episode with its poster";
                    dialog->reject();
                    return;
                }
                poll->stop();
                zelvo::test::spin_for(1500ms);
                save_shot(*dialog, std::string("series_dialog_") + theme);
                if (!play) {
                    dialog->reject();
                    closed = true;
                    return;
                }
                auto* episode_row =
                    qobject_cast<zelvo::EpisodeItemWidget*>(dialog->ep_list()->itemWidget(dialog->ep_list()->item(0)));
                episode_id = std::string(episode_row->episode_data().at("id").as_string());
                episode_title = std::string(episode_row->episode_data().at("title").as_string());
                QTest::mouseClick(episode_row->play_btn(), Qt::LeftButton);
            });
            poll->start(50);
        });
        cards = first_strip()->list_widget();
        cards->scrollToItem(cards->item(0));
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualItemRect(cards->item(0)).center());
        if (play) {
            ASSERT_TRUE(wait_until([&] { return page->player() != nullptr; }, 60s)) << "no episode was started";
        } else {
            ASSERT_TRUE(wait_until([&] { return closed; }, 60s));
            EXPECT_EQ(page->player(), nullptr) << "a closed dialog starts nothing";
        }
        EXPECT_TRUE(watcher.fired());
    }
    ASSERT_FALSE(episode_id.empty());

    // The player fetches the episode's stream from the provider and plays it for a while.
    const std::string stream_path =
        std::string("/series/") + DEMO_USERNAME + "/" + DEMO_PASSWORD + "/" + episode_id + ".mkv";
    const auto fetched = [&] { return !provider.requests_to(stream_path).empty(); };
    ASSERT_TRUE(wait_until(fetched, 30s)) << "the stream was never fetched";
    QPointer<zelvo::PlayerWindow> player = page->player();
    EXPECT_EQ(player->windowTitle(), QString::fromStdString(series_name + " - " + episode_title));
    // Paused early in the 6 s clip, so that neither the start nor the end rule drops the stored
    // position, then pictured in both themes once the frame shows.
    ASSERT_TRUE(wait_until(
        [&] { return player && player->player()->get_time() > 300 && player->player()->get_length() > 0; }, 90s));
    player->on_pause_clicked();
    const auto showing = [&] {
        const QRect area = player->geometry();
        const QImage screen =
            player->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        return screen.pixelColor(screen.width() / 2, screen.height() / 3) != QColor(Qt::black);
    };
    EXPECT_TRUE(wait_until(showing, 10s)) << "no picture";
    for (const char* theme : {"dark", "light"}) {
        player->apply_theme(QString::fromUtf8(theme));
        zelvo::test::spin_for(300ms);
        save_shot(*player, std::string("series_player_") + theme);
    }

    // Closing stores where the episode stood, under its id, with the episode's metadata.
    player->close();
    ASSERT_TRUE(wait_until([&] { return player.isNull(); }, 30s));
    const boost::json::value history = boost::json::parse(read_file(test_dirs().work / "watch_history.json"));
    const boost::json::object* entry = history.as_object().if_contains(episode_id)
                                           ? &history.at(episode_id).as_object()
                                           : nullptr;
    ASSERT_NE(entry, nullptr) << boost::json::serialize(history);
    EXPECT_EQ(entry->at("type"), "series");
    EXPECT_GT(entry->at("position").to_number<std::int64_t>(), 0);
    const boost::json::object& metadata = entry->at("metadata").as_object();
    EXPECT_EQ(metadata.at("name"), boost::json::value(series_name + " - " + episode_title));
    EXPECT_EQ(metadata.at("series_id"), series->at("series_id"));
    EXPECT_EQ(metadata.at("episode_id"), boost::json::value(episode_id));

    zelvo::get_logger()->flush();
    EXPECT_THAT(read_file(log_file), Not(HasSubstr(DEMO_PASSWORD)));
}
