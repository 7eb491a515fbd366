#pragma once

#include <string>

namespace zelvo {

// The application's version text, shown by the version dialog and sent in the provisioning user agent.
inline constexpr const char* APP_VERSION = "1.0.4";
inline constexpr const char* APP_NAME = "Zelvo Player";
// Folder of the per-user data folder that holds the database, the log and the caches.
inline constexpr const char* DATA_FOLDER_NAME = "Zelvo_Player";
// What the provider client and the media engine call themselves.
inline constexpr const char* PROVIDER_USER_AGENT = "Marlenta Player";
inline constexpr const char* APP_USER_MODEL_ID = "marlenta.zuruvevizud.client.1.0";
inline constexpr const char* DEFAULT_SERVICE_URL = "https://api.zuruvevizud.com";

// Base address of the maker's service: ZELVO_SERVICE_URL when set at the first call, else the default.
// Read once per process; trailing "/" removed.
std::string service_url();
// Tests point the service at their own fake server.
void set_service_url_for_tests(const std::string& url);

}  // namespace zelvo
