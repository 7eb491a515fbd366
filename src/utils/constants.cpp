#include "utils/constants.h"

#include <cstdlib>
#include <mutex>

namespace zelvo {
namespace {

std::mutex g_service_mutex;
std::string g_service_url;
bool g_service_read = false;

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::string service_url() {
    std::lock_guard lock(g_service_mutex);
    if (!g_service_read) {
        const char* env = std::getenv("ZELVO_SERVICE_URL");
        g_service_url = without_trailing_slash(env && *env ? env : DEFAULT_SERVICE_URL);
        g_service_read = true;
    }
    return g_service_url;
}

void set_service_url_for_tests(const std::string& url) {
    std::lock_guard lock(g_service_mutex);
    g_service_url = without_trailing_slash(url);
    g_service_read = true;
}

}  // namespace zelvo
