#include "ui/live/live_page.h"

#include "utils/language.h"

namespace zelvo {

LivePage::LivePage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                   std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("live"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)) {
    build_stand_in(lang_->get("live_tv"));
}

}  // namespace zelvo
