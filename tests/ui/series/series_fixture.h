#pragma once

#include "core/favorites_manager.h"
#include "core/xtream_api.h"
#include "support/fake_dialog_context.h"
#include "support/fake_http_server.h"
#include "support/test_env.h"
#include "support/wait.h"
#include "utils/logger.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <memory>
#include <string>

namespace zelvo::test {

// A series page stand-in (theme and texts), a fake provider and the stores the dialog uses.
class SeriesFixture : public testing::Test {
protected:
    void SetUp() override {
        setup_logging();
        page.set_theme(QStringLiteral("dark"));
        api = std::make_shared<XtreamAPI>(server.base_url(), "joe", "s3cret");
        favorites = std::make_shared<FavoritesManager>();
    }

    void answer_series_info(std::string body, int status = 200) {
        server.on_action("get_series_info", Reply::json(std::move(body), status));
    }
    std::size_t info_requests() const { return server.action_requests("get_series_info").size(); }
    // The request is logged here before it is answered; a dialog test waits for the answer to be
    // shown as well.
    bool wait_for_info_requests(std::size_t count) {
        return wait_until([&] { return info_requests() >= count; });
    }

    static std::string log_text() { return read_file(test_dirs().appdata / "Zelvo_Player" / "app.log"); }
    static boost::json::object record(const char* text) { return boost::json::parse(text).as_object(); }
    static std::string png(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }

    FakeHttpServer server;
    FakeDialogContext page;
    std::shared_ptr<XtreamAPI> api;
    std::shared_ptr<FavoritesManager> favorites;
};

}  // namespace zelvo::test
