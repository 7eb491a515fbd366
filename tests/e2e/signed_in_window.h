#pragma once

#include "demo_provider_process.h"

#include "core/database.h"
#include "ui/shell/main_window.h"
#include "utils/language.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>

namespace zelvo::test {

// A main window of the test's own process, signed in with the demo account to the demo provider,
// which runs as a child process with its files in `provider_folder`.
class SignedInWindow {
public:
    // Starts the provider with the further arguments; the window will speak `language`.
    SignedInWindow(const std::filesystem::path& provider_folder, const char* language,
                   const QStringList& provider_arguments = {});
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    // Stores the demo account, builds the window signed in to it, shows it at `size` and, once the
    // window is on the screen, switches to the page under `page_key`.
    testing::AssertionResult open(const QString& page_key, QSize size = QSize(1400, 900));

    DemoProviderProcess& provider() { return provider_; }
    Database& db() { return db_; }
    LanguageManager& lang() { return lang_; }
    MainWindow& window() { return *window_; }
    // The page under the key as what it is; null (and a failure) when it is not there or not one.
    template <class P>
    P* page(const QString& page_key) {
        auto* found = dynamic_cast<P*>(window_->page(page_key));
        if (!found) ADD_FAILURE() << "the window has no such page " << page_key.toStdString();
        return found;
    }

private:
    DemoProviderProcess provider_;
    Database db_;
    LanguageManager lang_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace zelvo::test
