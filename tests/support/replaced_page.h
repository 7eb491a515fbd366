#pragma once

#include "support/fake_http_server.h"

#include <span>
#include <string>

namespace zelvo::test::replaced_page {

// What may reach a browse page after a sign-in replaced it, for the tests that none of it brings
// the page's catalogue, items or pictures back.
enum class Late {
    nothing,
    cache_load,      // the data manager's data_loaded
    download,        // the data manager's data_ready
    next_catalogue,  // a catalogue that came just before, still being worked out off the GUI thread
    search,          // a search that was asked just before, still being worked out
    picture,         // a picture whose disk read was under way
};
struct Case {
    const char* what;
    Late late;
};
std::span<const Case> cases();

// Serves a small PNG for every address under the folder it gives ("http://127.0.0.1:<port>/pictures/").
std::string serve_pictures(FakeHttpServer& server);

// A catalogue of category "1" ("One") with two records named "<name> <id>", ids first_id and the
// next, each with the picture "<id>.png" of the folder: {"categories": [...], "streams": [...]}.
std::string catalogue(const std::string& pictures, const char* id_key, const char* picture_key, const std::string& name,
                      int first_id);

}  // namespace zelvo::test::replaced_page
