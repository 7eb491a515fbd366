#pragma once

#include "ui/shell/browse_page.h"

#include <memory>

namespace zelvo {

// The series of the signed-in account.
class SeriesPage : public BrowsePage {
    Q_OBJECT
public:
    explicit SeriesPage(MainWindow* main_window, std::shared_ptr<DataManager> data_manager = nullptr,
                        std::shared_ptr<WatchHistory> watch_history = nullptr,
                        std::shared_ptr<FavoritesManager> fav_manager = nullptr);

    void load_data() override;
};

}  // namespace zelvo
