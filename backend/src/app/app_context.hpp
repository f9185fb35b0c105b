#pragma once
// The built-in application configuration: identity, the main window, the content-security policy, the asset
// protocol's scope, the updater's settings and the package information. One constant record, built once.
#include <string>
#include <vector>

namespace app_context {

inline constexpr const char* kProductName = "Voxmere";
inline constexpr const char* kVersion = "1.0.4";
inline constexpr const char* kIdentifier = "com.tollanvik.voxmere";
// The maker's web site: the terms, the update manifest and the prompt catalogue live under it. A build may
// point it elsewhere with VOXMERE_MAKER_SITE.
#ifndef VOXMERE_MAKER_SITE
#define VOXMERE_MAKER_SITE "https://voxmere.app"
#endif
inline constexpr const char* kMakerSite = VOXMERE_MAKER_SITE;
// The update manifest and the public key that every update's signature must verify against: settings of the
// build. A build without a key takes no updates.
#ifndef VOXMERE_UPDATE_ENDPOINT
#define VOXMERE_UPDATE_ENDPOINT VOXMERE_MAKER_SITE "/updates/latest.json"
#endif
#ifndef VOXMERE_UPDATE_PUBKEY
#define VOXMERE_UPDATE_PUBKEY ""
#endif
inline constexpr const char* kUpdateEndpoint = VOXMERE_UPDATE_ENDPOINT;
inline constexpr const char* kUpdatePubkey = VOXMERE_UPDATE_PUBKEY;

// The policy of every page, as written; the shells add the script hashes to script-src.
extern const char* const kContentSecurityPolicy;

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

struct MainWindow {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = kProductName;
  int width = 1000, height = 720;
  int min_width = 720, min_height = 560;
  bool visible = true, focus = true, resizable = true, decorations = true;
};

struct Updater {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode = "passive";
};

struct Context {
  std::string product_name, version, identifier;
  SemVer package_version;
  MainWindow main_window;
  std::string policy;
  std::vector<std::string> hash_exempt_directives;  // "style-src"
  std::string asset_scope;                          // "$APPLOCALDATA/prompt-images/**"
  std::string dev_url, frontend_dist;
  std::vector<std::string> icons;
  Updater updater;
};

// Builds the record; throws when a constant does not parse (a broken build).
Context build();
SemVer parse_semver(const std::string& text);

// The policy with the script hashes added to script-src and, when given, the shell's own command channel added
// to connect-src (the bridge shell's channel is its loopback origin).
std::string policy_header(const std::vector<std::string>& script_hashes, const std::string& channel_origin = "");

}  // namespace app_context
