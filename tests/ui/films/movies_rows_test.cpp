// The films page's rows view, grid batches and search.

#include "ui/films/movies_page.h"

#include "core/catalogue_payload.h"
#include "core/data_manager.h"
#include "core/database.h"
#include "support/fake_http_server.h"
#include "support/pictures.h"
#include "support/wait.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/category_row.h"
#include "utils/json_parse.h"
#include "utils/language.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using zelvo::CatalogueRecord;
using zelvo::CategoryId;
using zelvo::MoviesPage;
using zelvo::SharedCategoryRowWidget;
using zelvo::test::Reply;
using zelvo::test::wait_until;

namespace {

constexpr const char* ACCEPTED = R"({"user_info": {"auth": 1, "status": "Active"}, "server_info": {}})";

// count films named "Film <i>", in category `category`.
std::string films(int count, const std::string& category = "1", int first = 0) {
    std::string out;
    for (int i = first; i < first + count; ++i) {
        out += fmt::format(R"({}{{"stream_id": {}, "name": "Film {}", "category_id": {}, "added": "{}"}})",
                           out.empty() ? "" : ",", i + 1, i, category, 1000 + i);
    }
    return out;
}

std::vector<std::string> names_of(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) {
        out.push_back(zelvo::browse_query::name_text(list->item(i)->data(Qt::UserRole).value<CatalogueRecord>().object()));
    }
    return out;
}

class MoviesRows : public testing::Test {
protected:
    MoviesRows() {
        zelvo::setup_logging();
        provider.on_action("", Reply::json(ACCEPTED));
        provider.on_action("get_vod_streams", Reply::json("[]"));
        provider.on_action("get_vod_categories", Reply::json("[]"));
        window = std::make_unique<zelvo::MainWindow>(db, lang,
                                                     *db.get_user(db.add_user("Films", "u", "p", provider.base_url())));
        data_manager = std::make_shared<zelvo::DataManager>(window->api());
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(), window->fav_manager());
    }
    // Hands the page a cached catalogue and waits until it has shown it.
    void deliver(const std::string& catalogue) {
        Q_EMIT data_manager->data_loaded(
            QStringLiteral("movies"),
            zelvo::catalogue_payload::share(zelvo::json_parse::parse(catalogue, zelvo::catalogue_payload::make_arena())));
        ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
    }
    void show(QSize size) {
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    std::vector<SharedCategoryRowWidget*> strips() const {
        std::vector<SharedCategoryRowWidget*> out;
        for (int i = 0; i < page->scroll_layout()->count(); ++i) {
            if (auto* strip = qobject_cast<SharedCategoryRowWidget*>(page->scroll_layout()->itemAt(i)->widget()))
                out.push_back(strip);
        }
        return out;
    }
    std::vector<QString> strip_names() const {
        std::vector<QString> out;
        for (auto* strip : strips()) out.push_back(strip->list_widget()->item(0)->data(Qt::UserRole + 1).toString());
        return out;
    }
    void choose(const QString& label_start) {
        for (int i = 0; i < page->cat_list()->count(); ++i) {
            if (page->cat_list()->item(i)->text().startsWith(label_start)) {
                page->cat_list()->setCurrentRow(i);
                page->on_category_clicked(page->cat_list()->item(i));
                return;
            }
        }
        ADD_FAILURE() << "no row " << label_start.toStdString();
    }
    // Types into the search box and waits for the search the timer runs, and for its result.
    void search(const QString& text) {
        page->mov_search()->setText(text);
        ASSERT_TRUE(page->search_timer()->isActive());
        ASSERT_TRUE(wait_until([&] { return !page->search_timer()->isActive() && !page->is_working(); }));
    }

    zelvo::test::FakeHttpServer provider;
    zelvo::Database db;
    zelvo::LanguageManager lang{std::string("en")};
    std::unique_ptr<zelvo::MainWindow> window;
    std::shared_ptr<zelvo::DataManager> data_manager;
    std::unique_ptr<MoviesPage> page;
};

}  // namespace

TEST_F(MoviesRows, GridGrowsByFiftyAsTheUserScrollsToItsEnd) {
    deliver(R"({"categories": ["1"], "streams": [)" + films(120, R"("1")") + "]}");
    show({1000, 700});
    choose(QStringLiteral("1 ("));
    EXPECT_EQ(page->mov_list()->count(), 50);
    QScrollBar* bar = page->mov_list()->verticalScrollBar();
    ASSERT_TRUE(wait_until([&] { return bar->maximum() > 0; }));
    QTest::qWait(20);
    EXPECT_EQ(page->mov_list()->count(), 50);

    bar->setValue(bar->maximum() - 30);
    EXPECT_EQ(page->mov_list()->count(), 50);
    for (int expected : {100, 120, 120}) {
        bar->setValue(bar->maximum() - 20);
        EXPECT_EQ(page->mov_list()->count(), expected);
        EXPECT_EQ(page->loaded_count(), expected);
        // The new cards make room to scroll again.
        if (expected < 120) {
            ASSERT_TRUE(wait_until([&] { return bar->maximum() - 20 > bar->value(); }));
        }
    }
    EXPECT_EQ(names_of(page->mov_list()).front(), "Film 119");
}

// A strip card and a grid card draw a poster in the same area: the first to ask downloads it, the
// other is answered from memory, and both get it at the size the card draws it, never enlarged.
TEST_F(MoviesRows, StripAndGridCardsGetTheirPostersAtTheSizeTheyDrawThem) {
    const auto jpeg = [](QSize size) {
        return Reply::text(zelvo::test::encoded_picture(size, Qt::blue, "JPG"), 200, "image/jpeg");
    };
    provider.on("/p/large.jpg", jpeg({600, 900}));
    provider.on("/p/small.jpg", jpeg({100, 150}));
    const std::string base = provider.base_url();
    deliver(R"({"categories": ["1"], "streams": [)"
            R"({"stream_id": 1, "name": "Large", "category_id": "1", "stream_icon": ")" + base + R"(/p/large.jpg"},)"
            R"({"stream_id": 2, "name": "Small", "category_id": "1", "stream_icon": ")" + base + R"(/p/small.jpg"}]})");
    show({1000, 700});
    ASSERT_FALSE(strips().empty());
    const auto pixels = [](const QListWidget* list, int row) {
        const QList<QSize> sizes = list->item(row)->icon().availableSizes();
        return sizes.size() == 1 ? sizes.front() / list->devicePixelRatioF() : QSize();
    };
    for (const QListWidget* list : {strips().front()->list_widget(), page->mov_list()}) {
        if (list == page->mov_list()) choose(QStringLiteral("1 ("));
        SCOPED_TRACE(list == page->mov_list() ? "grid" : "strip");
        ASSERT_TRUE(wait_until([&] { return !list->item(0)->icon().isNull() && !list->item(1)->icon().isNull(); }));
        const bool large_first = names_of(list).front() == "Large";
        EXPECT_EQ(pixels(list, large_first ? 0 : 1), QSize(136, 205));
        EXPECT_EQ(pixels(list, large_first ? 1 : 0), QSize(100, 150));
    }
    EXPECT_EQ(provider.count("/p/large.jpg"), 1u);
    EXPECT_EQ(provider.count("/p/small.jpg"), 1u);
}

TEST_F(MoviesRows, ATallGridTopsUpWithoutScrolling) {
    deliver(R"({"categories": ["1"], "streams": [)" + films(120, R"("1")") + "]}");
    show({1900, 2100});
    choose(QStringLiteral("1 ("));
    // Fifty cards leave nothing to scroll; a hundred fill the view, so it stops there.
    ASSERT_TRUE(wait_until([&] { return page->mov_list()->count() == 100; }));
    QTest::qWait(50);
    EXPECT_EQ(page->mov_list()->count(), 100);
    EXPECT_GT(page->mov_list()->verticalScrollBar()->maximum(), 0);
}

TEST_F(MoviesRows, StripsComeFiveCategoriesAtATimeAndEmptyOnesAddNone) {
    std::string categories = "[";
    std::string streams;
    for (int c = 1; c <= 12; ++c) {
        categories += fmt::format(R"({}{{"category_id": "{}", "category_name": "Cat {}"}})", c > 1 ? "," : "", c, c);
        if (c > 5) streams += (streams.empty() ? "" : ",") + films(3, fmt::format(R"("{}")", c), c * 10);
    }
    deliver(R"({"categories": )" + categories + R"(], "streams": [)" + streams + "]}");
    // Hidden, the page judges nothing by size: one batch, of five empty categories.
    EXPECT_EQ(page->loaded_row_count(), 5);
    EXPECT_TRUE(strips().empty());
    QTest::qWait(20);
    EXPECT_EQ(page->loaded_row_count(), 5);

    // Shown, the empty view tops up until it can scroll or the categories run out.
    show({1000, 700});
    ASSERT_TRUE(wait_until([&] { return strips().size() >= 5; }));
    EXPECT_EQ(page->loaded_row_count(), 10);
    EXPECT_EQ(strip_names(), (std::vector<QString>{"Cat 6", "Cat 7", "Cat 8", "Cat 9", "Cat 10"}));
    QTest::qWait(50);
    EXPECT_EQ(page->loaded_row_count(), 10);

    QScrollBar* bar = page->scroll_area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() - 50);
    EXPECT_EQ(page->loaded_row_count(), 12);
    EXPECT_EQ(strips().size(), 7u);
}

TEST_F(MoviesRows, StripsFollowTheCategoriesHiddenOnesIncludedAndOrphansAreOnlyFoundBySearch) {
    db.set_setting("hidden_categories", R"({"movies": ["2"]})");
    deliver(R"({"categories": [{"category_id": "2", "category_name": "Gizli"}, {"category_id": 1},
                               "Belgesel", {"category_id": "3", "category_name": "<b>Boş</b>"}],
               "streams": [{"name": "Orphan film", "category_id": "99", "stream_id": 1},
                           {"name": "Secret", "category_id": "2", "stream_id": 2},
                           {"name": "Nature", "category_id": "Belgesel", "stream_id": 3},
                           {"name": "Plain", "category_id": 1, "stream_id": 4},
                           {"name": "Same id", "category_id": 1.0, "stream_id": 5},
                           "not a film"]})");
    EXPECT_EQ(strip_names(), (std::vector<QString>{"Gizli", "Unknown", "Belgesel"}));
    ASSERT_EQ(strips().size(), 3u);
    EXPECT_EQ(strips()[1]->list_widget()->count(), 2);
    for (auto* strip : strips()) {
        for (int i = 0; i < strip->list_widget()->count(); ++i) {
            EXPECT_NE(names_of(strip->list_widget())[i], "Orphan film");
        }
    }

    search(QStringLiteral("ORPHAN"));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"Orphan film"}));
    // An id that names no category shows "Unknown".
    EXPECT_EQ(page->mov_list()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Unknown"));
    search(QStringLiteral("secret"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"Secret"}));
    EXPECT_EQ(page->mov_list()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Gizli"));
}

TEST_F(MoviesRows, TypingRunsOneSearchAfterThePauseWhateverTheCase) {
    deliver(R"({"categories": ["1"], "streams": [{"name": "Kara Film", "category_id": "1", "added": "1"},
               {"name": "kArA kedi", "category_id": "1", "added": "2"}, {"name": "Other", "category_id": "1"}]})");
    choose(QStringLiteral("1 ("));
    const std::vector<std::string> before = names_of(page->mov_list());
    QTest::keyClicks(page->mov_search(), QStringLiteral("KA"));
    // Nothing yet: the timer waits for a pause.
    EXPECT_TRUE(page->search_timer()->isActive());
    EXPECT_EQ(page->search_timer()->interval(), 500);
    EXPECT_EQ(names_of(page->mov_list()), before);
    ASSERT_TRUE(wait_until([&] { return names_of(page->mov_list()).size() == 2; }));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"kArA kedi", "Kara Film"}));
    EXPECT_EQ(page->current_category_id(), CategoryId(std::string_view("1")));
    EXPECT_EQ(page->cat_list()->currentRow(), 4);

    search(QStringLiteral("kara"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"kArA kedi", "Kara Film"}));
}

TEST_F(MoviesRows, BlanksCountAndANamelessFilmIsNeverFound) {
    deliver(R"({"categories": ["1"], "streams": [{"category_id": "1"}, {"name": null, "category_id": "1"},
               {"name": "two  blanks", "category_id": "1"}, {"name": "one blank", "category_id": "1"},
               {"name": 1984, "category_id": "1"}]})");
    search(QStringLiteral("  "));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"two  blanks"}));
    search(QStringLiteral(" "));
    EXPECT_EQ(names_of(page->mov_list()).size(), 2u);
    search(QStringLiteral("98"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"1984"}));
    search(QStringLiteral("unknown"));
    EXPECT_EQ(page->mov_list()->count(), 0);
}

TEST_F(MoviesRows, ClearingTheSearchShowsTheChoiceAgain) {
    // Before any films or choice: a search only shows the grid; clearing it shows the rows view.
    search(QStringLiteral("x"));
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(page->mov_list()->count(), 0);
    EXPECT_EQ(provider.action_requests("get_vod_streams").size(), 0u);
    EXPECT_FALSE(page->current_category_id());
    search(QString());
    // Holding no films, the page shows its choice once the provider's whole list came.
    ASSERT_TRUE(wait_until([&] { return !page->fetching_all_movies(); }));
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);

    deliver(R"({"categories": ["1", "2"], "streams": [)" + films(2, R"("1")") + "," + films(2, R"("2")", 5) + "]}");
    search(QStringLiteral("film"));
    EXPECT_EQ(page->mov_list()->count(), 4);
    search(QString());
    EXPECT_EQ(page->content_stack()->currentIndex(), 0);
    EXPECT_EQ(strips().size(), 2u);

    choose(QStringLiteral("2 ("));
    search(QStringLiteral("film 0"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"Film 0"}));
    search(QString());
    EXPECT_EQ(page->content_stack()->currentIndex(), 1);
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"Film 6", "Film 5"}));
}

TEST_F(MoviesRows, ASortChangeUnderAllRebuildsTheStripsAndOldOnesGo) {
    deliver(R"({"categories": ["1", "2"], "streams": [)" + films(3, R"("1")") + "," + films(2, R"("2")", 5) + "]}");
    ASSERT_EQ(strips().size(), 2u);
    EXPECT_EQ(names_of(strips()[0]->list_widget()), (std::vector<std::string>{"Film 2", "Film 1", "Film 0"}));
    std::vector<QPointer<SharedCategoryRowWidget>> old;
    for (auto* strip : strips()) old.emplace_back(strip);

    page->sort_combo()->setCurrentText(QStringLiteral("A-Z"));
    ASSERT_EQ(strips().size(), 2u);
    EXPECT_EQ(names_of(strips()[0]->list_widget()), (std::vector<std::string>{"Film 0", "Film 1", "Film 2"}));
    EXPECT_EQ(page->loaded_row_count(), 2);
    // Out of the layout at once, destroyed with the deferred deletions.
    for (auto& strip : old) EXPECT_TRUE(strip);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& strip : old) EXPECT_FALSE(strip);
    EXPECT_EQ(page->scroll_layout()->count(), 2);

    page->apply_theme(QStringLiteral("light"));
    for (auto* strip : strips()) {
        EXPECT_EQ(dynamic_cast<zelvo::ThemedDelegate*>(strip->list_widget()->itemDelegate())->theme(),
                  QStringLiteral("light"));
    }
    EXPECT_EQ(page->movie_delegate()->theme(), QStringLiteral("light"));
    // New strips take the page's theme.
    page->sort_combo()->setCurrentText(QStringLiteral("Z-A"));
    EXPECT_EQ(dynamic_cast<zelvo::ThemedDelegate*>(strips()[0]->list_widget()->itemDelegate())->theme(),
              QStringLiteral("light"));
}

TEST_F(MoviesRows, SearchGivesTheSameFilmsBeforeAndAfterTheNamesAreIndexed) {
    deliver(R"({"categories": ["1"], "streams": [{"name": "İZMİR", "category_id": "1"},
               {"name": "izmir", "category_id": "1"}, {"name": "Straße", "category_id": "1"}]})");
    search(QStringLiteral("STRASSE"));
    EXPECT_EQ(page->mov_list()->count(), 0);
    search(QStringLiteral("STRAßE"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"Straße"}));
    search(QStringLiteral("izmir"));
    EXPECT_EQ(names_of(page->mov_list()), (std::vector<std::string>{"İZMİR", "izmir"}));
    page->perform_search();
    ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
    const std::vector<std::string> first = names_of(page->mov_list());
    page->perform_search();
    ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
    EXPECT_EQ(names_of(page->mov_list()), first);
}

TEST_F(MoviesRows, StripCardsCarryTheirRecordsAndClicksReachThePage) {
    deliver(R"({"categories": [{"category_id": "1", "category_name": "Dram"}], "streams": [)" + films(3, R"("1")") + "]}");
    ASSERT_EQ(strips().size(), 1u);
    QListWidget* list = strips()[0]->list_widget();
    EXPECT_EQ(list->count(), 3);
    EXPECT_NE(dynamic_cast<zelvo::MovieDelegate*>(list->itemDelegate()), nullptr);
    EXPECT_EQ(dynamic_cast<zelvo::MovieDelegate*>(list->itemDelegate())->image_loader(), page->image_loader());
    EXPECT_EQ(list->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("Dram"));
}

TEST_F(MoviesRows, WhatIsWorkedOutForAReplacedCatalogueIsNeverShown) {
    const std::string old_catalogue =
        R"({"categories": [{"category_id": "1", "category_name": "Old"}], "streams": [)" + films(60, R"("1")") + "]}";
    const std::string new_catalogue = R"({"categories": [{"category_id": "2", "category_name": "New"}], "streams": [
        {"stream_id": 900, "name": "New film", "category_id": "2"}]})";
    struct Case {
        const char* what;
        bool old_shown_first;  // the old catalogue is shown before the new one comes
        const char* search;    // asked of the old catalogue just before the new one comes; empty: none
    };
    const Case cases[] = {
        {"a payload replaced before it was taken in", false, ""},
        {"a search of a catalogue replaced while it runs", true, "film"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(), window->fav_manager());
        show({1000, 700});
        const auto share = [](const std::string& text) {
            return zelvo::catalogue_payload::share(zelvo::json_parse::parse(text, zelvo::catalogue_payload::make_arena()));
        };
        if (c.old_shown_first) deliver(old_catalogue);
        // Everything the category list and the grid are given from now on.
        std::vector<QString> rows_shown;
        std::vector<std::string> cards_shown;
        QObject::connect(page->cat_list()->model(), &QAbstractItemModel::rowsInserted, page.get(),
                         [&](const QModelIndex&, int first, int last) {
                             for (int i = first; i <= last; ++i) rows_shown.push_back(page->cat_list()->item(i)->text());
                         });
        QObject::connect(page->mov_list()->model(), &QAbstractItemModel::rowsInserted, page.get(),
                         [&](const QModelIndex&, int first, int last) {
                             for (int i = first; i <= last; ++i) {
                                 cards_shown.push_back(zelvo::browse_query::name_text(
                                     page->mov_list()->item(i)->data(Qt::UserRole).value<CatalogueRecord>().object()));
                             }
                         });
        if (!c.old_shown_first) Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), share(old_catalogue));
        if (*c.search) {
            page->mov_search()->setText(QString::fromUtf8(c.search));
            page->search_timer()->stop();
            page->perform_search();
            ASSERT_TRUE(page->is_working());
        }
        Q_EMIT data_manager->data_ready(QStringLiteral("movies"), share(new_catalogue));
        ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        for (const QString& row : rows_shown) EXPECT_FALSE(row.startsWith(QStringLiteral("OLD"))) << row.toStdString();
        EXPECT_EQ(cards_shown, std::vector<std::string>{});
        EXPECT_EQ(page->cat_list()->count(), 5);
        EXPECT_EQ(page->cat_list()->item(4)->text(), QStringLiteral("NEW (1)"));
        EXPECT_EQ(page->content_stack()->currentIndex(), 0);
        ASSERT_EQ(strips().size(), 1u);
        EXPECT_EQ(names_of(strips()[0]->list_widget()), (std::vector<std::string>{"New film"}));
        EXPECT_EQ(page->all_movies().size(), 1u);
    }
}

TEST_F(MoviesRows, AReplacedCatalogueIsLetGoOnceTheNewViewsAreBuilt) {
    struct Case {
        const char* what;
        std::function<void()> view;  // what the page shows when the new catalogue comes
    };
    const std::vector<Case> cases = {
        {"the strips of ALL", [] {}},
        {"a category's grid", [&] { choose(QStringLiteral("OLD (")); }},
        {"the newest films", [&] { choose(QStringLiteral("RECENTLY ADDED")); }},
        {"a search's grid", [&] { search(QStringLiteral("film 1")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page = std::make_unique<MoviesPage>(window.get(), data_manager, window->watch_history(), window->fav_manager());
        show({1000, 700});
        std::weak_ptr<const boost::json::value> old_payload;
        {
            const zelvo::CataloguePayload payload = zelvo::catalogue_payload::share(zelvo::json_parse::parse(
                R"({"categories": [{"category_id": "1", "category_name": "Old"}], "streams": [)" + films(60, R"("1")") +
                    "]}",
                zelvo::catalogue_payload::make_arena()));
            old_payload = payload;
            Q_EMIT data_manager->data_loaded(QStringLiteral("movies"), payload);
        }
        ASSERT_TRUE(wait_until([&] { return !page->is_working(); }));
        c.view();
        ASSERT_GT(page->content_stack()->currentIndex() == 0 ? strips().size() : std::size_t(page->mov_list()->count()), 0u);

        deliver(R"({"categories": [{"category_id": "2", "category_name": "New"}], "streams": [)" + films(3, R"("2")") + "]}");
        EXPECT_TRUE(wait_until([&] { return old_payload.expired(); }));
        EXPECT_EQ(page->all_movies().size(), 3u);
    }
}
