// Every view that is filled in batches, on a catalogue of 60,000 records, scrolled the ways a user
// scrolls: a scroll signal adds at most one batch, and the pictures asked for are those of the rows
// added, each once. Built again after such a scroll, a view starts at its top with its first batch.

#include "core/catalogue_payload.h"
#include "core/catalogue_record.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "core/image_loader.h"
#include "support/catalogue_fixture.h"
#include "support/fake_http_server.h"
#include "support/pictures.h"
#include "support/wait.h"
#include "ui/films/movies_page.h"
#include "ui/live/live_page.h"
#include "ui/series/series_page.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using zelvo::CatalogueRecord;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

constexpr int RECORDS = 60000;
constexpr const char* PICTURES = "/t/p/";

enum class View { live_channels, film_rows, film_grid, series_rows, series_grid };
enum class Scroll { none, end_three_times, page_down_held, quick_wheel };
enum class Rebuild { another_category, search, sort };

const char* view_name(View view) {
    switch (view) {
    case View::live_channels: return "LiveChannels";
    case View::film_rows: return "FilmRows";
    case View::film_grid: return "FilmGrid";
    case View::series_rows: return "SeriesRows";
    case View::series_grid: return "SeriesGrid";
    }
    return "";
}

const char* scroll_name(Scroll scroll) {
    switch (scroll) {
    case Scroll::none: return "FirstShow";
    case Scroll::end_three_times: return "EndPressedThreeTimes";
    case Scroll::page_down_held: return "PageDownHeldTwentySteps";
    case Scroll::quick_wheel: return "FortyQuickWheelSteps";
    }
    return "";
}

const char* rebuild_name(Rebuild rebuild) {
    switch (rebuild) {
    case Rebuild::another_category: return "AnotherCategory";
    case Rebuild::search: return "Search";
    case Rebuild::sort: return "SortChanged";
    }
    return "";
}

void PrintTo(View view, std::ostream* out) { *out << view_name(view); }
void PrintTo(Scroll scroll, std::ostream* out) { *out << scroll_name(scroll); }
void PrintTo(Rebuild rebuild, std::ostream* out) { *out << rebuild_name(rebuild); }

// The address a row asks for: the first of the members that is a non-empty text.
std::string picture_of(const CatalogueRecord& record, const std::vector<const char*>& members) {
    for (const char* member : members) {
        const auto* value = record->if_contains(member);
        if (value && value->is_string() && !value->get_string().empty()) return std::string(value->get_string());
    }
    return {};
}

std::string path_of(const std::string& address) {
    const auto host_end = address.find('/', address.find("//") + 2);
    return host_end == std::string::npos ? std::string() : address.substr(host_end);
}

// What the test reads of the page under test, whichever it is.
struct Shown {
    QAbstractScrollArea* area = nullptr;
    zelvo::ImageLoader* loader = nullptr;
    int batch = 0;
    std::function<int()> rows;
    // Whether the list holds records that are not rows yet.
    std::function<bool()> rows_left;
    // The picture paths the first n rows may ask for: all of them for a list or a grid (each row asks
    // when it is added), the cards in sight across its width for a strip (they ask when painted).
    std::function<std::set<std::string>(int n)> pictures;
    bool strips = false;
    std::function<bool()> quiet;
};

class LazyViews : public testing::Test {
protected:
    LazyViews() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})"));
        // Nothing the pages download themselves arrives: only the catalogue the test hands them.
        for (const char* action : {"get_live_categories", "get_live_streams", "get_vod_categories", "get_vod_streams",
                                   "get_series_categories", "get_series"}) {
            provider.on_action(action, Reply::json("[]", 500));
        }
        provider.on_prefix("/channels/", [body = zelvo::test::png_picture({30, 30})](const zelvo::test::Request&) {
            return Reply::text(body, 200, "image/png");
        });
        provider.on_prefix(PICTURES, [body = zelvo::test::png_picture({60, 90})](const zelvo::test::Request&) {
            return Reply::text(body, 200, "image/png");
        });
        window = std::make_unique<zelvo::MainWindow>(
            db, lang, *db.get_user(db.add_user("Lazy", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api(), std::nullopt, [](const QString&) {});
    }
    ~LazyViews() override {
        live.reset();
        films.reset();
        series.reset();
    }

    zelvo::CataloguePayload payload(const std::string& categories, const std::string& streams) const {
        const std::string text = zelvo::test::catalogue::with_pictures_from(
            "{\"categories\": " + categories + ", \"streams\": " + streams + "}", provider.base_url());
        return zelvo::catalogue_payload::share(
            zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena(text.size() * 2)));
    }

    // A list or a grid: each row asks for its picture when it is added.
    static Shown list_view(QListWidget* list, int batch, std::initializer_list<const char*> members) {
        Shown shown;
        shown.area = list;
        shown.batch = batch;
        shown.rows = [list] { return list->count(); };
        shown.pictures = [list, members = std::vector<const char*>(members)](int n) {
            return item_pictures(list, members, n);
        };
        return shown;
    }
    // Strips of a rows view: each card asks for its picture when it is painted.
    static Shown strip_view(QScrollArea* area, QVBoxLayout* layout, int batch, std::initializer_list<const char*> members) {
        Shown shown;
        shown.area = area;
        shown.batch = batch;
        shown.strips = true;
        shown.rows = [layout] { return static_cast<int>(strips(layout).size()); };
        shown.pictures = [layout, members = std::vector<const char*>(members)](int n) {
            return strip_pictures(layout, members, n);
        };
        return shown;
    }

    // Builds the page as the window does, gives it its catalogue, shows it and opens the view.
    Shown open(View view) {
        namespace catalogue = zelvo::test::catalogue;
        const bool grid = view == View::film_grid || view == View::series_grid;
        Shown shown;
        switch (view) {
        case View::live_channels:
            live = std::make_unique<zelvo::LivePage>(window.get(), data_manager, window->watch_history(),
                                                     window->fav_manager());
            deliver(*live, "live", payload(catalogue::live_categories(60), catalogue::live_streams(RECORDS, 60)));
            shown = list_view(live->chan_list(), zelvo::LivePage::BATCH_SIZE, {"stream_icon"});
            shown.loader = live->image_loader();
            shown.rows_left = [this] {
                return live->loaded_count() < static_cast<int>(live->current_channels().size());
            };
            shown.quiet = [this] { return !live->busy() && !live->top_up_pending(); };
            break;
        case View::film_rows:
        case View::film_grid:
            films = std::make_unique<zelvo::MoviesPage>(window.get(), data_manager, window->watch_history(),
                                                        window->fav_manager());
            deliver(*films, "movies",
                    payload(catalogue::vod_categories(grid ? 2 : 400), catalogue::vod_streams(RECORDS, grid ? 2 : 400)));
            if (grid) {
                click_category(films->cat_list(), -1);
                shown = list_view(films->mov_list(), zelvo::MoviesPage::BATCH_SIZE, {"stream_icon"});
                shown.rows_left = [this] { return films->loaded_count() < static_cast<int>(films->movies().size()); };
            } else {
                shown = strip_view(films->scroll_area(), films->scroll_layout(), zelvo::MoviesPage::ROW_BATCH_SIZE,
                                   {"stream_icon"});
                shown.rows_left = [this] {
                    return films->loaded_row_count() < static_cast<int>(films->categories().size());
                };
            }
            shown.loader = films->image_loader();
            shown.quiet = [this] {
                return !films->is_working() && !films->top_up_pending() && !films->search_timer()->isActive();
            };
            break;
        case View::series_rows:
        case View::series_grid:
            series = std::make_unique<zelvo::SeriesPage>(window.get(), data_manager, window->watch_history(),
                                                         window->fav_manager());
            deliver(*series, "series",
                    payload(catalogue::series_categories(grid ? 2 : 120), catalogue::series(RECORDS, grid ? 2 : 120)));
            if (grid) {
                click_category(series->cat_list(), -1);
                shown = list_view(series->ser_list(), zelvo::SeriesPage::BATCH_SIZE, {"cover", "stream_icon"});
                shown.rows_left = [this] { return series->loaded_count() < series->series().size(); };
            } else {
                shown = strip_view(series->scroll_area(), series->scroll_layout(), zelvo::SeriesPage::ROW_BATCH_SIZE,
                                   {"cover", "stream_icon"});
                shown.rows_left = [this] { return series->loaded_row_count() < series->categories().size(); };
            }
            shown.loader = series->image_loader();
            shown.quiet = [this] {
                return !series->busy() && !series->top_up_pending() && !series->search_timer()->isActive();
            };
            break;
        }
        return shown;
    }

    template <typename Page>
    void deliver(Page& page, const char* type, const zelvo::CataloguePayload& data) {
        Q_EMIT data_manager->data_loaded(QString::fromLatin1(type), data);
        page.resize(1200, 800);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // A row of the category list, as a user clicks it; a negative row counts from the end.
    static void click_category(QListWidget* categories, int row) {
        ASSERT_TRUE(wait_until([&] { return categories->count() > 1; }));
        QListWidgetItem* item = categories->item(row < 0 ? categories->count() + row : row);
        ASSERT_NE(item, nullptr);
        categories->scrollToItem(item);
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualItemRect(item).center());
    }

    static std::vector<zelvo::SharedCategoryRowWidget*> strips(QVBoxLayout* layout) {
        std::vector<zelvo::SharedCategoryRowWidget*> out;
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* strip = qobject_cast<zelvo::SharedCategoryRowWidget*>(layout->itemAt(i)->widget())) out.push_back(strip);
        }
        return out;
    }
    static std::set<std::string> item_pictures(const QListWidget* list, const std::vector<const char*>& members,
                                               int n) {
        std::set<std::string> out;
        for (int i = 0; i < std::min(n, list->count()); ++i) {
            const std::string address = picture_of(list->item(i)->data(Qt::UserRole).value<CatalogueRecord>(), members);
            if (!address.empty()) out.insert(path_of(address));
        }
        return out;
    }
    static std::set<std::string> strip_pictures(QVBoxLayout* layout, const std::vector<const char*>& members, int n) {
        std::set<std::string> out;
        const auto all = strips(layout);
        for (std::size_t row = 0; row < std::min(static_cast<std::size_t>(n), all.size()); ++row) {
            QListWidget* list = all[row]->list_widget();
            for (int i = 0; i < list->count(); ++i) {
                if (!list->visualItemRect(list->item(i)).intersects(list->viewport()->rect())) continue;
                const std::string address = picture_of(list->item(i)->data(Qt::UserRole).value<CatalogueRecord>(), members);
                if (!address.empty()) out.insert(path_of(address));
            }
        }
        return out;
    }

    // Picture paths the provider was asked for, with how often each.
    std::map<std::string, int> asked() const {
        std::map<std::string, int> out;
        for (const auto& request : provider.requests()) {
            if (request.path.starts_with("/channels/") || request.path.starts_with(PICTURES)) ++out[request.path];
        }
        return out;
    }

    // Runs the event loop until the page has nothing queued and the view's rows and scroll range
    // have held still for a few turns: the list's delayed layout and any top-up it leads to have run.
    static void settle(const Shown& shown) {
        int still = 0;
        int rows = -1;
        int maximum = -1;
        ASSERT_TRUE(wait_until([&] {
            const int now_rows = shown.rows();
            const int now_maximum = shown.area->verticalScrollBar()->maximum();
            still = shown.quiet() && now_rows == rows && now_maximum == maximum ? still + 1 : 0;
            rows = now_rows;
            maximum = now_maximum;
            return still >= 3;
        }));
    }

    // Runs the event loop until every picture the view asked for has come: what is asked from then on
    // is asked by what the view does next.
    static void wait_for_pictures(const Shown& shown) {
        ASSERT_TRUE(wait_until([&] { return shown.loader->loads_under_way() == 0; }));
    }

    // Every picture asked for belongs to a row shown, and none twice; a list or a grid has asked for
    // the pictures of all its rows.
    void expect_pictures_of_the_rows(const Shown& shown) {
        const std::set<std::string> allowed = shown.pictures(shown.rows());
        if (!shown.strips) {
            wait_until([&] { return asked().size() >= allowed.size(); });
        }
        const auto requests = asked();
        std::set<std::string> paths;
        for (const auto& [path, times] : requests) {
            paths.insert(path);
            EXPECT_EQ(times, 1) << path << " asked for more than once";
        }
        for (const std::string& path : paths) {
            EXPECT_TRUE(allowed.contains(path)) << path << " belongs to no row shown";
        }
        if (!shown.strips) {
            EXPECT_EQ(paths, allowed);
        }
    }

    static void press(QWidget* target, Qt::Key key, bool held) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), held);
        QApplication::sendEvent(target, &press);
    }

    // Scrolls the view towards its end the way a user does: each scroll signal adds at most one batch.
    static void scroll_down(const Shown& shown, Scroll scroll) {
        QScrollBar* bar = shown.area->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        QSignalSpy signals_seen(bar, &QScrollBar::valueChanged);
        // The list takes its keys itself; a scroll area leaves End to its scroll bar.
        QWidget* keys = shown.strips ? static_cast<QWidget*>(bar) : shown.area;
        QWidget* page_keys = shown.area;
        const auto expect_within_batches = [&](int before, const char* what) {
            EXPECT_LE(shown.rows() - before, shown.batch * static_cast<int>(signals_seen.count()))
                << what << ": " << signals_seen.count() << " scroll signals";
        };
        switch (scroll) {
        case Scroll::none: break;
        case Scroll::end_three_times:
            // A list that takes the keyboard's focus makes its first row current, as a click makes the
            // row clicked; from no current row, End goes to the first row, not the last.
            if (auto* list = qobject_cast<QAbstractItemView*>(shown.area)) {
                list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
            }
            for (int time = 0; time < 3; ++time) {
                const int before = shown.rows();
                const bool rows_left = shown.rows_left();
                signals_seen.clear();
                press(keys, Qt::Key_End, false);
                const int reached = bar->value();
                settle(shown);
                EXPECT_EQ(bar->value(), reached) << "the view keeps its place while the rows are added";
                EXPECT_LE(signals_seen.count(), 1);
                expect_within_batches(before, "End");
                EXPECT_LE(shown.rows() - before, shown.batch) << "End pressed once";
                if (rows_left) {
                    EXPECT_GT(shown.rows(), before) << "End added no batch though rows were left to add";
                }
            }
            break;
        case Scroll::page_down_held: {
            const int before = shown.rows();
            // A held key repeats while the event loop goes on between the repeats.
            for (int step = 0; step < 20; ++step) {
                press(page_keys, Qt::Key_PageDown, step > 0);
                QCoreApplication::processEvents();
            }
            settle(shown);
            EXPECT_GT(shown.rows(), before) << "the key reached the end";
            expect_within_batches(before, "PageDown held");
            break;
        }
        case Scroll::quick_wheel: {
            const int before = shown.rows();
            // All forty arrive before the list has laid out what the first ones added.
            QWidget* viewport = shown.area->viewport();
            const QPointF at = QRectF(viewport->rect()).center();
            for (int step = 0; step < 40; ++step) {
                QCoreApplication::postEvent(viewport, new QWheelEvent(at, viewport->mapToGlobal(at), QPoint(),
                                                                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                                      Qt::NoScrollPhase, false));
            }
            settle(shown);
            EXPECT_GT(shown.rows(), before) << "the wheel reached the end";
            expect_within_batches(before, "wheel");
            break;
        }
        }
    }

    // Builds the view's list again the way a user does.
    void rebuild(View view, Rebuild how, const Shown& shown) {
        const bool rows_view = view == View::film_rows || view == View::series_rows;
        QListWidget* categories = live ? live->cat_list() : films ? films->cat_list() : series->cat_list();
        QLineEdit* search = live ? live->search_input() : films ? films->mov_search() : series->ser_search();
        QComboBox* sort = live ? live->sort_combo() : films ? films->sort_combo() : series->sort_combo();
        switch (how) {
        case Rebuild::another_category:
            // The rows view is ALL's, built again when ALL is clicked again; a grid shows the other
            // provider category; the live list, which shows ALL, one provider category.
            click_category(categories, rows_view ? 0 : view == View::live_channels ? -1 : -2);
            break;
        case Rebuild::search:
            if (!rows_view) {
                QTest::keyClicks(search, QStringLiteral("e"));
                break;
            }
            // A search shows the grid; emptied, it brings back the rows, built again. It finds nothing, so
            // that no poster of that grid is asked for meanwhile.
            QTest::keyClicks(search, QStringLiteral("qqq"));
            ASSERT_TRUE(wait_until(shown.quiet));
            for (int key = 0; key < 3; ++key) QTest::keyClick(search, Qt::Key_Backspace);
            break;
        case Rebuild::sort:
            sort->setCurrentIndex(1);
            break;
        }
    }

    zelvo::test::FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<zelvo::LivePage> live;
    std::unique_ptr<zelvo::MoviesPage> films;
    std::unique_ptr<zelvo::SeriesPage> series;
};

class LazyViewsTest : public LazyViews, public testing::WithParamInterface<std::tuple<View, Scroll>> {};

TEST_P(LazyViewsTest, AScrollSignalAddsAtMostOneBatchAndOnlyItsPictures) {
    const auto [view, scroll] = GetParam();
    const Shown shown = open(view);
    settle(shown);
    // The first batch overfills a window of this size: no other is added by itself.
    EXPECT_GT(shown.rows(), 0);
    EXPECT_LE(shown.rows(), shown.batch);
    expect_pictures_of_the_rows(shown);
    scroll_down(shown, scroll);
    expect_pictures_of_the_rows(shown);
}

INSTANTIATE_TEST_SUITE_P(
    SixtyThousandRecords, LazyViewsTest,
    testing::Combine(testing::Values(View::live_channels, View::film_rows, View::film_grid, View::series_rows,
                                     View::series_grid),
                     testing::Values(Scroll::none, Scroll::end_three_times, Scroll::page_down_held, Scroll::quick_wheel)),
    [](const testing::TestParamInfo<LazyViewsTest::ParamType>& info) {
        return std::string(view_name(std::get<0>(info.param))) + "_" + scroll_name(std::get<1>(info.param));
    });

class LazyRebuildTest : public LazyViews, public testing::WithParamInterface<std::tuple<View, Scroll, Rebuild>> {};

TEST_P(LazyRebuildTest, AListBuiltAgainAfterAScrollStartsAtItsTopWithItsFirstBatch) {
    const auto [view, scroll, how] = GetParam();
    const Shown shown = open(view);
    settle(shown);
    scroll_down(shown, scroll);
    // From here on, the pictures asked for are the new list's.
    wait_for_pictures(shown);
    const std::map<std::string, int> before = asked();
    provider.clear_requests();

    rebuild(view, how, shown);
    settle(shown);
    EXPECT_EQ(shown.area->verticalScrollBar()->value(), 0) << "the new list shows its first rows";
    EXPECT_EQ(shown.rows(), shown.batch) << "the first batch fills the view alone";
    wait_for_pictures(shown);
    const std::set<std::string> first_batch = shown.pictures(shown.batch);
    const std::map<std::string, int> since = asked();
    for (const auto& [path, times] : since) {
        EXPECT_TRUE(first_batch.contains(path)) << path << " belongs to no row of the first batch";
        EXPECT_EQ(times, 1) << path << " asked for more than once";
    }
    // A strip asks only for the cards it paints; a row of a list or a grid asks when it is added.
    if (!shown.strips) {
        for (const std::string& path : first_batch) {
            if (!before.contains(path)) {
                EXPECT_TRUE(since.contains(path)) << path << " of the first batch not asked for";
            }
        }
    }
}

// A change of sort order builds a grid or the rows again the way a category click does; the live
// list has a way of its own for it.
std::vector<std::tuple<View, Scroll, Rebuild>> rebuilds() {
    std::vector<std::tuple<View, Scroll, Rebuild>> out;
    for (View view : {View::live_channels, View::film_rows, View::film_grid, View::series_rows, View::series_grid}) {
        for (Scroll scroll : {Scroll::end_three_times, Scroll::page_down_held, Scroll::quick_wheel}) {
            for (Rebuild how : {Rebuild::another_category, Rebuild::search, Rebuild::sort}) {
                if (how != Rebuild::sort || view == View::live_channels) out.emplace_back(view, scroll, how);
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(SixtyThousandRecords, LazyRebuildTest, testing::ValuesIn(rebuilds()),
                         [](const testing::TestParamInfo<LazyRebuildTest::ParamType>& info) {
                             return std::string(view_name(std::get<0>(info.param))) + "_" +
                                    scroll_name(std::get<1>(info.param)) + "_" + rebuild_name(std::get<2>(info.param));
                         });

}  // namespace
