#include "ui/films/movies_page.h"

#include "utils/language.h"

namespace zelvo {

MoviesPage::MoviesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager,
                       std::shared_ptr<WatchHistory> watch_history, std::shared_ptr<FavoritesManager> fav_manager)
    : BrowsePage(QStringLiteral("movies"), main_window, std::move(data_manager), std::move(watch_history),
                 std::move(fav_manager)) {
    build_stand_in(lang_->get("movies"));
}

}  // namespace zelvo
