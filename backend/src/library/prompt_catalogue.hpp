#pragma once
// The catalogue site's client and the download worker. Every request goes through the one HTTP client (so
// Offline Lock refuses it first), follows no redirect and is cut off once its reply outgrows its limit; every
// address, pictures included, must lie on the site (same scheme, host and port). What the site sends is
// untrusted: a picture field keeps only a stored picture name or a link on the site.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "library/prompts.hpp"
#include "library/prompts_library.hpp"
#include "platform/window_shell.hpp"

namespace prompt_catalogue {

inline constexpr const char* kOfflineSentence =
    "Offline Lock is on, so nothing was fetched. Turn it off to get the library.";
inline constexpr const char* kUnreachable =
    "Could not reach our website for the library. Nothing on this computer was changed. Try again later.";
inline constexpr const char* kNotSent = "Our website did not send that part of the library. Nothing on this computer was changed.";
inline constexpr std::size_t kReplyLimit = 32 * 1024 * 1024;

// The site: the built-in address unless VOXMERE_CATALOGUE_SITE names a loopback address.
std::string site_address(const std::string& built_in);

// Nothing when the address lies on the site, else the refusal text.
std::optional<std::string> off_site(const std::string& site, const std::string& address);

// POSTs the body as JSON to the site's path; the reply's JSON, or throws vx::Failure with the sentence.
// `unreadable` is the sentence for a reply that outgrows the limit.
vx::json library_post(const std::string& site, const std::string& path, const vx::json& body, long timeout_s,
                      const std::string& unreadable);
prompts::ListPage library_list_page(const std::string& site, bool first, const std::optional<std::string>& cursor);
prompts::TextPage library_texts_page(const std::string& site, const std::optional<std::string>& cursor);

// One picture from the site; throws vx::Failure with the reason ("too large", "the site answered 404 Not Found" …).
std::string fetch_library_image(const std::string& site, const std::string& url);

struct PictureCounts {
  int stored = 0, skipped = 0;
};
// Brings the pictures of one list page home (the entries changed in place), reporting "library-progress".
PictureCounts bring_library_images_home(window_shell::WindowShell& shell, sqlite3* db, const std::string& site,
                                        std::vector<prompts::PromptInput>& entries);
// Keeps in a picture field only a stored picture name or a link on the site.
void keep_trusted_pictures(const std::string& site, std::vector<prompts::PromptInput>& entries);

// The whole download; its result object, or throws vx::Failure with the sentence.
vx::json fetch_prompt_library_blocking(window_shell::WindowShell& shell, const std::string& site);
// Starts the download on its own thread, which ends with "library-done" or "library-error". False (and nothing
// started) while one is running.
bool start_fetch(window_shell::WindowShell& shell, const std::string& site);

}  // namespace prompt_catalogue
