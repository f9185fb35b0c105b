/*
 * Downloads the prompt library from one site and feeds it to the local database. `start_fetch`
 * runs the work on a background thread; `fetch_prompt_library_blocking` gives `sync_library` three
 * callbacks, for list pages, text pages and pictures, and the sync drives them. Every request is
 * first compared with the site by `off_site`, has a capped reply size and follows no redirects.
 * Progress and the outcome reach the windows as events. One process-wide flag keeps two fetches
 * from running together.
 */
#include "library/prompt_catalogue.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/offline_gate.hpp"
#include "common/service_address.hpp"
#include "library/prompts_pictures.hpp"

namespace prompt_catalogue {
namespace {

// Set by `start_fetch` and cleared when its thread ends or could not be started. It covers every
// site, not one each.
std::atomic<bool> RUNNING{false};

struct Address {
  std::string scheme, host, port;
};

// Requires a full address: without a scheme curl refuses it and the result is empty. Path, query
// and user name are dropped, since only scheme, host and port decide what belongs to the site.
std::optional<Address> parse(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Address a;
  auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
    char* value = nullptr;
    if (curl_url_get(u.get(), which, &value, flags) == CURLUE_OK && value) out = value;
    // Runs whether or not the part was found; `curl_free` accepts null. A part that is missing
    // leaves its text empty.
    curl_free(value);
  };
  part(CURLUPART_SCHEME, 0, a.scheme);
  part(CURLUPART_HOST, 0, a.host);
  // Fills in the scheme's usual port, so an https address with :443 and one without compare as
  // equal.
  part(CURLUPART_PORT, CURLU_DEFAULT_PORT, a.port);
  for (auto& c : a.scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : a.host) c = char(std::tolower(static_cast<unsigned char>(c)));
  return a;
}

// Sends the request with the body kept up to `limit` bytes; true when it stayed within it.
bool send_capped(http_client::Request& request, http_client::Response& response, std::size_t limit) {
  request.max_body_bytes = limit;
  try {
    response = http_client::send(request);
  } catch (const http_client::TransferFailure& failure) {
    if (failure.kind == http_client::FailureKind::TooLarge) return false;
    throw;
  }
  return true;
}

void emit_progress(window_shell::WindowShell& shell, int done, int total, const char* phase) {
  shell.emit("library-progress", {{"done", done}, {"total", total}, {"phase", phase}});
}

}  // namespace

std::string site_address(const std::string& built_in) {
  return service_address::loopback_override("VOXMERE_CATALOGUE_SITE").value_or(built_in);
}

// The answer is the reason for refusal, so an empty result means the address is on the site. The
// same host under another scheme or port counts as off the site.
std::optional<std::string> off_site(const std::string& site, const std::string& address) {
  auto base = parse(site);
  if (!base) return "site URL: the address does not parse";
  auto a = parse(address);
  if (!a) return "not a valid address";
  if (a->scheme == base->scheme && a->host == base->host && a->port == base->port) return std::nullopt;
  return "not on " + (base->host.empty() ? std::string("the library's site") : base->host) + ", so not fetched";
}

vx::json library_post(const std::string& site, const std::string& path, const vx::json& body, long timeout_s,
                      const std::string& unreadable) {
  std::string url = site + path;
  if (auto refusal = off_site(site, url)) throw vx::Failure(*refusal);
  http_client::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = body.dump();
  request.timeout_ms = timeout_s * 1000;
  // The address was checked above, but a redirect's target would not be. A 3xx answer therefore
  // ends as a failure below.
  request.follow_redirects = false;
  http_client::Response response;
  try {
    if (!send_capped(request, response, kReplyLimit)) throw vx::Failure(unreadable);
  } catch (const http_client::TransferFailure&) {
    throw vx::Failure(kUnreachable);
  }
  // Parsed before the status is judged, because an error reply may carry a "message" meant for the
  // person. Text that is not JSON becomes null; with a 2xx status that null is returned, and the
  // caller's page reader has to deal with it.
  vx::json reply = vx::json::parse(response.body, nullptr, false);
  if (reply.is_discarded()) reply = nullptr;
  if (response.status < 200 || response.status > 299) {
    if (reply.is_object() && reply.contains("message") && reply["message"].is_string())
      throw vx::Failure(reply["message"].get<std::string>());
    throw vx::Failure(kNotSent);
  }
  return reply;
}

// Without a cursor the key is left out of the body rather than sent as null.
prompts::ListPage library_list_page(const std::string& site, bool first, const std::optional<std::string>& cursor) {
  vx::json body = {{"first", first}};
  if (cursor) body["cursor"] = *cursor;
  return prompts::list_page_from_value(library_post(site, "/api/library/list", body, 60, prompts::kListUnreadable));
}

prompts::TextPage library_texts_page(const std::string& site, const std::optional<std::string>& cursor) {
  // Starts as an object on purpose: a default JSON value would be sent as "null" when there is no
  // cursor.
  vx::json body = vx::json::object();
  if (cursor) body["cursor"] = *cursor;
  return prompts::text_page_from_value(library_post(site, "/api/library/text", body, 60, prompts::kTextUnreadable));
}

std::string fetch_library_image(const std::string& site, const std::string& url) {
  if (auto refusal = off_site(site, url)) throw vx::Failure(*refusal);
  http_client::Request request;
  request.url = url;
  request.timeout_ms = 20'000;
  request.follow_redirects = false;
  http_client::Response response;
  if (!send_capped(request, response, prompts::kImageLimit)) throw vx::Failure("too large");
  if (response.status < 200 || response.status > 299)
    throw vx::Failure("the site answered " + http_client::status_text(response.status));
  // Judged by the bytes themselves, not by the content type the site declares.
  if (!prompts::sniff_image(response.body)) throw vx::Failure("not a PNG, JPEG or WebP image");
  return response.body;
}

// Leaves three kinds of value in place: empty, the name of a stored picture, and a link on the
// site. Anything else is emptied, while the entry or example itself stays.
void keep_trusted_pictures(const std::string& site, std::vector<prompts::PromptInput>& entries) {
  auto keep = [&](std::string& field) {
    if (field.empty() || prompts::is_image_name(field)) return;
    if (prompts::is_web_link(field) && !off_site(site, field)) return;
    field.clear();
  };
  for (auto& entry : entries) {
    keep(entry.image);
    for (auto& example : entry.examples) keep(example.image);
  }
}

// Replaces picture links in the entries with the names of local files. A link that fails is
// emptied and counted as skipped, so one bad picture does not stop the rest. A picture already in
// the cache counts as neither stored nor skipped.
PictureCounts bring_library_images_home(window_shell::WindowShell& shell, sqlite3* db, const std::string& site,
                                        std::vector<prompts::PromptInput>& entries) {
  const bool offline = offline_gate::engaged();
  const auto folder = prompts::prompt_image_dir_path();
  // Counted beforehand so progress has a fixed total; each link adds one, and a page without links
  // returns early and sends no events.
  int total = 0;
  for (const auto& entry : entries) {
    total += prompts::is_web_link(entry.image);
    for (const auto& example : entry.examples) total += prompts::is_web_link(example.image);
  }
  PictureCounts counts;
  if (total == 0) return counts;
  emit_progress(shell, 0, total, "pictures");
  int handled = 0;
  auto one = [&](std::string& field) {
    if (!prompts::is_web_link(field)) return;
    ++handled;
    if (offline) {
      field.clear();
      ++counts.skipped;
      return;
    }
    if (auto known = prompts::cached_image(db, folder, field)) {
      field = *known;
      return;
    }
    try {
      // The link is remembered only after the file has been stored, so a failed download leaves no
      // cache entry and can be tried again in a later sync.
      std::string name = prompts::store_image(folder, fetch_library_image(site, field));
      prompts::remember_image(db, field, name);
      field = name;
      ++counts.stored;
    } catch (const vx::Failure& f) {
      vx::log("prompts", "image not imported ({})", f.what());
      field.clear();
      ++counts.skipped;
    }
  };
  for (auto& entry : entries) {
    int before = handled;
    one(entry.image);
    for (auto& example : entry.examples) one(example.image);
    // Reports when a multiple of 20 is crossed, at most once per entry: going from 18 to 23 sends
    // an event (0 to 1), going from 21 to 25 does not.
    if (handled / 20 > before / 20) emit_progress(shell, handled, total, "pictures");
    // Done after the entry's links are handled, because removing examples moves the others. It
    // drops each example without a picture, whether its link failed or it had none.
    std::erase_if(entry.examples, [](const prompts::PromptExample& e) { return e.image.empty(); });
  }
  emit_progress(shell, total, total, "saving");
  return counts;
}

vx::json fetch_prompt_library_blocking(window_shell::WindowShell& shell, const std::string& site) {
  // Checked before the database is opened, so a refused fetch touches nothing.
  if (auto why = offline_gate::refusal(kOfflineSentence)) throw vx::Failure(*why);
  auto db = prompts::open_prompts_db();
  PictureCounts pictures;
  prompts::SyncSources sources;
  sources.list_page = [&](bool first, const std::optional<std::string>& cursor) {
    return library_list_page(site, first, cursor);
  };
  sources.text_page = [&](const std::optional<std::string>& cursor) { return library_texts_page(site, cursor); };
  // May run once per page, so the counts are added up across calls. An exception caught here costs
  // that page its counts but not its prompts.
  sources.pictures = [&](std::vector<prompts::PromptInput>& entries) {
    try {
      auto page = bring_library_images_home(shell, db.get(), site, entries);
      pictures.stored += page.stored;
      pictures.skipped += page.skipped;
    } catch (const std::exception& e) {
      vx::log("prompts", "library pictures not brought home: {}", e.what());
    }
    // Runs after the catch as well, so links left over from a step that broke off halfway are
    // still held to the site.
    keep_trusted_pictures(site, entries);
  };
  auto counts = prompts::sync_library(db.get(), sources);
  vx::log("prompts", "library synced: {} written, {} removed, {} texts, {} pictures stored, {} skipped",
          counts.written, counts.removed, counts.texts, pictures.stored, pictures.skipped);
  return {{"images", pictures.stored}, {"images_skipped", pictures.skipped}, {"prompts", counts.written},
          {"removed", counts.removed}, {"texts", counts.texts}};
}

// False means a fetch is already running or no thread could be started. `shell` is captured by
// reference and must outlive the thread; `site` is copied.
bool start_fetch(window_shell::WindowShell& shell, const std::string& site) {
  // Reads and sets the flag in one step, so of two simultaneous calls only one gets through.
  if (RUNNING.exchange(true)) return false;
  const bool started = vx::spawn_background("prompt-library", [&shell, site] {
    try {
      shell.emit("library-done", fetch_prompt_library_blocking(shell, site));
    } catch (const std::exception& e) {
      shell.emit("library-error", e.what());
    }
    // Reached after success and after a caught failure alike; without it every later fetch would
    // be refused until the program restarts.
    RUNNING = false;
  });
  if (!started) RUNNING = false;  // the application is closing
  return started;
}

}  // namespace prompt_catalogue
