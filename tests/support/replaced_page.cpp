/*
 * Supplies the late arrivals a browse page is tried with, and catalogues whose pictures a fake
 * server can deliver. The folder address that serve_pictures returns is what catalogue takes as
 * its pictures argument. Names and keys go into the JSON unescaped, so they must hold no quotes or
 * backslashes.
 */
#include "support/replaced_page.h"

#include "support/pictures.h"

#include <fmt/format.h>

#include <array>

namespace zelvo::test::replaced_page {

std::span<const Case> cases() {
    // Static, because the returned span only points to the array.
    static const std::array<Case, 6> all{{
        {"nothing late", Late::nothing},
        {"a cache load", Late::cache_load},
        {"a download", Late::download},
        {"the next catalogue being worked out", Late::next_catalogue},
        {"a search being worked out", Late::search},
        {"a picture read from disk", Late::picture},
    }};
    return all;
}

std::string serve_pictures(FakeHttpServer& server) {
    server.on_prefix("/pictures/", [picture = png_picture({80, 120})](const Request&) {
        return Reply::text(picture, 200, "image/png");
    });
    return server.base_url() + "/pictures/";
}

std::string catalogue(const std::string& pictures, const char* id_key, const char* picture_key, const std::string& name,
                      int first_id) {
    std::string records;
    for (int id = first_id; id < first_id + 2; ++id) {
        // Doubled braces print as one. With first_id 7 and the name "Film" the records are "Film
        // 7" and "Film 8", joined by a comma.
        records += fmt::format(R"({}{{"{}": {}, "name": "{} {}", "category_id": "1", "{}": "{}{}.png"}})",
                               records.empty() ? "" : ",", id_key, id, name, id, picture_key, pictures, id);
    }
    return R"({"categories": [{"category_id": "1", "category_name": "One"}], "streams": [)" + records + "]}";
}

}  // namespace zelvo::test::replaced_page
