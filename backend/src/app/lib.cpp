#include "app/lib.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "app/app_context.hpp"
#include "app/assets.hpp"
#include "app/command_bodies.hpp"
#include "app/command_dispatch.hpp"
#include "app/cpu_check.hpp"
#include "app/dictation_links.hpp"
#include "app/safety_links.hpp"
#include "app/history_links.hpp"
#include "app/main_window.hpp"
#include "app/setup.hpp"
#include "app/shell_plugins.hpp"
#include "app/updates.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "common/threads.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/machine_resources.hpp"
#include "library/prompts_pictures.hpp"
#include "platform/bridge_shell.hpp"
#include "platform/data_folder.hpp"
#include "platform/folder_notice.hpp"
#include "platform/dialogs.hpp"
#include "platform/gtk_shell.hpp"
#include "platform/one_copy.hpp"
#include "platform/open_files.hpp"

namespace lib {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
// How long the stop waits for the background threads and the running commands, together, to end.
constexpr auto kExitWait = std::chrono::milliseconds(3000);
// How long a stop signal waits for the orderly exit (which itself waits kExitWait for running commands) before
// the process ends anyway: a body stuck on the main thread would otherwise keep it alive until SIGKILL. The
// stores are transactional, so what was committed stays.
constexpr auto kForcedStopAfter = std::chrono::milliseconds(7000);
// A start on a data folder that another Voxmere is using, or whose lock cannot be taken.
constexpr int kFolderInUseStatus = 3;
// A start whose data folder cannot be the person's: a --data-dir value that names no usable folder, no home
// folder known, a folder another user can change. The same status as a command line that cannot be read.
constexpr int kUnusableFolderStatus = 2;

struct ContextBuild {
  std::optional<app_context::Context> context;
  std::string error;
};

void* build_context_thread(void* arg) {
  auto* build = static_cast<ContextBuild*>(arg);
  try {
    build->context = app_context::build();
  } catch (const std::exception& e) {
    build->error = e.what();
  }
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it. Exits on failure.
app_context::Context build_context_or_exit() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, build_context_thread, &build);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!build.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n", build.error.c_str());
    std::exit(101);
  }
  return std::move(*build.context);
}

// SIGINT and SIGTERM end the run through the ordinary exit path. The handler only writes the signal's number
// to a pipe (libraries may start threads of their own, so blocking the signals everywhere cannot be relied on);
// a watcher thread reads it and asks the shell to exit. Should the exit path not finish (the main thread held by
// a call that never returns), the watcher ends the process itself after kForcedStopAfter. A second signal while
// the stop runs is the same stop: it never cuts the work short that the stop is ending in order (a reply being
// written keeps its words); only the stop's own limit ends the process.
int stop_pipe[2] = {-1, -1};
// The shell the watcher asks to exit; cleared before the shell goes away.
std::atomic<window_shell::WindowShell*> watched_shell{nullptr};

// The thread that runs `run`: a stop signal is always taken there. Libraries may start threads of their own
// before the run begins, which do not hold the signals back; one that takes a signal hands it to this thread, where
// it waits while held (also through the start's execution of itself again) instead of being lost.
pthread_t run_thread;

void on_stop_signal(int signal) {
  if (!pthread_equal(pthread_self(), run_thread)) {
    pthread_kill(run_thread, signal);
    return;
  }
  unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(stop_pipe[1], &number, 1);
}

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// The first thing a run does: from here a stop signal is held for the handler instead of ending the process, also
// across the start's execution of itself again (a held signal stays held and pending through exec, where the
// handler is set again).
void hold_stop_signals() {
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  run_thread = pthread_self();
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Lets the signals in, before the start does anything else: a signal that came while they were held arrives now,
// and the watcher, once there is a shell, ends the run in order.
void catch_stop_signals() {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {  // no watcher can hear them: a stop signal ends the process as it would
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
  }
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// The watcher is the one thread that the background owner does not hold: it must outlive the orderly stop in
// order to end the process should that stop not finish.
void watch_stop_signals(window_shell::WindowShell& shell) {
  if (stop_pipe[0] < 0) return;
  watched_shell = &shell;
  std::thread([] {
    unsigned char number = 0;
    ssize_t got;
    do got = ::read(stop_pipe[0], &number, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1) return;
    vx::log("app", "stopping on signal {}", int(number));
    if (auto* shell = watched_shell.load()) shell->exit(0);
    const auto forced_at = std::chrono::steady_clock::now() + kForcedStopAfter;
    for (auto left = kForcedStopAfter; left.count() > 0;
         left = std::chrono::duration_cast<std::chrono::milliseconds>(forced_at - std::chrono::steady_clock::now())) {
      pollfd pipe_end{stop_pipe[0], POLLIN, 0};
      if (::poll(&pipe_end, 1, int(left.count())) == 1 && ::read(stop_pipe[0], &number, 1) == 1)
        vx::log("app", "signal {} during the stop: the stop goes on", int(number));
    }
    vx::log("app", "the orderly stop did not finish within {} seconds; exiting",
            std::chrono::duration_cast<std::chrono::seconds>(kForcedStopAfter).count());
    std::fflush(nullptr);
    std::_Exit(0);
  }).detach();
}

// The asset protocol of both shells: only a stored picture name, read from the picture folder.
std::optional<std::pair<vx::Bytes, std::string>> stored_prompt_image(std::string_view name) {
  auto bytes = prompts::stored_image(prompts::prompt_image_dir_path(), name);
  if (!bytes) return std::nullopt;
  return std::pair{std::move(*bytes), std::string(prompts::image_content_type(name))};
}

// The stop, in its one order: the calls still queued are told that the app is closing, every background thread
// is told to stop (loops wake, the running model request, tool turns, jobs and backups end as a stop does) and
// waited for, then the running commands; only then are the two local engines stopped, so that no reply reads as
// if its engine had failed; the stores, the encrypting layer and the shells go after that, when `run` returns. A
// thread or call stuck in the system (a file that never answers, a lost network) must not keep the process
// alive, nor see the stores go: the process then ends at once, with the run's code, and the stores'
// transactions keep what was committed.
void stop_everything(app_handle::AppHandle& app, int code) {
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  app.runtime().stop_taking();
  vx::background().begin_stop();
  assistant_lane::stop_for_exit(app.shell());
  backup_run::request_cancel();
  std::vector<std::string> unfinished = vx::wait_for_background(kExitWait);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  for (auto& task : app.runtime().shutdown_within(std::max(left, std::chrono::milliseconds(0))))
    unfinished.push_back(std::move(task));
  brain_server::stop_brain_server(app.data_dir());
  assistant_proc::stop(app.data_dir());
  if (unfinished.empty()) return;
  std::string names;
  for (const auto& name : unfinished) names += (names.empty() ? "" : ", ") + name;
  vx::log("app", "stopped waiting for {} after {} seconds; exiting", names,
          std::chrono::duration_cast<std::chrono::seconds>(kExitWait).count());
  std::fflush(nullptr);
  std::_Exit(code);
}

std::unique_ptr<bridge_shell::BridgeShell> make_bridge(const Options& options) {
  bridge_shell::Options bridge;
  bridge.port = options.port;
  bridge.asset = [](std::string_view path) { return assets::lookup(path); };
  bridge.mime_type = [](std::string_view path) { return assets::mime_type(path); };
  bridge.policy = [hashes = assets::script_hashes()](const std::string& origin) {
    return app_context::policy_header(hashes, origin);
  };
  bridge.prompt_image = stored_prompt_image;
  return std::make_unique<bridge_shell::BridgeShell>(std::move(bridge));
}

window_shell::WindowOptions main_window_options(const app_context::Context& context) {
  const auto& m = context.main_window;
  window_shell::WindowOptions o;
  o.label = m.label;
  o.page = m.page;
  o.title = m.title;
  o.size = {double(m.width), double(m.height)};
  o.min_size = window_shell::Size{double(m.min_width), double(m.min_height)};
  o.visible = m.visible;
  o.focused = m.focus;
  o.resizable = m.resizable;
  o.decorations = m.decorations;
  return o;
}

std::unique_ptr<gtk_shell::GtkShell> make_gtk(const app_context::Context& context) {
  gtk_shell::Options gtk;
  gtk.asset = [](std::string_view path) { return assets::lookup(path); };
  gtk.mime_type = [](std::string_view path) { return assets::mime_type(path); };
  gtk.policy = [hashes = assets::script_hashes()] { return app_context::policy_header(hashes); };
  gtk.prompt_image = stored_prompt_image;
  gtk.main_window = main_window_options(context);
  return std::make_unique<gtk_shell::GtkShell>(std::move(gtk));
}

// One Voxmere per data folder: nothing when this process now holds the folder, else the exit status of this
// start. A desktop start on a folder in use brings the running copy's window forward, as opening the application
// again does, or says that the running copy has none; a bridge start says why it ends. A start that cannot take
// the folder's lock ends too: running without it would let a second copy run beside this one.
std::optional<int> take_data_folder(const std::filesystem::path& folder, bool bridge,
                                    const std::function<void(const std::string&)>& stop_dialog) {
  const auto claimed = one_copy::claim(folder);
  if (claimed.claim == one_copy::Claim::Held) return std::nullopt;
  if (claimed.claim == one_copy::Claim::Unsafe) {
    std::fprintf(stderr, "voxmere: %s\n", claimed.refusal.c_str());
    if (!bridge) stop_dialog(claimed.refusal);
    return kUnusableFolderStatus;
  }
  if (claimed.claim == one_copy::Claim::Unavailable) {
    std::fprintf(stderr, "voxmere: %s\n", claimed.refusal.c_str());
    if (!bridge) stop_dialog(claimed.refusal);
    return kFolderInUseStatus;
  }
  if (bridge) {
    std::fprintf(stderr, "voxmere: %s\n", claimed.refusal.c_str());
    return kFolderInUseStatus;
  }
  switch (one_copy::knock(folder)) {
    case one_copy::Knock::Shown:
      std::fprintf(stderr, "[reopen] Voxmere is already running on this data folder: its window was brought forward\n");
      break;
    case one_copy::Knock::NoWindow:
      std::fprintf(stderr,
                   "[reopen] Voxmere is already running on this data folder without a window (as a bridge), so no "
                   "window was brought forward\n");
      break;
    case one_copy::Knock::Unanswered:
      std::fprintf(stderr, "[reopen] Voxmere is already running on this data folder, but it did not answer\n");
      break;
  }
  return 0;
}

// Once this process holds the folder and before anything can save: what a save of the folder's own files killed
// mid-write left is no live save's. A folder that can only be read is opened as it is, with nothing cleared.
void clear_unfinished_saves(const std::filesystem::path& folder) {
  if (data_folder::can_only_be_read_now(folder)) {
    std::fprintf(stderr, "voxmere: %s\n", data_folder::notice(folder).value_or("").c_str());
    vx::log("folder", "the data folder can only be read: it is opened read-only");
    return;
  }
  for (const auto& removed : vx::remove_stale_temporaries(data_folder::saved_files(folder),
                                                          data_folder::saved_folders(folder)))
    vx::log("files", "removed {}, left by a save that did not finish", removed.filename().string());
}

// The data folder of this start, named or the default one, set for the whole application: nothing when it may be
// used, else the exit status of this start, which has said why.
std::optional<int> choose_data_folder(const Options& options,
                                      const std::function<void(const std::string&)>& stop_dialog) {
  std::optional<std::string> refusal;
  std::filesystem::path folder;
  if (options.data_dir) {
    refusal = data_folder::named_folder_refusal(*options.data_dir);
    if (!refusal) folder = std::filesystem::absolute(*options.data_dir);
  } else if (auto found = data_folder::default_data_dir()) {
    folder = *found;
  } else {
    refusal = data_folder::kNoHomeSentence;
  }
  // A folder not made yet is looked at before it is made in a place another user can change; one that is there is
  // looked at once it is locked (a folder in use says so first).
  std::error_code ignored;
  if (!refusal && !std::filesystem::exists(folder, ignored)) refusal = data_folder::unsafe_folder_refusal(folder);
  if (!refusal) {
    data_folder::set_data_dir_override(folder);
    return std::nullopt;
  }
  std::fprintf(stderr, "voxmere: %s\n", refusal->c_str());
  if (!options.bridge) stop_dialog(*refusal);
  return kUnusableFolderStatus;
}

void answer_later_starts(app_handle::AppHandle& app, bool has_windows) {
  one_copy::answer_knocks(data_folder::data_dir(), [&app, has_windows] {
    if (!has_windows) {
      std::fprintf(stderr, "[reopen] started again while running: this copy has no window to show\n");
      return false;
    }
    std::fprintf(stderr, "[reopen] started again while running: showing the window\n");
    main_window::bring_app_to_front(app.shell());
    return true;
  });
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value.";
        return std::nullopt;
      }
      return args[++i];
    };
    if (arg == "--bridge") {
      options.bridge = true;
    } else if (arg == "--port") {
      auto v = value();
      if (!v) return std::nullopt;
      try {
        size_t used = 0;
        int port = std::stoi(*v, &used);
        if (used != v->size() || port < 0 || port > 65535) throw std::out_of_range("port");
        options.port = port;
      } catch (const std::exception&) {
        error = "The port must be a number from 0 to 65535.";
        return std::nullopt;
      }
    } else if (arg == "--data-dir") {
      auto v = value();
      if (!v) return std::nullopt;
      options.data_dir = *v;
    } else {
      error = "Unknown option " + arg + ". Use --bridge [--port N] [--data-dir DIR].";
      return std::nullopt;
    }
  }
  return options;
}

void on_run_event(app_handle::AppHandle& app, window_shell::RunEvent& event) {
  using Kind = window_shell::RunEvent::Kind;
  switch (event.kind) {
    case Kind::Exit:
      stop_everything(app, event.code.value_or(0));
      break;
    case Kind::ExitRequested:
      if (!event.code) event.prevented = true;
      break;
    case Kind::Reopen:
      std::fprintf(stderr, "[reopen] app icon clicked while running: showing the window\n");
      main_window::bring_app_to_front(app.shell());
      break;
  }
}

int run(int argc, char** argv, const std::function<void(command_table::CommandTable&)>& adjust) {
  hold_stop_signals();
  machine_resources::start_with_brief_barrier_spins(argv);
  catch_stop_signals();
  // Everything the application creates (databases and their journals, backups, recordings, folders) is its
  // owner's alone, as the data folder is, whatever umask the session started it with.
  umask(077);
  updates::remember_command_line(argc, argv);
  auto stop_dialog = [](const std::string& message) { dialogs::show_stop_dialog("Voxmere", message); };
  if (!cpu_check::passes(cpu_features::detect(), process_runner::system_runner(), stop_dialog)) return 1;
  open_files::raise_to_hard_limit();

  std::string error;
  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "voxmere: %s\n", error.c_str());
    return 2;
  }
  if (auto ended = choose_data_folder(*options, stop_dialog)) return *ended;
  if (auto ended = take_data_folder(data_folder::data_dir(), options->bridge, stop_dialog)) return *ended;
  clear_unfinished_saves(data_folder::data_dir());

  app_context::Context context = build_context_or_exit();

  std::unique_ptr<window_shell::WindowShell> shell;
  if (options->bridge) {
    auto bridge = make_bridge(*options);
    if (!bridge->listen(error)) {
      std::fprintf(stderr, "voxmere: %s\n", error.c_str());
      return 1;
    }
    // The page a browser opens plays the main window, which the GTK shell also makes before setup runs.
    if (auto refused = bridge->create_window(main_window_options(context)))
      vx::log("app", "the main window could not be registered: {}", *refused);
    // The first line is for programs that drive the bridge; the second tells a person which address to open.
    std::printf("VOXMERE_BRIDGE url=%s token=%s\n", bridge->url().c_str(), bridge->token().c_str());
    std::printf("Open %s/?token=%s in a browser to use Voxmere.\n", bridge->url().c_str(), bridge->token().c_str());
    std::fflush(stdout);
    shell = std::move(bridge);
  } else {
    if (!gtk_shell::display_available()) {
      std::fprintf(stderr,
                   "voxmere: no display was found, so the desktop windows cannot open (start it with --bridge to "
                   "use it from a browser).\n");
      return 1;
    }
    shell = make_gtk(context);
  }
  watch_stop_signals(*shell);
  dictation_links::install(*shell);
  safety_links::install(*shell);
  history_links::install(*shell);

  vx::Runtime runtime;
  app_handle::AppHandle app(*shell, runtime);
  command_table::CommandTable table;
  command_bodies::install_all(table);
  if (adjust) adjust(table);
  command_dispatch::Dispatcher dispatcher(table, app);
  answer_later_starts(app, !options->bridge);
  shell->set_command_handler([&dispatcher, &app](window_shell::Call& call) {
    return shell_plugins::handle(app, call) || dispatcher.handle(call);
  });

  int code = shell->run(
      [&app] {
        if (auto error = setup::run(app)) {
          vx::log("setup", "start-up stopped: {}", *error);
          app.shell().exit(1);
        }
      },
      [&app](window_shell::RunEvent& event) { on_run_event(app, event); });
  watched_shell = nullptr;
  shell.reset();  // every thread that could reach it has ended
  return code;
}

}  // namespace lib
