/*
 * Builds single episode rows from JSON records and checks what they show: heading, running time,
 * button text, theme colours and thumbnail. A row needs a details dialog as its owner: the
 * button's language comes from that dialog's page, and a click on play hands the episode back to
 * the dialog. The owners here have no provider client, so what is shown depends on the records
 * alone. In each test the owner is created before its rows and so outlives them.
 */
#include "ui/series/episode_item_widget.h"

#include "core/image_loader.h"
#include "ui/series/series_details_dialog.h"
#include "ui/series/series_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>

using zelvo::EpisodeItemWidget;
using zelvo::SeriesDetailsDialog;
using zelvo::test::SeriesFixture;

namespace {

class EpisodeItemWidgetTest : public SeriesFixture {
protected:
    // A dialog without a provider client: it fetches nothing.
    std::unique_ptr<SeriesDetailsDialog> dialog() {
        return std::make_unique<SeriesDetailsDialog>(&page, record(R"({"name": "Show", "series_id": 1})"), nullptr,
                                                     favorites);
    }
};

}  // namespace

TEST_F(EpisodeItemWidgetTest, TitleAndRunningTime) {
    struct Case {
        const char* episode;
        QString title;
        std::optional<QString> duration;  // none: no running-time label
        bool warned;
    };
    // A numeric 0 and an empty string put no number before the title, while the string "0" does.
    // 3725 seconds split into 1 h, 2 min and 5 s give "01:02:05"; 125 leave out the hours, and
    // 360000 show 100 hours instead of wrapping into days. A given duration text wins over the
    // seconds. Zero seconds just mean no label, but text that is no whole number, or a negative
    // value, is logged as well.
    const Case cases[] = {
        {R"({"episode_num": 3, "title": "Pilot", "duration": "00:44:10", "duration_secs": 100})", "3. Pilot",
         "00:44:10", false},
        {R"({"episode_num": "0", "title": "Pilot", "duration_secs": 3725})", "0. Pilot", "01:02:05", false},
        {R"({"episode_num": 0, "title": "Pilot", "duration_secs": 360000})", "Pilot", "100:00:00", false},
        {R"({"episode_num": "", "title": "Pilot", "duration_secs": "125"})", "Pilot", "02:05", false},
        {R"({"episode_num": 4, "duration_secs": 0})", "4. ", std::nullopt, false},
        {R"({"title": "Pilot", "duration_secs": "abc"})", "Pilot", std::nullopt, true},
        {R"({"title": "Pilot", "duration_secs": "12.5"})", "Pilot", std::nullopt, true},
        {R"({"title": "Pilot", "duration_secs": -5})", "Pilot", std::nullopt, true},
    };
    auto owner = dialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.episode);
        // The log grows over the cases, so the search starts where this case began.
        const std::size_t before = log_text().size();
        EpisodeItemWidget row(record(c.episode), owner.get());
        EXPECT_EQ(row.title_lbl()->text(), c.title);
        EXPECT_EQ(row.duration_lbl() ? std::optional<QString>(row.duration_lbl()->text()) : std::nullopt, c.duration);
        EXPECT_EQ(log_text().find("Error parsing duration: ", before) != std::string::npos, c.warned);
    }
}

TEST_F(EpisodeItemWidgetTest, PlayButtonTextFollowsTheDialogsPage) {
    // Without a language the text is Turkish. Only "en" has its capital here; the other two
    // languages get the lower-case word.
    const std::pair<std::optional<std::string>, QString> cases[] = {
        {std::nullopt, "  İzle"}, {"en", "  Watch"}, {"uk", "  watch"}, {"ar", "  watch"}};
    for (const auto& [language, text] : cases) {
        // The page is declared before the dialog that points to it, so it is destroyed last.
        zelvo::test::FakeDialogContext series_page(QStringLiteral("dark"));
        if (language) series_page.set_language(*language);
        SeriesDetailsDialog owner(&series_page, record(R"({"name": "Show"})"), nullptr, favorites);
        EpisodeItemWidget row(record(R"({"id": 1})"), &owner);
        EXPECT_EQ(row.play_btn()->text(), text);
    }
}

TEST_F(EpisodeItemWidgetTest, ColoursByTheme) {
    auto owner = dialog();
    // A theme name other than "light" gives the dark colours, as "sepia" shows.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"light", "background-color: #DDD;", "color: #333;"},
        {"dark", "background-color: #000;", "color: white;"},
        {"sepia", "background-color: #000;", "color: white;"},
    };
    for (const auto& [theme, frame, title] : cases) {
        EpisodeItemWidget row(record("{}"), owner.get(), theme);
        EXPECT_TRUE(row.thumb_lbl()->styleSheet().startsWith(frame)) << theme;
        EXPECT_TRUE(row.title_lbl()->styleSheet().startsWith(title)) << theme;
    }
}

TEST_F(EpisodeItemWidgetTest, ThumbnailOnlyWithAnAddress) {
    server.on("/thumb.png", zelvo::test::Reply::text(png(160, 90), 200, "image/png"));
    const std::string thumb = server.base_url() + "/thumb.png";
    auto owner = dialog();
    // The episode's own image comes first and the cover second. An empty address counts as none,
    // and an "info" that is a list rather than an object must not stop the fallback to the cover.
    const std::pair<std::string, bool> cases[] = {
        {R"({"info": {"movie_image": ")" + thumb + R"("}})", true},
        {R"({"info": {"movie_image": ""}, "cover": ")" + thumb + R"("})", true},
        {R"({"info": [], "cover": ")" + thumb + R"("})", true},
        {R"({"info": {}})", false},
    };
    for (const auto& [episode, loads] : cases) {
        SCOPED_TRACE(episode);
        EpisodeItemWidget row(record(episode.c_str()), owner.get());
        EXPECT_EQ(row.image_loader() != nullptr, loads);
        if (loads) {
            // The image arrives over HTTP, so the event loop has to run before the label has a
            // pixmap.
            EXPECT_TRUE(zelvo::test::wait_until([&] { return !row.thumb_lbl()->pixmap().isNull(); }));
            // Already the size the label stretches it to.
            EXPECT_EQ(row.thumb_lbl()->pixmap().deviceIndependentSize().toSize(), row.thumb_lbl()->contentsRect().size());
        } else {
            EXPECT_TRUE(row.thumb_lbl()->pixmap().isNull());
        }
    }
}

TEST_F(EpisodeItemWidgetTest, PlayHandsTheEpisodeToTheDialog) {
    auto owner = dialog();
    owner->show();
    EpisodeItemWidget row(record(R"({"id": "9", "title": "T"})"), owner.get());
    // The dialog is shown, not executed, so the click returns here and the result can be read
    // afterwards.
    QTest::mouseClick(row.play_btn(), Qt::LeftButton);
    EXPECT_EQ(owner->result(), QDialog::Accepted);
    ASSERT_TRUE(owner->selected_episode());
    // The record comes back as it was given: the id stays a string.
    EXPECT_EQ(boost::json::serialize(*owner->selected_episode()), R"({"id":"9","title":"T"})");
}
