/*
 * Shows that the film details dialog goes on painting while the provider's answer is held back,
 * and that it fills in once the answer is released. For each theme the test waits for the request
 * to arrive, asks for a repaint and counts it, and only then lets the answer go. The waits also
 * run the event loop that the painting depends on.
 */
#include "ui/films/movie_details_dialog.h"

#include "core/favorites_manager.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/held_answer.h"
#include "support/shots.h"
#include "support/wait.h"
#include "ui/shell/styles.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <memory>

using zelvo::MovieDetailsDialog;
using zelvo::test::FakeDialogContext;
using zelvo::test::HeldAnswer;
using zelvo::test::Reply;

// The film details in a real window while the provider has not answered yet, and after. With
// ZELVO_SHOT_DIR set, the pictures are saved there for a person to look at.

namespace {

// Counts the paintings of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false passes the event on, so the widget still paints itself while being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

}  // namespace

TEST(FilmDetailsWaitingLook, TheDialogPaintsWhileItsDetailsAreAskedInBothThemes) {
    zelvo::setup_logging();
    zelvo::test::FakeHttpServer server;
    auto api = std::make_shared<zelvo::XtreamAPI>(server.base_url(), "joe", "s3cret");
    auto favorites = std::make_shared<zelvo::FavoritesManager>();
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        // Made anew for each theme, so that the wait for one arrived request concerns this round's
        // dialog.
        HeldAnswer held(Reply::json(
            R"({"info": {"rating": "7.5", "genre": "Drama", "plot": "A film.", "cast": "A, B", "releasedate": "2019"}})"));
        server.on_action("get_vod_info", held.handler());
        FakeDialogContext page{QString::fromUtf8(theme)};
        if (QString::fromUtf8(theme) == QLatin1String("light"))
            page.setStyleSheet(QString::fromUtf8(zelvo::Styles::LIGHT_THEME));
        MovieDetailsDialog dialog(&page, boost::json::parse(R"({"stream_id": 7, "name": "Film"})").as_object(),
                                  QStringLiteral("Drama"), api, favorites);
        QSignalSpy answered(&dialog, &MovieDetailsDialog::details_answered);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Without this wait the repaint could happen before the request was under way and would
        // prove nothing.
        ASSERT_TRUE(zelvo::test::wait_until([&] { return held.arrived() == 1; }));

        // Asked and waiting: a change of the window is painted now, not when the answer comes.
        PaintCounter paints(dialog.container());
        dialog.container()->update();
        ASSERT_TRUE(zelvo::test::wait_until([&] { return paints.count > 0; }));
        EXPECT_EQ(dialog.desc()->toPlainText(), QStringLiteral("Yükleniyor..."));
        zelvo::test::keep_shot(dialog.grab().toImage(),
                               QStringLiteral("film_details_waiting_%1").arg(QString::fromUtf8(theme)));

        held.release();
        // The label is read straight after the signal, so details_answered must come once the
        // rating is filled in: "7.5" in the answer becomes "Puan: 7.5".
        ASSERT_TRUE(zelvo::test::wait_until([&] { return answered.count() == 1; }));
        EXPECT_EQ(dialog.rating_lbl()->text(), QStringLiteral("Puan: 7.5"));
        zelvo::test::keep_shot(dialog.grab().toImage(),
                               QStringLiteral("film_details_answered_%1").arg(QString::fromUtf8(theme)));
    }
}
