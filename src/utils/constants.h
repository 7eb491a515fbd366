#pragma once

#include <array>
#include <optional>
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

// The maker's Ed25519 public key that update packages are signed with (hex). Only the public half
// is known to the program.
inline constexpr const char* UPDATE_PUBLIC_KEY_HEX = "8508ea70a42605db9216412cec8d07cb22a5df456688fd1dba9f6ecf96a6f0b2";
using UpdatePublicKey = std::array<unsigned char, 32>;
// The key update packages are checked against: ZELVO_UPDATE_PUBLIC_KEY (hex) when set at the first
// call, else the constant; read once per process. An override that is not 64 hex digits gives none,
// and then no package verifies.
std::optional<UpdatePublicKey> update_public_key();
// Set by the updater for the program it restarts: the file the program creates once it has started.
inline constexpr const char* UPDATE_STARTED_VARIABLE = "ZELVO_UPDATE_STARTED";

// The key's hex text; none when it is not exactly 32 bytes of hex.
std::optional<UpdatePublicKey> parse_update_public_key(const std::string& hex);

}  // namespace zelvo
