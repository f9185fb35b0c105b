// The person's assistant profile: reading it with its fallbacks, cleaning and applying a patch, the check of a
// picture given as a data address, and the check of restored profile entries.
#include <algorithm>

#include "assistant/store/assistant_store.hpp"
#include "common/base64.hpp"
#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "common/text_fields.hpp"

namespace assistant_store {

namespace {

// Profile values live as key and value rows, and a missing row means the fallback. A patch is
// turned into a list of edits first, where any bad field throws, and only then is the list written
// in one transaction. Reading is forgiving and replaces unusable values, while writing and the
// restore check are strict. The picture name and its data are two rows that are decided together,
// so a custom picture is not written without its data.
constexpr std::size_t kPictureMost = 307200;  // bytes of a data address
constexpr std::size_t kEntryMost = 280;
constexpr const char* kUnusablePicture = "That picture cannot be used. Try a PNG, JPEG or WebP picture.";
constexpr const char* kProfileKeys[] = {"name", "role", "about", "picture", "how_i_work", "first_run_done",
                                        "picture_data"};

struct Signature {
  std::string_view prefix, magic;
};
// The prefix picks the entry and the decoded bytes must start with its magic. "RIFF" opens other
// formats too, so check_picture_data also looks for "WEBP" further in.
constexpr Signature kSignatures[] = {{"data:image/jpeg;base64,", "\xFF\xD8\xFF"},
                                     {"data:image/png;base64,", "\x89PNG\r\n\x1A\n"},
                                     {"data:image/webp;base64,", "RIFF"}};

bool picture_name_ok(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// A quick test for reading, without decoding; the full check is check_picture_data, made when a
// picture is set.
bool picture_data_usable(std::string_view data) {
  return data.size() > 10 && data.starts_with("data:image/") && data.size() <= kPictureMost;
}

bool is_role(std::string_view id) {
  return std::any_of(std::begin(kRoles), std::end(kRoles), [&](const RoleOption& r) { return id == r.id; });
}

// One profile row to write (a value) or to delete (none).
struct Edit {
  const char* key;
  std::optional<std::string> value;
};

// Works out the picture that will hold after the patch from the given fields and the current
// profile, then emits both rows, so that stale data is deleted whenever the result is not custom.
void collect_picture(sqlite3* db, const ProfilePatch& patch, std::vector<Edit>& edits) {
  std::optional<std::string> picture;
  if (patch.picture) {
    picture = std::string(utf8::trim_white_space(*patch.picture));
    if (*picture != "custom" && *picture != "lotus" && *picture != "ember")
      throw vx::Failure("That picture cannot be used.");
  }
  // The outer optional says whether the patch mentions the data, the inner one whether it sets or
  // removes it.
  std::optional<std::optional<std::string>> data;  // given: a value, or removal
  if (patch.picture_data) {
    if (patch.picture_data->empty()) {
      data.emplace(std::nullopt);
    } else {
      check_picture_data(*patch.picture_data);
      data.emplace(*patch.picture_data);
    }
  }
  const Profile current = get_profile(db);
  // An explicit name wins, then new data implies "custom", then the current name stays. Sending
  // only data while on "ember" therefore gives "custom"; sending "lotus" together with data gives
  // "lotus" and the data is dropped.
  const std::string next = picture ? *picture : (data && *data) ? "custom" : current.picture;
  const std::optional<std::string> next_data = data ? *data : current.picture_data;
  // "custom" without data falls to "lotus" below, which is what happens when empty data removes
  // the picture in use.
  if (next == "custom" && next_data) {
    edits.push_back({"picture", "custom"});
    edits.push_back({"picture_data", next_data});
  } else {
    edits.push_back({"picture", next == "ember" ? "ember" : "lotus"});
    edits.push_back({"picture_data", std::nullopt});
  }
}

// Fields absent from the patch produce no edit. Lengths are measured after trimming or collapsing,
// so surrounding spaces do not count towards a limit.
std::vector<Edit> edits_of(sqlite3* db, const ProfilePatch& patch) {
  std::vector<Edit> edits;
  if (patch.name) {
    std::string name = utf8::collapse_white_space(*patch.name);
    if (name.empty()) throw vx::Failure("Give your assistant a name.");
    if (utf8::length(name) > Limits::name) throw vx::Failure("A name can be at most 24 characters.");
    edits.push_back({"name", std::move(name)});
  }
  if (patch.picture || patch.picture_data) collect_picture(db, patch, edits);
  if (patch.role) {
    // A role given without a value and a blank role both end as the empty string, which deletes
    // the row.
    const std::string role(patch.role->has_value() ? utf8::trim_white_space(**patch.role) : std::string_view());
    if (role.empty())
      edits.push_back({"role", std::nullopt});
    else if (is_role(role))
      edits.push_back({"role", role});
    else
      throw vx::Failure("Choose one of the answers.");
  }
  if (patch.about) {
    std::string about(utf8::trim_white_space(*patch.about));
    if (utf8::length(about) > Limits::about) throw vx::Failure("Keep About you to 280 characters.");
    edits.push_back({"about", about.empty() ? std::nullopt : std::optional(std::move(about))});
  }
  if (patch.how_i_work) {
    std::string line = utf8::collapse_white_space(*patch.how_i_work);
    if (utf8::length(line) > Limits::how_i_work) throw vx::Failure("Keep it to one line of 140 characters.");
    edits.push_back({"how_i_work", line.empty() ? std::nullopt : std::optional(std::move(line))});
  }
  return edits;
}

}  // namespace

vx::ordered_json to_json(const Profile& p) {
  vx::ordered_json roles = vx::ordered_json::array();
  for (const RoleOption& r : kRoles) roles.push_back({{"id", r.id}, {"label", r.label}});
  return {{"name", p.name},
          {"picture", p.picture},
          {"pictureData", vx::or_null(p.picture_data)},
          {"role", vx::or_null(p.role)},
          {"about", p.about},
          {"howIWork", p.how_i_work},
          {"firstRunDone", p.first_run_done},
          {"personName", vx::or_null(p.person_name)},
          {"roles", std::move(roles)},
          {"limits", {{"name", Limits::name}, {"about", Limits::about}, {"howIWork", Limits::how_i_work}}}};
}

ProfilePatch profile_patch_from(const vx::json& value) {
  const json_read::Fields fields(value, "ProfilePatch", 6);
  const auto text = [&](std::size_t position, const char* key) -> std::optional<std::string> {
    const vx::json* found = fields.find(position, key);
    return found ? json_read::opt_text(*found) : std::nullopt;
  };
  // Absent text stays absent; the cleaner runs only on text that was given.
  const auto cleaned = [](std::optional<std::string> value, std::string (*clean)(std::string_view)) {
    if (value) value = clean(*value);
    return value;
  };
  ProfilePatch patch;
  patch.name = cleaned(text(0, "name"), text_fields::one_line);
  patch.picture = text(1, "picture");
  patch.picture_data = text(2, "pictureData");
  // Assigned only when the key is present, so a role without text still fills the outer optional
  // and edits_of reads it as a removal. For the other fields, no text is the same as not given.
  if (const vx::json* role = fields.find(3, "role")) patch.role = json_read::opt_text(*role);
  patch.about = cleaned(text(4, "about"), text_fields::many_lines);
  // Line breaks that survive here are collapsed later by edits_of, which stores a single line.
  patch.how_i_work = cleaned(text(5, "howIWork"), text_fields::many_lines);
  return patch;
}

std::optional<std::string> profile_value(sqlite3* db, std::string_view key) {
  sql::Statement select(db, "SELECT value FROM profile WHERE key = ?1");
  if (!select.bind_all(key).step()) return std::nullopt;
  return select.strict_text(0);
}

// Stored values are not trusted to be usable: a blank name, a malformed picture name or an unknown
// role gives the default or stays unset. person_name is not filled in here.
Profile get_profile(sqlite3* db) {
  const auto role = profile_value(db, "role");
  const auto picture = profile_value(db, "picture");
  const auto data = profile_value(db, "picture_data");
  const auto name = profile_value(db, "name");
  const auto about = profile_value(db, "about");
  const auto how_i_work = profile_value(db, "how_i_work");
  const auto first_run_done = profile_value(db, "first_run_done");
  Profile p;
  p.name = name && !utf8::trim_white_space(*name).empty() ? *name : "Nelka";
  p.picture = picture && picture_name_ok(*picture) ? *picture : "lotus";
  // The data is handed out only with "custom"; if it is missing or fails the quick test, the
  // picture shown is "lotus", and the rows stay as they are.
  if (p.picture == "custom") {
    if (data && picture_data_usable(*data))
      p.picture_data = data;
    else
      p.picture = "lotus";
  }
  if (role && is_role(*role)) p.role = role;
  p.about = about.value_or("");
  p.how_i_work = how_i_work.value_or("");
  p.first_run_done = first_run_done == "1";
  return p;
}

// All edits are checked before the transaction opens, so one bad field leaves the whole profile
// unchanged. An empty patch just reads.
Profile set_profile(sqlite3* db, const ProfilePatch& patch) {
  const std::vector<Edit> edits = edits_of(db, patch);
  if (!edits.empty()) {
    sql::WriteTransaction transaction(db);
    for (const Edit& edit : edits) {
      if (edit.value)
        set_value(db, edit.key, *edit.value);
      else
        sql::Statement(db, "DELETE FROM profile WHERE key = ?1").bind_all(edit.key).run();
    }
    // Read back before the commit, so the result is this write with the fallbacks applied.
    Profile written = get_profile(db);
    transaction.commit();
    return written;
  }
  return get_profile(db);
}

void check_picture_data(std::string_view text) {
  // The size is tested on the encoded text, before anything is decoded.
  if (text.size() > kPictureMost) throw vx::Failure("That picture is too big. Choose a smaller one.");
  const auto signature = std::find_if(std::begin(kSignatures), std::end(kSignatures),
                                      [&](const Signature& s) { return text.starts_with(s.prefix); });
  if (signature == std::end(kSignatures)) throw vx::Failure(kUnusablePicture);
  const auto bytes = vx::base64_decode(text.substr(signature->prefix.size()), vx::Base64Mode::Strict);
  // Twelve bytes are the least that hold the WebP mark: "RIFF" at 0 to 3, a size at 4 to 7, "WEBP"
  // at 8 to 11. The length test must come first, since substr throws when its start lies past the
  // end.
  if (!bytes || bytes->size() < 12 || !std::string_view(*bytes).starts_with(signature->magic) ||
      (signature->magic == "RIFF" && std::string_view(*bytes).substr(8, 4) != "WEBP"))
    throw vx::Failure(kUnusablePicture);
}

// Accepts only the known keys. Picture data has its own size limit and content check; every other
// value shares one limit counted in characters.
bool profile_entry_ok(const ProfileEntry& entry) {
  if (std::none_of(std::begin(kProfileKeys), std::end(kProfileKeys), [&](const char* k) { return entry.key == k; }))
    return false;
  if (entry.key != "picture_data") return utf8::length(entry.value) <= kEntryMost;
  try {
    check_picture_data(entry.value);
    return true;
  } catch (const vx::Failure&) {
    return false;
  }
}

}  // namespace assistant_store
