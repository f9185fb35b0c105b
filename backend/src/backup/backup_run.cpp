#include "backup/backup_run.hpp"

#include <chrono>

#include "backup/backup_run_job.hpp"
#include "backup/backup_secret.hpp"
#include "backup/backup_sets.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/files.hpp"
#include "dictation/dictation_services.hpp"
#include "platform/data_folder.hpp"
#include "platform/window_shell.hpp"
#include "protection/data_lock.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMinimumGap = 3600;  // seconds between automatic tries that get past the decision

std::int64_t system_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? seconds : 0;
}

void state_changed(window_shell::WindowShell& shell) { shell.emit("backup-state-changed", nullptr); }

}  // namespace

std::function<std::int64_t()> SCHEDULER_CLOCK = system_now;

void backup_scheduler_tick(window_shell::WindowShell& shell, const std::string& version) {
  fs::path data_dir;
  try {
    data_dir = data_folder::data_dir();
  } catch (const std::exception&) {
    return;
  }
  const Prefs prefs = read_prefs(data_dir);
  if (!prefs.configured || prefs.schedule == Schedule::Off) return;
  const backup_sets::State state = backup_sets::read_state(data_dir);
  const auto power = shell.power().read();
  backup_sets::ScheduleContext context;
  context.now = SCHEDULER_CLOCK();
  context.battery_known = power.known;
  context.battery_percent = power.percent;
  context.on_ac = power.on_ac;
  context.dictating = dictation_services::of(shell).state->busy();
  std::error_code error;
  context.folder_exists = prefs.folder && fs::is_directory(*prefs.folder, error);
  if (prefs.folder) context.not_a_folder = vx::not_a_folder(*prefs.folder);
  const auto decision = backup_sets::decide(prefs, state, context);
  using Kind = backup_sets::Decision::Kind;
  if (decision.kind == Kind::NotDue || decision.kind == Kind::Wait) return;
  if (decision.kind == Kind::Refuse) {
    backup_sets::record_failure(data_dir, decision.sentence, decision.needs_passphrase);
    return state_changed(shell);
  }
  if (context.now - backup_sets::LAST_SCHEDULED_ATTEMPT.load() < kMinimumGap) return;
  auto refuse = [&](const char* sentence, bool needs_passphrase) {
    backup_sets::LAST_SCHEDULED_ATTEMPT.exchange(context.now);
    backup_sets::record_failure(data_dir, sentence, needs_passphrase);
    state_changed(shell);
  };
  if (data_lock::encrypted_mode() && !prefs.is_protected)
    return refuse(
        "Your history is encrypted, so automatic backups must be locked with a passphrase. Choose one under Change "
        "settings.",
        false);
  std::optional<std::string> passphrase;
  if (prefs.is_protected) {
    auto kept = backup_secret::recall();
    if (kept.outcome != keychain_store::Probe::Outcome::Value) return refuse(backup_secret::missing_sentence(kept), true);
    passphrase = kept.value;
  }
  auto lock = JobLock::take(JobKind::Scheduled);
  if (!lock) return;  // another long job runs; the next tick tries again
  backup_sets::LAST_SCHEDULED_ATTEMPT.exchange(context.now);
  JobRequest request;
  request.folder = *prefs.folder;
  request.include_audio = prefs.include_audio;
  request.passphrase = passphrase;
  request.keep_sets = prefs.keep_sets;
  request.force_full = prefs.automatic_style == AutomaticStyle::Complete;
  request.scheduled = true;
  execute_backup(data_dir, version,
                 [&shell](const std::string& event, const vx::ordered_json& payload) {
                   shell.emit(event, payload);
                 },
                 request);
  lock->release();
  state_changed(shell);
}

}  // namespace backup_run
