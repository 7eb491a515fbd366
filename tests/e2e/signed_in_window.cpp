/*
 * Brings a test to a shown main window signed in to its own demo provider. The constructor sets up
 * the provider and the language; open() stores the account under the provider's address and builds
 * the window from it, so it has to succeed before window() or page() is used.
 */
#include "signed_in_window.h"

#include "demo_provider/demo_catalogue.h"

#include <QTest>

#include <string>

namespace zelvo::test {

SignedInWindow::SignedInWindow(const std::filesystem::path& provider_folder, const char* language,
                               const QStringList& provider_arguments)
    : provider_(provider_folder, provider_arguments), lang_(std::string(language)) {}

testing::AssertionResult SignedInWindow::open(const QString& page_key, QSize size) {
    // Searching backwards from position 0 makes this a prefix test, so an empty address is refused
    // before an account is stored with it.
    if (provider_.base_url().rfind("http://127.0.0.1:", 0) != 0)
        return testing::AssertionFailure() << "the demo provider did not come up (address \"" << provider_.base_url()
                                           << "\")";
    const auto id = db_.add_user(demo::DEMO_ACCOUNT_NAME, demo::DEMO_USERNAME, demo::DEMO_PASSWORD, provider_.base_url());
    window_ = std::make_unique<MainWindow>(db_, lang_, db_.get_user(id));
    if (!window_->page(page_key))
        return testing::AssertionFailure() << "no sign-in to the demo provider: the window has no page "
                                           << page_key.toStdString();
    window_->resize(size);
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) return testing::AssertionFailure() << "the window never showed";
    window_->switch_page(page_key);
    return testing::AssertionSuccess();
}

}  // namespace zelvo::test
