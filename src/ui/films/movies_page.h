#pragma once

#include "ui/shell/browse_page.h"

#include <memory>

namespace zelvo {

// The films of the signed-in account.
class MoviesPage : public BrowsePage {
    Q_OBJECT
public:
    explicit MoviesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr,
                        std::shared_ptr<WatchHistory> watch_history = nullptr,
                        std::shared_ptr<FavoritesManager> fav_manager = nullptr);
};

}  // namespace zelvo
