/*
 * Fetches the playlists waiting for this device from the web service and stores them in the
 * database, on a background thread. start launches the run, which waits, sends the device's MAC
 * address and key as request headers, checks that the answer is a list and hands its elements on
 * one by one. If at least one was stored, a restart flag is written. Failures end up in the log: a
 * bad element costs just itself, while a failed request or an unusable answer ends the run.
 */
#include "core/playlist_provisioning.h"

#include "core/database.h"
#include "core/http_client.h"
#include "core/restart_flag.h"
#include "utils/constants.h"
#include "utils/device_info.h"
#include "utils/log_text.h"
#include "utils/logger.h"
#include "utils/m3u_account.h"
#include "utils/mask.h"
#include "utils/py_compat.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <exception>
#include <string>
#include <thread>

namespace zelvo {
namespace {

std::shared_ptr<spdlog::logger> app_log() { return get_logger(); }

// The item's text for the key, or the fallback when the value is absent, null, empty or false.
std::string text_or(const boost::json::object& item, std::string_view key, const char* fallback) {
    const boost::json::value& value = py::get(item, key, py::none());
    // A value that is not text, such as a number, is turned into text rather than refused.
    return py::truthy(value) ? py::str(value) : std::string(fallback);
}

}  // namespace

PlaylistProvisioning::PlaylistProvisioning(std::shared_ptr<Database> db, ProvisioningOptions options)
    : db_(std::move(db)), options_(options) {}

bool PlaylistProvisioning::start(std::shared_ptr<Database> db, ProvisioningOptions options) {
    static std::atomic<bool> started{false};
    // Reads and sets in one step, so of two simultaneous callers just one goes on. Nothing resets
    // it: after a failed run, another start() in the same process does nothing.
    if (started.exchange(true)) return false;
    // Detached: the thread owns its object and a share of the database, so nothing it uses can be
    // destroyed under it, and closing the last window never waits for the service.
    std::thread([provisioning = PlaylistProvisioning(std::move(db), options)]() mutable { provisioning.run(); })
        .detach();
    // Says that the thread was launched, not that anything was imported.
    return true;
}

int PlaylistProvisioning::run() {
    // Declared outside the try, so that the playlists already stored are still counted when a
    // later step, such as writing the flag, throws.
    int count = 0;
    try {
        const std::string mac = DeviceInfo::get_mac_address();
        const std::string key = DeviceInfo::get_device_key();
        const std::string agent = std::string("ZuruvEvizud/") + APP_VERSION + " (" + DeviceInfo::os_name() + " " +
                                  DeviceInfo::os_release() + ")";

        // Blocks the calling thread, which is the detached one when begun through start().
        std::this_thread::sleep_for(options_.initial_delay);

        HttpOptions request;
        request.timeout = options_.timeout;
        request.user_agent = agent;
        request.headers = {{"x-device-mac", mac}, {"x-device-key", key}};

        ZLOG_INFO(app_log(), "Checking for pending playlists...");
        HttpClient http;
        const HttpResponse response = http.get(service_url() + "/api/playlist", {}, request);
        if (response.status != 200) {
            ZLOG_WARNING(app_log(), "Playlist sync failed: {} - {}", response.status, log_text(response.body));
            return count;
        }

        const boost::json::value answer = response.json();
        // Tested before the type, so that an empty answer such as null or [] means nothing is
        // pending and is not an error. A non-empty object gets past this and throws below.
        if (!py::truthy(answer)) {
            ZLOG_INFO(app_log(), "No pending playlists found.");
            return count;
        }
        if (!answer.is_array()) throw std::runtime_error("The playlist answer is not a list");
        const boost::json::array& items = answer.get_array();
        ZLOG_INFO(app_log(), "Found {} pending playlists. Syncing...", items.size());

        count = import_items(items);
        // The flag follows the import, so it is not set for a run that stored nothing.
        if (count > 0) {
            ZLOG_INFO(app_log(), "Successfully imported {} playlists.", count);
            const auto flag = RestartFlag::write();
            ZLOG_INFO(app_log(), "Restart flag set at {}", flag.string());
        }
        return count;
    } catch (const std::exception& e) {
        ZLOG_ERROR(app_log(), "Background sync failed: {}", log_text(e.what()));
    } catch (...) {
        // An exception leaving a detached thread would terminate the whole program, so those not
        // derived from std::exception are caught too.
        ZLOG_ERROR(app_log(), "Background sync failed: unknown error");
    }
    return count;
}

// Counts what was stored, not what was received: three elements with one failing give 2.
int PlaylistProvisioning::import_items(const boost::json::array& items) {
    int count = 0;
    for (const boost::json::value& element : items) {
        if (import_item(element)) ++count;
    }
    return count;
}

bool PlaylistProvisioning::import_item(const boost::json::value& element) {
    const boost::json::value& id = py::get(element, "id", py::none());
    // Both live outside the try because the handler at the end needs them to mask the credentials
    // in the error text.
    std::string username;
    std::string password;
    try {
        // One odd element must not cost the others their import.
        if (!element.is_object()) throw std::runtime_error("The playlist item is not an object");
        const boost::json::object& item = element.get_object();
        std::string name = text_or(item, "name", "Imported Playlist");
        username = text_or(item, "username", "");
        password = text_or(item, "password", "");
        std::string url = text_or(item, "url", "");
        std::string type = text_or(item, "type", "xtream");

        // An account found in the address replaces the item's own username, password and url, and
        // the type becomes "xtream". When none is found, or the conversion throws, the item is
        // still stored as "m3u" with what it came with.
        if (type == "m3u") {
            try {
                if (auto account = m3u_to_xtream(url, M3uConversion::provisioning)) {
                    username = std::move(account->username);
                    password = std::move(account->password);
                    url = std::move(account->url);
                    type = "xtream";
                    ZLOG_INFO(app_log(), "Converted M3U to Xtream for {}", log_text(name));
                }
            } catch (const std::exception& e) {
                ZLOG_WARNING(app_log(), "Failed to parse M3U URL for {}: {}", log_text(name),
                             log_text(mask_credentials(e.what(), username, password)));
            }
        }

        // Comes after the conversion, so that the database gets the final type and credentials. If
        // it throws, the item is logged as failed and not counted.
        db_->add_user(name, username, password, url, type);
        ZLOG_INFO(app_log(), "Imported playlist: {}", log_text(name));
        return true;
    } catch (const std::exception& e) {
        // By now username and password may be those taken from the M3U address, so these are the
        // ones masked.
        ZLOG_ERROR(app_log(), "Failed to save playlist {}: {}", log_text(py::str(id)),
                   log_text(mask_credentials(e.what(), username, password)));
    }
    return false;
}

}  // namespace zelvo
