/*
 * Fills the configuration record from the constants and checks those that have a form to keep, so
 * a bad one stops the start with an exception. The policy text serves twice: build copies it
 * unchanged, and policy_header extends it.
 */
#include "app/app_context.hpp"

#include <regex>
#include <stdexcept>

namespace app_context {

const char* const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: "
    "http://asset.localhost blob: data: https:; media-src 'self' blob:; font-src 'self' data:; connect-src ipc: "
    "http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'; worker-src "
    "'none'";


SemVer parse_semver(const std::string& text) {
  std::smatch m;
  // "1.0.4" gives {1, 0, 4}; "1.0", "01.0.4" and "1.0.4-beta" are refused. A number too large for
  // int makes std::stoi throw as well.
  if (!std::regex_match(text, m, std::regex(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))")))
    throw std::runtime_error("not a semantic version: " + text);
  return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

Context build() {
  Context c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.policy = kContentSecurityPolicy;
  c.hash_exempt_directives = {"style-src"};
  c.asset_scope = "$APPLOCALDATA/prompt-images/**";
  c.dev_url = "http://localhost:1420";
  if (!std::regex_match(c.dev_url, std::regex(R"(https?://[A-Za-z0-9.\-]+(:\d+)?/?)")))
    throw std::runtime_error("the development address does not parse");
  c.frontend_dist = "../dist";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.updater.endpoints = {kUpdateEndpoint};
  c.updater.pubkey = kUpdatePubkey;
  c.package_version = parse_semver(c.version);
  return c;
}

std::string policy_header(const std::vector<std::string>& script_hashes, const std::string& channel_origin) {
  std::string policy = kContentSecurityPolicy;
  std::string hashes;
  for (const auto& h : script_hashes) hashes += " " + h;
  const std::string script = "script-src 'self'";
  // The searched text must stay word for word in kContentSecurityPolicy, as the insert position
  // comes from it. Each hash brings its own leading space, so an empty list changes nothing.
  policy.insert(policy.find(script) + script.size(), hashes);
  if (!channel_origin.empty()) {
    const std::string connect = "connect-src ipc: http://ipc.localhost";
    // Searched after the hashes went in, so their length does not shift this position.
    policy.insert(policy.find(connect) + connect.size(), " " + channel_origin);
  }
  return policy;
}

}  // namespace app_context
