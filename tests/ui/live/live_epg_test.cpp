/*
 * Tests the guide table of the live page: how a provider's answer becomes rows, and what happens
 * to a request once another channel is chosen or the page goes away. A test sets the provider's
 * reply, builds the page and calls load_epg, which empties the table and returns before the answer
 * is shown. Results are therefore read after the requests have ended or by polling. Where the
 * order of events matters, the answer is held back so that the test decides when, or whether, it
 * arrives.
 */
#include "ui/live/live_page_fixture.h"

#include "core/background_request.h"
#include "support/fake_dialog_context.h"
#include "support/held_answer.h"
#include "ui/films/movie_details_dialog.h"
#include "ui/widgets/waiting_click.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <vector>

using zelvo::LivePage;
using zelvo::test::LivePageFixture;
using zelvo::test::HeldAnswer;
using zelvo::test::Reply;
using zelvo::test::wait_for_requests_to_end;
using zelvo::test::wait_until;

namespace {

using Cells = std::vector<std::vector<QString>>;

class LiveEpgTest : public LivePageFixture {
protected:
    Cells cells() const {
        const QTableWidget* table = page->epg_table();
        Cells out;
        for (int row = 0; row < table->rowCount(); ++row) {
            std::vector<QString> line;
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* cell = table->item(row, column);
                line.push_back(cell ? cell->text() : QStringLiteral("<none>"));
            }
            out.push_back(line);
        }
        return out;
    }
    // The guide of the channel once its answer was shown.
    Cells guide(const boost::json::value& stream_id) {
        page->load_epg(stream_id);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the cells are still returned and the caller's
        // comparison runs as well.
        EXPECT_TRUE(wait_for_requests_to_end());
        return cells();
    }
    // The row shown when there is no guide: the message sits in the last column and the first
    // three have no item at all. The text is the same Turkish one although the fixture's language
    // is "en".
    static std::vector<QString> message_row() {
        return {"<none>", "<none>", "<none>", QStringLiteral("EPG verisi bulunamadı")};
    }
};

}  // namespace

TEST_F(LiveEpgTest, ShowsTheSortedDecodedGuideOfTheChannel) {
    // "Haberler", "Spor", "Spor" again overlapping, and a start without seconds last.
    provider.on_action("get_simple_data_table", Reply::json(R"({"epg_listings": [
      {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:00:00", "title": "U3Bvcg=="},
      {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "SGFiZXJsZXI="},
      {"start": "2024-05-01 21:30:00", "end": "2024-05-01 22:30:00", "title": "U3Bvcg=="},
      {"start": "2024-05-02 06:00", "end": "2024-05-02 07:00:00", "title": "Müzik"}
    ]})"));
    build();
    // Four listings give three rows: the one from 21:30 to 22:30 overlaps the 21:00 to 22:00
    // programme of the same title and gets no row. Parsed dates are shown day first, and "Müzik",
    // which is not base64, is shown unchanged.
    const Cells shown = guide(boost::json::value(11));
    const Cells expected{
        // The start without seconds does not parse, so it sorts first and is shown as received.
        {"2024-05-02", "06:00", "07:00", "Müzik"},
        {"01-05-2024", "20:00", "21:00", "Haberler"},
        {"01-05-2024", "21:00", "22:00", "Spor"},
    };
    EXPECT_EQ(shown, expected);
    const auto requests = provider.action_requests("get_simple_data_table");
    ASSERT_EQ(requests.size(), 1u);
    // The channel id was passed as a JSON number and must reach the query as plain "11".
    EXPECT_EQ(requests[0].query_value("stream_id"), "11");
}

// Each case replaces the provider's reply on the same page, so the message row must also come back
// after an earlier message row. The server error carries a listing in its body, which shows that
// the status decides and not the body.
TEST_F(LiveEpgTest, AnAnswerWithNothingToShowGivesTheMessageRow) {
    const struct {
        const char* name;
        Reply reply;
    } cases[] = {
        {"empty list answer", Reply::json("[]")},
        {"no listings key", Reply::json(R"({"other": []})")},
        {"empty listings", Reply::json(R"({"epg_listings": []})")},
        {"listings not a list", Reply::json(R"({"epg_listings": {"0": {"title": "QQ=="}}})")},
        {"server error", Reply::json(R"({"epg_listings": [{"title": "QQ=="}]})", 500)},
        {"not JSON", Reply::text("<html>")},
    };
    build();
    for (const auto& c : cases) {
        provider.on_action("get_simple_data_table", c.reply);
        // The id is a JSON string here, while the other tests pass numbers: load_epg takes both.
        EXPECT_EQ(guide(boost::json::value("7")), Cells{message_row()}) << c.name;
    }
}

TEST_F(LiveEpgTest, EveryCallEmptiesTheTableFirst) {
    provider.on_action("get_simple_data_table", Reply::json(R"({"epg_listings": [
      {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "QQ=="},
      {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:00:00", "title": "Qg=="}]})"));
    build();
    // Two rows must be there first, or the emptying checked below would prove nothing.
    ASSERT_EQ(guide(boost::json::value(1)).size(), 2u);
    provider.on_action("get_simple_data_table", Reply::json("[]"));
    page->load_epg(boost::json::value(2));
    // Checked before the test waits for anything, so it is load_epg itself that empties the table
    // and not the arrival of the answer. The message row comes only with the empty answer.
    EXPECT_EQ(page->epg_table()->rowCount(), 0);
    ASSERT_TRUE(wait_for_requests_to_end());
    EXPECT_EQ(cells(), Cells{message_row()});
}

// A window without a user has no API client, so there is nobody to ask. The three rows set by hand
// must go, and the count of 0 shows that no message row takes their place.
TEST(LiveEpgWithoutClient, OnlyEmptiesTheTable) {
    zelvo::Database db;
    zelvo::LanguageManager lang("en");
    zelvo::MainWindow window(db, lang, std::nullopt);
    ASSERT_EQ(window.api(), nullptr);
    LivePage page(&window, nullptr, nullptr, nullptr);
    page.epg_table()->setRowCount(3);
    page.load_epg(boost::json::value(1));
    EXPECT_EQ(page.epg_table()->rowCount(), 0);
}

namespace {

// The later programme comes first, so a guide shown in the received order would differ from the
// sorted one.
constexpr const char* TWO_PROGRAMMES = R"({"epg_listings": [
  {"start": "2024-05-01 21:00:00", "end": "2024-05-01 22:00:00", "title": "U3Bvcg=="},
  {"start": "2024-05-01 20:00:00", "end": "2024-05-01 21:00:00", "title": "SGFiZXJsZXI="}]})";

}  // namespace

TEST_F(LiveEpgTest, TheWindowGoesOnWhileTheGuideIsAskedForAndShowsWhatAnInstantAnswerShows) {
    provider.on_action("get_simple_data_table", Reply::json(TWO_PROGRAMMES));
    build();
    // The same answer given at once serves as the reference for the held one below.
    const Cells expected = guide(boost::json::value(11));
    ASSERT_EQ(expected.size(), 2u);

    HeldAnswer held(Reply::json(TWO_PROGRAMMES));
    provider.on_action("get_simple_data_table", held.handler());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);
    page->load_epg(boost::json::value(11));
    EXPECT_EQ(page->epg_table()->rowCount(), 0);
    // Three ticks while the answer is held show that the event loop keeps turning. Waiting for the
    // arrival as well makes sure that a request is really outstanding when the next checks run.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1 && ticks >= 3; }));
    EXPECT_TRUE(zelvo::WaitingClick::any());
    EXPECT_EQ(page->epg_table()->rowCount(), 0);
    held.release();
    ASSERT_TRUE(wait_for_requests_to_end());
    EXPECT_EQ(cells(), expected);
    EXPECT_FALSE(zelvo::WaitingClick::any());
}

TEST_F(LiveEpgTest, OnlyTheLatestChannelsGuideIsShown) {
    HeldAnswer first(Reply::json(TWO_PROGRAMMES));
    const auto first_answer = first.handler();
    provider.on_action("get_simple_data_table", [first_answer](const zelvo::test::Request& request) {
        // Only channel 1 is held; any other channel is answered at once, so the second guide can
        // overtake the first.
        if (request.query_value("stream_id") == "1") return first_answer(request);
        return Reply::json(R"({"epg_listings": [{"start": "2024-05-01 20:00:00", "title": "TGF0ZXI="}]})");
    });
    build();
    page->load_epg(boost::json::value(1));
    // The first request must have reached the provider before the second call, or there would be
    // no late answer to let go.
    ASSERT_TRUE(wait_until([&] { return first.arrived() == 1; }));
    page->load_epg(boost::json::value(2));
    // The listing has no "end", which gives an item with empty text in the third column and not a
    // missing item.
    const Cells second{{"01-05-2024", "20:00", "", "Later"}};
    ASSERT_TRUE(wait_until([&] { return cells() == second; }));
    // The channel chosen last has its guide, so the program no longer says that it waits.
    EXPECT_FALSE(zelvo::WaitingClick::any());

    // The first channel's request was aborted: its answer, let go last, changes nothing.
    first.release();
    ASSERT_TRUE(wait_for_requests_to_end());
    EXPECT_EQ(cells(), second);
    // One request for each channel: the aborted one is not sent again.
    EXPECT_EQ(provider.action_requests("get_simple_data_table").size(), 2u);
}

TEST_F(LiveEpgTest, APageThatGoesQuietOrAwayAbortsItsGuideRequest) {
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "quiet");
        HeldAnswer held(Reply::json(TWO_PROGRAMMES));
        provider.on_action("get_simple_data_table", held.handler());
        // Makes a new page for each round, since the second round destroys its page.
        build();
        page->load_epg(boost::json::value(1));
        ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
        if (destroyed) page.reset();
        else page->deactivate();
        EXPECT_FALSE(zelvo::WaitingClick::any());
        // Ended while the provider still holds its answer.
        EXPECT_TRUE(wait_for_requests_to_end());
        if (page) {
            // An aborted request leaves the table empty: the message row belongs to an answer
            // without a guide, not to a request that was given up.
            EXPECT_EQ(page->epg_table()->rowCount(), 0);
        }
    }
}

namespace {

// Guide answers held until the test lets them go; each names the channel it was asked for.
class HeldGuides {
public:
    zelvo::test::Handler handler() {
        // The hold is made once per handler and shared by its requests, so arrived() counts them
        // together. Its own "[]" reply is thrown away: the call is there to block, and the guide
        // returned afterwards carries the requested channel's id as its title.
        return [hold = answers_.hold(Reply::json("[]"))](const zelvo::test::Request& request) {
            hold(request);
            return Reply::json(R"({"epg_listings": [{"start": "2024-05-01 20:00:00", "title": ")" +
                               request.query_value("stream_id") + R"("}]})");
        };
    }
    int arrived() const { return answers_.arrived(); }

private:
    zelvo::test::HeldAnswers answers_;
};

}  // namespace

// Every click started a request and dropped only its answer: clicks on a slow guide filled the
// request threads.
TEST_F(LiveEpgTest, AChannelChosenWhileItsGuideIsAskedForAbortsItAndTheLatestIsAskedNext) {
    HeldGuides held;
    provider.on_action("get_simple_data_table", held.handler());
    build();
    page->load_epg(boost::json::value(1));
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 1; }));
    page->load_epg(boost::json::value(2));
    // Replaces channel 2 while the request for 1 is still being ended, so only the latest choice
    // is kept for the next request.
    page->load_epg(boost::json::value(3));
    // The request for 3 goes once the one for 1 has ended; 2 is never asked for.
    ASSERT_TRUE(wait_until([&] { return held.arrived() == 2; }));
    std::vector<std::string> asked;
    for (const auto& request : provider.action_requests("get_simple_data_table"))
        asked.push_back(request.query_value("stream_id"));
    EXPECT_EQ(asked, (std::vector<std::string>{"1", "3"}));
    // Both answers are still held by the provider, so a count of one means that the abort freed
    // the first request's thread and only the one for 3 is in use.
    EXPECT_TRUE(wait_until([] { return zelvo::background_request::pool().activeThreadCount() == 1; }))
        << "the request for 1 runs on";
    EXPECT_TRUE(zelvo::WaitingClick::any());
    EXPECT_EQ(page->epg_table()->rowCount(), 0);
}

TEST_F(LiveEpgTest, EightChannelClicksOnASlowGuideLeaveAFilmsDetailsTheirThread) {
    HeldGuides held;
    provider.on_action("get_simple_data_table", held.handler());
    provider.on_action("get_vod_info", Reply::json(R"({"info": {"rating": "7"}})"));
    build();
    // The clicks follow each other without a wait, so the later ones meet a request that has not
    // been answered.
    for (int channel = 1; channel <= 8; ++channel) page->load_epg(boost::json::value(channel));
    const auto asked = [&] {
        std::vector<std::string> ids;
        for (const auto& request : provider.action_requests("get_simple_data_table"))
            ids.push_back(request.query_value("stream_id"));
        return ids;
    };
    // The emptiness check comes first because back() on an empty vector is undefined. Once "8" is
    // the last id asked for, the clicks before it have been dealt with and its own answer is held.
    ASSERT_TRUE(wait_until([&] { return !asked().empty() && asked().back() == "8"; }));

    zelvo::test::FakeDialogContext films;
    // The dialog uses the window's API client, as the guide does, and its details must arrive
    // while the guide for channel 8 is still held. If the clicks had used up the request threads,
    // this wait would time out.
    zelvo::MovieDetailsDialog dialog(&films, boost::json::object{{"stream_id", 5}}, QStringLiteral("Films"),
                                     window->api(), favorites);
    QSignalSpy answered(&dialog, &zelvo::MovieDetailsDialog::details_answered);
    ASSERT_TRUE(wait_until([&] { return answered.count() == 1; })) << "the details waited behind the guide";
    EXPECT_EQ(dialog.rating_lbl()->text(), QStringLiteral("Puan: 7"));
    // The first channel's, when it was sent before the others aborted it, and the last one's.
    const std::vector<std::string> ids = asked();
    EXPECT_TRUE(ids == std::vector<std::string>{"8"} || ids == (std::vector<std::string>{"1", "8"}));
}
