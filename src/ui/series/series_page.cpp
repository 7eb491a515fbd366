#include "ui/series/series_page.h"

#include "utils/language.h"
#include "utils/logger.h"

namespace zelvo {

SeriesPage::SeriesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                       std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("series"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)) {
    build_stand_in(lang_->get("series"));
}

void SeriesPage::load_data() {
    ZLOG_DEBUG(get_logger("ui.series_page"), "load_data called");
    BrowsePage::load_data();
}

}  // namespace zelvo
