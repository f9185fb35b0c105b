/*
 * Runs the application's windows on GTK and X11, each holding a web view whose pages come from a
 * private address scheme. A script put into each page turns calls into JSON messages; these are
 * checked against this run's key, handed to the command handler and answered by evaluating a
 * script in the page. The shell also carries the tray menu, global shortcuts, drops, dialogs and
 * focus. Widgets belong to the main loop, so answers and events pass through post_main, and signal
 * handlers find their window by label, because it may have closed meanwhile.
 */
#include "platform/gtk_shell.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/json_read.hpp"
#include "common/log.hpp"
#include "platform/bridge_shell.hpp"
#include "platform/input_state.hpp"
#include "platform/lone_keys.hpp"

// The toolkit's C headers last: X11 defines macros (None, Bool, True …) that C++ headers must not see.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <openssl/crypto.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace gtk_shell {
namespace {

using window_shell::MenuItem;

constexpr const char* kScheme = "voxmere";
constexpr const char* kPictureScheme = "asset";
// Page addresses are made by appending to this, and a call counts as coming from a local page only
// when the view's address starts with it. The closing slash matters: without it, a host that
// merely begins with localhost would match too.
constexpr const char* kOrigin = "voxmere://localhost/";
// The injected script posts to this name and create_window listens for it in the signal's detail,
// so both take it from here; a mismatch would leave the page's calls unheard.
constexpr const char* kHandlerName = "voxmere";

// ---- Small helpers ----

bool has_gpu_render_node() {
  // With the error code given, a missing /dev/dri yields an empty walk instead of an exception,
  // and the answer is then no GPU. Entries such as card0 do not count; renderD128 does.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

// Without a GPU, GL is Mesa's software rasteriser: painting the pages with it holds about 80 MB more in the web
// process at rest than painting on the CPU and costs more processor time, for nothing. So the web process paints
// on the CPU, and the toolkit here, which draws nothing with GL itself, does not offer GL either: with GL on
// offer the web process still composites its layers through it (another 90 MB). Both read the choice from the
// environment (the toolkit when it starts, the web process when it is started); a value already set is kept.
void paint_on_the_cpu_without_a_gpu() {
  if (has_gpu_render_node()) return;
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  setenv("GDK_GL", "disable", 0);
}

std::string base64(const vx::Bytes& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

// The decoded length comes back apart from the buffer because the bytes may hold zeros, so the
// copy must go by size and not by a terminator.
vx::Bytes unbase64(const std::string& text) {
  gsize size = 0;
  guchar* raw = g_base64_decode(text.c_str(), &size);
  vx::Bytes out(raw, raw + size);
  g_free(raw);
  return out;
}

// JSON as script text: ASCII only, so that no line separator can end a string early. Bytes that are not UTF-8 (a
// file name from the disk can be any bytes) are replaced rather than throwing out of the main loop.
std::string script_json(const vx::json& value) {
  return value.dump(-1, ' ', true, vx::json::error_handler_t::replace);
}

// The topic alone decides whether a line was said: a second call with the same topic is dropped
// even when its text differs. The set lasts for the whole process and has its own lock, so the
// function does not depend on the main thread.
void log_once(const char* topic, const std::string& line) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  if (said.insert(topic).second) vx::log("shell", "{}", line);
}

struct Task {
  std::function<void()> run;
};

// Returning G_SOURCE_REMOVE makes the source run once. GLib then calls drop_task, so the task must
// not be deleted here as well.
gboolean run_task(gpointer data) {
  static_cast<Task*>(data)->run();
  return G_SOURCE_REMOVE;
}

// This is the one place a posted task is freed. GLib calls it when the source goes, also when the
// source is removed before it ever ran.
void drop_task(gpointer data) { delete static_cast<Task*>(data); }

// X11 has no masks called Alt or Super: on the usual keyboard map Alt is Mod1 and Super is Mod4.
// Registration, release and the key filter must all translate through here, or a grabbed
// combination would not be recognised when it arrives.
unsigned x11_modifiers(std::uint32_t mods) {
  using namespace window_shell::modifiers;
  unsigned out = 0;
  if (mods & kShift) out |= ShiftMask;
  if (mods & kControl) out |= ControlMask;
  if (mods & kAlt) out |= Mod1Mask;
  if (mods & kSuper) out |= Mod4Mask;
  return out;
}

// Letters must be lower case: 'c' becomes XK_a + 2, which is XK_c, while 'C' falls through to
// NoSymbol. Callers take NoSymbol to mean that the shortcut cannot be bound to a key.
KeySym keysym_of(std::uint8_t key) {
  if (key >= 'a' && key <= 'z') return XK_a + (key - 'a');
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key == ' ') return XK_space;
  if (key == '`') return XK_grave;
  return NoSymbol;
}

// The order of the modifiers is fixed whatever the order of the bits, so Control and Shift with
// 'p' read as "Ctrl+Shift+P". The space bar needs its own word because the character itself would
// be invisible.
std::string shortcut_text(const window_shell::Shortcut& s) {
  using namespace window_shell::modifiers;
  std::string out;
  if (s.modifiers & kSuper) out += "Super+";
  if (s.modifiers & kControl) out += "Ctrl+";
  if (s.modifiers & kAlt) out += "Alt+";
  if (s.modifiers & kShift) out += "Shift+";
  if (s.key == ' ') return out + "Space";
  if (s.key == '`') return out + "`";
  return out + char(std::toupper(s.key));
}

}  // namespace

// Builds the page's side of the command channel. Each invoke takes the next number as its id and
// parks its promise in pending; __reply settles that promise and removes it, so a second reply to
// the same id does nothing. Bytes travel as base64, encoded in pieces of 0x8000 because one call
// with a large picture's worth of arguments could overflow the script engine's limit. A callback
// that throws is logged, so the listeners after it still run.
std::string shell_script(const std::string& invoke_key, const std::string& label) {
  std::string script = R"JS((function () {
  const key = %KEY%;
  const label = %LABEL%;
  const handler = window.webkit.messageHandlers.%HANDLER%;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  function toBase64(buffer) {
    const bytes = new Uint8Array(buffer);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  }
  function invoke(name, args, body) {
    return new Promise(function (resolve, reject) {
      const id = next++;
      pending.set(id, { resolve: resolve, reject: reject });
      const message = { key: key, id: id, name: String(name), args: args === undefined ? null : args };
      if (body !== undefined && body !== null) {
        message.body = toBase64(ArrayBuffer.isView(body) ? body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength) : body);
      }
      handler.postMessage(JSON.stringify(message));
    });
  }
  function listen(event, callback) {
    return invoke("plugin:event|listen", { event: event }).then(function (id) {
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return function () {
        const forEvent = listeners.get(event);
        if (forEvent) forEvent.delete(id);
        invoke("plugin:event|unlisten", { event: event, id: id }).catch(function () {});
      };
    });
  }
  const shell = {
    invoke: invoke,
    listen: listen,
    label: label,
    setTheme: function (theme) { return invoke("plugin:window|set_theme", { theme: theme }); },
    openUrl: function (url) { return invoke("plugin:opener|open_url", { url: url }); },
  };
  Object.defineProperty(shell, "__reply", { value: function (id, ok, kind, data) {
    const waiting = pending.get(id);
    if (!waiting) return;
    pending.delete(id);
    if (!ok) waiting.reject(data);
    else waiting.resolve(kind === "bytes" ? fromBase64(data) : data);
  } });
  Object.defineProperty(shell, "__event", { value: function (event, payload) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    Array.from(forEvent.values()).forEach(function (callback) {
      try { callback({ event: event, payload: payload }); } catch (error) { console.error(error); }
    });
  } });
  Object.freeze(shell);
  Object.defineProperty(window, "__voxmereShell", { value: shell, writable: false, configurable: false });
})();)JS";
  // Replaces the first place the mark occurs, so a mark must be in the script: a missing one makes
  // find return npos and replace throw.
  auto put = [&](const std::string& mark, const std::string& value) {
    script.replace(script.find(mark), mark.size(), value);
  };
  // The key and the label go in as JSON, which supplies the quotes and escapes that make them
  // script strings. The handler's name below goes in bare, since it stands as a property name.
  put("%KEY%", vx::json(invoke_key).dump());
  put("%LABEL%", vx::json(label).dump());
  put("%HANDLER%", kHandlerName);
  return script;
}

// Must run before any other toolkit call: the environment and the allowed backends are read while
// GTK starts. X11 is demanded because the shortcuts, the pointer state and the focus code talk to
// the X server directly. False means that no display could be opened.
bool display_available() {
  paint_on_the_cpu_without_a_gpu();
  gdk_set_allowed_backends("x11");
  return gtk_init_check(nullptr, nullptr);
}

// What the shell remembers of one open window. The widget and view pointers are borrowed: GTK owns
// the toplevel and the toplevel owns the view, so removing this record does not destroy them. The
// record has to go when the widget does, or its pointers would dangle.
struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  window_shell::WindowEventHandler handler;
  int level = 0;
  std::optional<std::string> theme;
  window_shell::Point last_position{-1, -1};
  // Follows the window manager's state events, not the requests made to it, so a request that is
  // refused or still under way does not show here.
  bool fullscreen = false;
};

// Holds the state behind the shell and the C callbacks that GTK and WebKit call with plain
// pointers. Those callbacks get this object's address, so it must stay in one place while the main
// loop can still call them.
struct GtkShell::Impl {
  Options options;
  GtkShell* shell = nullptr;
  // Made anew for each shell and written into the pages' script. A message that does not bring it
  // back is dropped before any command is looked at.
  std::string invoke_key = bridge_shell::new_token();
  // Set at the start of run. Before that it equals no running thread, so on_main_thread answers
  // false.
  std::thread::id main_thread;
  window_shell::CommandHandler handler;
  window_shell::RunEventHandler on_run_event;
  int exit_code = 0;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows;
  GtkAccelGroup* accelerators = nullptr;

  // Menus: every live entry with an identifier, for later changes; the handlers by menu. An entry leaves the map
  // when its widget is destroyed (its submenu replaced), so a change to a gone id finds nothing. The widgets'
  // hooks hold the map weakly: the indicator may keep a menu alive after the shell.
  using EntryMap = std::map<std::string, GtkWidget*>;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  // Menu widgets keep the address of tray_handler instead of a copy, so assigning a new handler
  // reaches the entries already built. The member itself must outlive those widgets' signals.
  window_shell::MenuHandler tray_handler, app_handler;
  std::shared_ptr<EntryMap> entries = std::make_shared<EntryMap>();
  std::vector<MenuItem> app_menu;
  // True only while change_menu_item sets a tick. GTK emits "activate" for that just as for a
  // click, and on_activate uses this flag to tell them apart.
  bool updating_checks = false;

  // Shortcuts.
  window_shell::ShortcutHandler shortcut_handler;
  std::vector<window_shell::Shortcut> shortcuts;
  bool filter_installed = false;

  window_shell::ActivationPolicy policy = window_shell::ActivationPolicy::Regular;
  bool notify_ready = false;

  lone_keys::X11Watch lone_keys;
  std::unique_ptr<audio_capture::Host> capture = audio_capture::portaudio_host();

  // The pointer holds only until the window closes. Code that runs later must keep the label and
  // look it up again, as reply and deliver do.
  ShellWindow* find(const std::string& label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // The view new views are related to: the main window's while it is open, else any open window's.
  WebKitWebView* open_view() const {
    if (ShellWindow* main = find("main"); main && main->view) return main->view;
    for (const auto& [label, window] : windows)
      if (window->view) return window->view;
    return nullptr;
  }

  // Null when the main window is gone; the dialogs then open without a parent.
  GtkWindow* main_gtk_window() const {
    ShellWindow* w = find("main");
    return w ? GTK_WINDOW(w->window) : nullptr;
  }

  // Nothing waits for the script: no callback is given, so neither its result nor an error in it
  // comes back here.
  void evaluate(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // ---- The asset scheme ----

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    // The page's own routes have no file behind them. If /settings is not an asset and its last
    // part has no dot, index.html is served and the page picks the route; a missing /app.js has a
    // dot and gets the 404, so a script is never answered with HTML.
    auto* impl = static_cast<Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto bytes = impl->options.asset(path);
    if (!bytes && path.find('.', path.rfind('/')) == std::string::npos) {
      path = "/index.html";
      bytes = impl->options.asset(path);
    }
    if (!bytes) return not_found(request);
    finish_with_bytes(request, std::move(*bytes), impl->options.mime_type(path), impl->options.policy());
  }

  // Hands a finished body to WebKit, which frees the bytes with the stream.
  static void finish_with_bytes(WebKitURISchemeRequest* request, vx::Bytes bytes, const std::string& content_type,
                                const std::string& policy) {
    // The bytes move to the heap because WebKit reads the stream after this function has returned.
    // The stream gets an empty release function; what frees the bytes is the "bytes" entry
    // attached to it, which goes with the stream's last reference.
    auto* copy = new vx::Bytes(std::move(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_data(copy->data(), gssize(copy->size()), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(stream), "bytes", copy, [](gpointer p) { delete static_cast<vx::Bytes*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(copy->size()));
    // The response wants the bare type, while the header below keeps the whole: "text/html;
    // charset=utf-8" gives "text/html" here. Without a semicolon, find returns npos and the text
    // is used whole.
    webkit_uri_scheme_response_set_content_type(response, content_type.substr(0, content_type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // WebKit holds its own references by now, so these two drop only the ones made here. The
    // headers are not released, since the response took them over.
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(g_quark_from_static_string("voxmere"), 404, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  // ---- The picture scheme: stored prompt pictures only ----

  static void serve_picture(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    const std::string prefix = "/prompt-images/";
    std::optional<std::pair<vx::Bytes, std::string>> picture;
    // The prefix is cut off before the lookup: /prompt-images/a.png asks for "a.png". Another
    // path, or a shell given no picture source, ends in the same 404 as an unknown picture.
    if (path.rfind(prefix, 0) == 0 && impl->options.prompt_image)
      picture = impl->options.prompt_image(std::string_view(path).substr(prefix.size()));
    if (!picture) return not_found(request);
    finish_with_bytes(request, std::move(picture->first), picture->second, "");
  }

  // ---- The command channel ----

  struct Channel {
    // Signal data names its window by label and not by pointer, so a signal that comes after the
    // window was removed finds nothing instead of a freed record. Each Channel is freed by the
    // closure it was connected with.
    Impl* impl;
    std::string label;
  };

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    gchar* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    channel->impl->receive(channel->label, message);
  }

  // Takes one message from a page through to the command handler. The order matters: the message
  // is parsed first, but nothing is answered until the key has matched and an id is known, because
  // an answer needs an id to reach its promise. A refusal found while parsing is therefore held
  // back and sent at the end.
  void receive(const std::string& label, const std::string& message) {
    // A key given twice anywhere in the message refuses the call (once the sender is known to be this run's page).
    std::optional<std::string> refused;
    std::optional<window_shell::Call::Refusal> refused_argument;
    json_read::Message read = json_read::read_message(message);
    vx::json m = std::move(read.value);
    // A key given twice inside the arguments is answered by the handler in its form; anywhere else in the
    // message the call is refused here.
    const auto& path = read.duplicate_path;
    // A path of "args" and then a name marks a repeat within the arguments, and that name goes to
    // the handler. A repeat of "args" itself, or of "id", has no such second part and refuses the
    // whole call.
    if (path.size() >= 2 && path.front() == "args")
      refused_argument = window_shell::Call::Refusal{path[1], read.duplicate_text};
    else if (!path.empty())
      refused = read.duplicate_text;
    std::string key = m.is_object() && m.contains("key") && m["key"].is_string() ? m["key"].get<std::string>() : "";
    // The lengths are compared first because CRYPTO_memcmp reads the same count from both sides.
    // Its time does not depend on where the bytes differ, so the time taken tells nothing about
    // how much of a guess was right.
    if (key.size() != invoke_key.size() || CRYPTO_memcmp(key.data(), invoke_key.data(), key.size()) != 0) {
      std::fprintf(stderr, "[shell] dropped a call from the window %s that did not carry this run's key\n",
                   label.c_str());
      return;
    }
    ShellWindow* window = find(label);
    // Without a window, an integer id and a name there is no promise to settle, so the message is
    // dropped in silence.
    if (!window || !m.contains("id") || !m["id"].is_number_integer() || !m.contains("name") ||
        !m["name"].is_string())
      return;
    long long id = m["id"].get<long long>();
    window_shell::Call call;
    call.name = m["name"].get<std::string>();
    // Replaces a refusal for a repeated key, if there was one: nesting that went too deep is what
    // the caller hears of.
    if (read.too_deep) refused = window_shell::not_json_sentence(call.name);
    call.payload = m.contains("args") ? m["args"] : vx::json(nullptr);
    if (m.contains("body") && m["body"].is_string()) call.bytes = unbase64(m["body"].get<std::string>());
    call.window = label;
    call.refused = std::move(refused_argument);
    const char* uri = webkit_web_view_get_uri(window->view);
    // The address is read at the moment of the call, not when the window was made, so it describes
    // the page that is loaded now. A view with no address counts as not local.
    call.local_page = uri && std::string(uri).rfind(kOrigin, 0) == 0;
    // Shared by all copies of the responder. The exchange lets the first answer through and drops
    // later ones, even when two threads answer at once.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    call.respond = [this, label, id, settled](window_shell::Answer answer) {
      if (settled->exchange(true)) return;
      // An answer may come from a worker thread, while the view may be touched on the main loop
      // only. Posting also means that reply looks the window up when it runs, so an answer to a
      // window closed meanwhile is dropped.
      shell->post_main([this, label, id, answer = std::move(answer)] { reply(label, id, answer); });
    };
    // The name and the responder are kept apart from the call, so that they are still at hand
    // after the handler has had it.
    std::string name = call.name;
    auto respond = call.respond;
    if (refused) {
      respond(window_shell::Answer::of_failure(*refused));
      return;
    }
    // False from the handler means that it does not know the command. A handler that returns true
    // has taken over the duty to answer, at once or later; until it does, the page's promise stays
    // open.
    if (!handler || !handler(call)) respond(window_shell::Answer::of_failure(window_shell::not_found_sentence(name)));
  }

  // Turns an answer into one script call. Answer 7 with the value true becomes
  // __reply(7,true,"json",true), and a failure passes false first, so the page rejects. The test
  // before the call lets a page without the shell object ignore it without a script error.
  void reply(const std::string& label, long long id, const window_shell::Answer& answer) {
    ShellWindow* window = find(label);
    if (!window) return;
    std::string script = "window.__voxmereShell&&window.__voxmereShell.__reply(" + std::to_string(id) + ",";
    switch (answer.kind) {
      case window_shell::Answer::Kind::Json:
        script += "true,\"json\"," + answer.json_text(true);
        break;
      case window_shell::Answer::Kind::Bytes:
        script += "true,\"bytes\"," + script_json(base64(answer.bytes));
        break;
      case window_shell::Answer::Kind::Failure:
        script += "false,\"failure\"," + script_json(answer.failure);
        break;
    }
    evaluate(window->view, script + ");");
  }

  // Sends an event to one window, and must run on the main loop. A label with no window is passed
  // over, and in the page an event without listeners ends in __event, so nothing is queued for
  // later.
  void deliver(const std::string& label, const std::string& event, const vx::ordered_json& payload) {
    ShellWindow* window = find(label);
    if (!window) return;
    evaluate(window->view, "window.__voxmereShell&&window.__voxmereShell.__event(" + script_json(event) + "," +
                               window_shell::payload_text(payload, true) + ");");
  }

  // ---- Window signals ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    Impl* impl = channel->impl;
    ShellWindow* window = impl->find(channel->label);
    if (!window) return FALSE;
    window_shell::WindowEvent event{window_shell::WindowEvent::Kind::CloseRequested};
    if (window->handler) window->handler(event);
    // TRUE keeps the window open by stopping GTK's default, which would destroy the widget. That
    // is how a handler can hide a window instead of closing it.
    if (event.prevent_close) return TRUE;
    std::string label = channel->label;
    impl->windows.erase(label);  // the widget is destroyed by GTK after this returns
    return FALSE;
  }

  // GTK reports sizes and stacking through this signal as well as moves, so the position is
  // compared with the last one and an unchanged one ends here. Positions are turned into physical
  // pixels: 100,50 at scale 2 is passed on as 200,100. The window's own handler hears of a move
  // before the page does.
  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    Impl* impl = channel->impl;
    ShellWindow* window = impl->find(channel->label);
    if (!window) return FALSE;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    int scale = gtk_widget_get_scale_factor(widget);
    window_shell::Point at{x * scale, y * scale};
    if (at == window->last_position) return FALSE;
    // Stored before the handler runs, so a configure event caused by the handler is compared with
    // the new position.
    window->last_position = at;
    window_shell::WindowEvent event{window_shell::WindowEvent::Kind::Moved};
    if (window->handler) window->handler(event);
    impl->deliver(channel->label, "window-moved", {{"x", at.x}, {"y", at.y}});
    return FALSE;
  }

  // Serves both the focus-in and the focus-out signal, and tells them apart by the event's own
  // field. FALSE lets GTK carry on with its own focus handling.
  static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    ShellWindow* window = channel->impl->find(channel->label);
    if (window && window->handler) {
      window_shell::WindowEvent event{focus->in ? window_shell::WindowEvent::Kind::Focused
                                                : window_shell::WindowEvent::Kind::Blurred};
      window->handler(event);
    }
    return FALSE;
  }

  // Files dragged onto a window are the shell's: their local paths go to the page as "window-drop" {paths}.
  // Other drags (text, links inside the page) are left to the web view.
  static bool carries_files(GdkDragContext* context) {
    // Atoms are interned, so equal names have equal pointers and comparing the pointers is enough.
    const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
    return false;
  }
  // TRUE claims the drag for this handler. The status has to be sent with it, because without one
  // the source would not see the drop as accepted.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }
  // The dropped data is not here yet: this asks the source for it, and on_drag_data_received goes
  // on when it arrives.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_files(context)) return FALSE;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer user) {
    if (!carries_files(context)) return;
    // This handler runs ahead of the web view's own. Stopping the signal keeps the view from
    // handling the same files, which could load one of them in place of the page.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    if (gchar** list = gtk_selection_data_get_uris(data)) {
      for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
      g_strfreev(list);
    }
    std::vector<std::string> paths = gtk_shell::dropped_paths(uris);
    // The drag is finished on both outcomes, since the source waits for it. Success is reported
    // only when a local path was found, and the FALSE after it says that the source must not
    // delete its files.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    auto* channel = static_cast<Channel*>(user);
    channel->impl->deliver(channel->label, "window-drop", {{"paths", paths}});
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    if (ShellWindow* window = channel->impl->find(channel->label))
      window->fullscreen = (state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }

  // Links to other places never navigate a window: addresses the opener accepts go to the person's browser.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // A response decision keeps WebKit's default. It must leave before the cast below, which holds
    // only for navigation and new-window decisions.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* impl = static_cast<Channel*>(data)->impl;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only a navigation within the window may go on. A request for a new window is never let
    // through, even for an own page: it falls to the ignore at the end.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.rfind(std::string(kScheme) + ":", 0) == 0)
      return FALSE;
    bool openable = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0 || uri.rfind("mailto:", 0) == 0 ||
                    uri.rfind("tel:", 0) == 0;
    // The person's own click or key press is required, so a script cannot open the browser by
    // itself. The decision is ignored whether or not the address was opened.
    if (openable && webkit_navigation_action_is_user_gesture(action)) impl->shell->open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // ---- Menus ----

  struct Activation {
    Impl* impl;
    std::string id;
    // Points at the handler member and not at a copy, so an entry built earlier calls whichever
    // handler is set at the time of the click.
    const window_shell::MenuHandler* handler;
  };

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* a = static_cast<Activation*>(data);
    // A tick set by the program must not look like a choice made by the person, or the handler
    // would be called for its own change.
    if (a->impl->updating_checks) return;
    if (*a->handler) (*a->handler)(a->id);
  }

  struct AccelTarget {
    Impl* impl;
    std::string id;
  };

  // TRUE reports the key as used, so the page in the main window does not get it as well. That
  // holds even when no handler is set.
  static gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* target = static_cast<AccelTarget*>(data);
    if (target->impl->app_handler) target->impl->app_handler(target->id);
    return TRUE;
  }

  struct EntryWatch {
    std::weak_ptr<EntryMap> entries;
    std::string id;
  };

  static void on_entry_destroyed(GtkWidget* widget, gpointer data) {
    auto* watch = static_cast<EntryWatch*>(data);
    auto map = watch->entries.lock();
    if (!map) return;
    // A replacement may already hold the id: only this widget's own row goes.
    auto it = map->find(watch->id);
    if (it != map->end() && it->second == widget) map->erase(it);
  }

  // Records the entry under its id, where a later entry with the same id takes the place of the
  // earlier one. The watch is freed with its closure, after the destroy signal has used it.
  void remember_entry(const std::string& id, GtkWidget* widget) {
    (*entries)[id] = widget;
    g_signal_connect_data(widget, "destroy", G_CALLBACK(on_entry_destroyed), new EntryWatch{entries, id},
                          [](gpointer data, GClosure*) { delete static_cast<EntryWatch*>(data); }, GConnectFlags(0));
  }

  // Builds one entry and, through itself, the whole submenu below it. The widget comes back
  // without a parent, and the caller must append it to a menu. The handler is passed down by
  // address, so it has to outlive the entries.
  GtkWidget* build_entry(const MenuItem& item, const window_shell::MenuHandler* handler) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        // Set while nothing is connected to the entry yet, so a tick that is on from the start
        // does not call the handler.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case MenuItem::Kind::Submenu: {
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        for (const auto& child : item.items) gtk_menu_shell_append(GTK_MENU_SHELL(sub), build_entry(child, handler));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        break;
      }
      case MenuItem::Kind::Predefined:
      case MenuItem::Kind::Item:
        widget = gtk_menu_item_new_with_label(item.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    gtk_widget_set_visible(widget, item.visible);
    // Visibility is decided per entry. Without this, a show-all on the menu, here or inside a
    // library, would bring hidden entries back.
    gtk_widget_set_no_show_all(widget, TRUE);
    if (!item.id.empty()) {
      remember_entry(item.id, widget);
      // A submenu is remembered by its id so that replace_submenu can find it, but opening it is
      // no choice, so only plain and check entries get the handler.
      if (item.kind == MenuItem::Kind::Item || item.kind == MenuItem::Kind::Check) {
        auto* activation = new Activation{this, item.id, handler};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), activation,
                              [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                              GConnectFlags(0));
      }
    }
    return widget;
  }

  // ---- Shortcuts ----

  static GdkFilterReturn filter_keys(GdkXEvent* raw, GdkEvent*, gpointer data) {
    // Sees raw X events before GTK does. Only a press or release matching a registered shortcut is
    // taken out of the stream; everything else goes on to the windows.
    auto* impl = static_cast<Impl*>(data);
    XEvent* event = static_cast<XEvent*>(raw);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    Display* display = event->xkey.display;
    // Caps Lock and Num Lock are masked out, because grab takes each combination with and without
    // them. Ctrl+Space with Num Lock on arrives as Control plus Mod2 and still compares equal to
    // Control.
    unsigned mods = event->xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (const auto& shortcut : impl->shortcuts) {
      // The key code is worked out for each event and not stored, so the comparison follows the
      // keyboard map in use.
      KeyCode code = XKeysymToKeycode(display, keysym_of(shortcut.key));
      if (event->xkey.keycode != code || mods != x11_modifiers(shortcut.modifiers)) continue;
      if (impl->shortcut_handler) {
        auto state = event->type == KeyPress ? window_shell::ShortcutState::Pressed
                                             : window_shell::ShortcutState::Released;
        // The handler gets a copy because it may unregister the shortcut, which would erase the
        // element the loop refers to. The loop is left right after the call for the same reason.
        window_shell::Shortcut copy = shortcut;
        impl->shortcut_handler(copy, state);
      }
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  // The grab of one combination, with and without Caps Lock and Num Lock; true when every grab held.
  static bool grab(Display* display, KeyCode code, unsigned mods, bool on) {
    // X reports a failed grab later and asynchronously, and an unhandled error would end the
    // program. The trap collects the errors, so they can be turned into the result.
    GdkDisplay* gdk = gdk_display_get_default();
    Window root = DefaultRootWindow(display);
    gdk_x11_display_error_trap_push(gdk);
    // An X grab matches the modifier state exactly, lock keys included. One combination therefore
    // needs four grabs, and with Num Lock left out a shortcut would stop working as soon as it is
    // on.
    for (unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
      if (on) {
        XGrabKey(display, code, mods | locks, root, False, GrabModeAsync, GrabModeAsync);
      } else {
        XUngrabKey(display, code, mods | locks, root);
      }
    }
    // Waits until the server has answered all four requests; without it the trap could be closed
    // before a refusal arrives, and the grab would seem to have held.
    XSync(display, False);
    return gdk_x11_display_error_trap_pop(gdk) == 0;
  }
};

// Sets up what the windows share: one web context with the two schemes, and the main window's
// shortcut group. The schemes must be registered before a view loads a page from them. They are
// marked as secure because WebKit keeps some page features for secure origins and counts other
// content as mixed.
GtkShell::GtkShell(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->shell = this;
  impl_->context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(impl_->context, kScheme, Impl::serve, impl_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(impl_->context, kPictureScheme, Impl::serve_picture, impl_.get(), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPictureScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPictureScheme);
  impl_->accelerators = gtk_accel_group_new();
}

GtkShell::~GtkShell() = default;

void GtkShell::set_command_handler(window_shell::CommandHandler handler) { impl_->handler = std::move(handler); }

// The windows are listed when the posted task runs, not when emit is called, so a window opened in
// between gets the event too. The event and payload are copied for the same reason: the caller's
// may be gone by then.
void GtkShell::emit(const std::string& event, const vx::ordered_json& payload) {
  post_main([this, event, payload] {
    for (const auto& [label, window] : impl_->windows) impl_->deliver(label, event, payload);
  });
}

// Can be called from any thread, since GLib lets sources be added from any of them; the task runs
// later on the main loop, even when the caller is already there. The default priority puts tasks
// level with ordinary events instead of behind them as idle work, and tasks posted one after
// another run in that order.
void GtkShell::post_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task{std::move(task)}, drop_task);
}

bool GtkShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

// Blocks until exit stops the loop, and returns the code given there. The setup is posted and not
// called, so it runs inside the loop, after the main window was made, and may itself post tasks or
// ask to exit. A main window that fails is logged and the loop still starts, so the setup runs
// without it.
int GtkShell::run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  impl_->main_thread = std::this_thread::get_id();
  impl_->on_run_event = std::move(on_run_event);
  if (auto error = create_window(impl_->options.main_window)) vx::log("shell", "no main window: {}", *error);
  post_main([setup = std::move(setup)] {
    if (setup) setup();
  });
  gtk_main();
  window_shell::RunEvent exit_event{window_shell::RunEvent::Kind::Exit, impl_->exit_code};
  if (impl_->on_run_event) impl_->on_run_event(exit_event);
  return impl_->exit_code;
}

// Asks first and quits second: the handler may set prevented, and then the loop goes on and the
// earlier exit code stays. It is posted, so it can be called from any thread and the caller
// returns before the decision is made.
void GtkShell::exit(int code) {
  post_main([this, code] {
    window_shell::RunEvent requested{window_shell::RunEvent::Kind::ExitRequested, code};
    if (impl_->on_run_event) impl_->on_run_event(requested);
    if (requested.prevented) return;
    impl_->exit_code = code;
    gtk_main_quit();
  });
}

// Makes the toplevel, its message channel and its web view, connects the signals and only then
// loads the page. The result is an error text, or nothing on success. Labels are unique: a second
// window with the same label is refused, as it would take the first one's place in the map.
std::optional<std::string> GtkShell::create_window(const window_shell::WindowOptions& o) {
  if (impl_->find(o.label)) return "A window labelled " + o.label + " already exists.";
  auto window = std::make_unique<ShellWindow>();
  window->label = o.label;
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window->window) return "The window " + o.label + " could not be created.";
  GtkWindow* gtk = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk, o.title.c_str());
  gtk_window_set_default_size(gtk, int(o.size.width), int(o.size.height));
  if (o.min_size) gtk_widget_set_size_request(window->window, int(o.min_size->width), int(o.min_size->height));
  if (!o.resizable) {
    // A window that cannot be resized takes its size from its content's request and not from the
    // default size, so the wanted size has to be requested. This replaces a minimum size set
    // above.
    gtk_widget_set_size_request(window->window, int(o.size.width), int(o.size.height));
    gtk_window_set_resizable(gtk, FALSE);
  }
  gtk_window_set_decorated(gtk, o.decorations);
  gtk_window_set_keep_above(gtk, o.always_on_top);
  gtk_window_set_focus_on_map(gtk, o.focused);
  gtk_window_set_accept_focus(gtk, o.focusable);
  if (o.all_workspaces) gtk_window_stick(gtk);
  gtk_window_set_skip_taskbar_hint(gtk, !o.taskbar);
  gtk_window_set_skip_pager_hint(gtk, !o.taskbar);
  if (o.x && o.y) gtk_window_move(gtk, int(*o.x), int(*o.y));
  // Keeps the remembered level in step with the keep-above flag: set_window_level treats any value
  // over 0 as above the others.
  if (o.always_on_top) window->level = 3;

  // Each window has its own manager, so the channel connected here tells which window a message
  // came from, although the pages may share one web process. The signal is connected before the
  // name is registered and the page loaded, so no early message is missed.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* channel = new Impl::Channel{impl_.get(), o.label};
  g_signal_connect_data(content, (std::string("script-message-received::") + kHandlerName).c_str(),
                        G_CALLBACK(Impl::on_message), channel,
                        [](gpointer data, GClosure*) { delete static_cast<Impl::Channel*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(content, kHandlerName);
  // The script goes in at the start of the document, so the page's own scripts already find the
  // shell object, and into the top frame only, so an embedded frame gets neither that object nor
  // the key.
  WebKitUserScript* script = webkit_user_script_new(
      shell_script(impl_->invoke_key, o.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // Every view after the first is related to one that is open, so that all the windows share one web process
  // (the context, its scheme and the policy come with it); each keeps its own page and content manager.
  WebKitWebView* related = impl_->open_view();
  window->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", content, nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                                        "user-content-manager", content, nullptr));
  // The view holds its own reference to the manager, so the one from its creation is given back
  // here.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window->window);
    // Transparency needs all of this: a visual with an alpha channel, which must be set before the
    // window is realised, a toplevel that GTK does not paint, and a clear page background. Without
    // a compositing visual the window keeps the default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window->window, visual);
    gtk_widget_set_app_paintable(window->window, TRUE);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  // Signal data is allocated separately for each handler below, because a closure frees its own
  // when the widget goes; sharing one block between owners would free it twice.
  auto* window_channel = new Impl::Channel{impl_.get(), o.label};
  auto drop = [](gpointer data, GClosure*) { delete static_cast<Impl::Channel*>(data); };
  g_signal_connect_data(window->window, "delete-event", G_CALLBACK(Impl::on_delete), window_channel, drop,
                        GConnectFlags(0));
  auto* move_channel = new Impl::Channel{impl_.get(), o.label};
  g_signal_connect_data(window->window, "configure-event", G_CALLBACK(Impl::on_configure), move_channel, drop,
                        GConnectFlags(0));
  auto* focus_channel = new Impl::Channel{impl_.get(), o.label};
  g_signal_connect_data(window->window, "focus-in-event", G_CALLBACK(Impl::on_focus), focus_channel, drop,
                        GConnectFlags(0));
  g_signal_connect(window->window, "focus-out-event", G_CALLBACK(Impl::on_focus), focus_channel);
  auto* state_channel = new Impl::Channel{impl_.get(), o.label};
  g_signal_connect_data(window->window, "window-state-event", G_CALLBACK(Impl::on_window_state), state_channel, drop,
                        GConnectFlags(0));
  auto* policy_channel = new Impl::Channel{impl_.get(), o.label};
  g_signal_connect_data(window->view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), policy_channel, drop,
                        GConnectFlags(0));
  auto* drop_channel = new Impl::Channel{impl_.get(), o.label};
  // The drag signals are connected to the view and not to the toplevel, since the view covers the
  // window and is itself the drop target.
  g_signal_connect(window->view, "drag-motion", G_CALLBACK(Impl::on_drag_motion), nullptr);
  g_signal_connect(window->view, "drag-drop", G_CALLBACK(Impl::on_drag_drop), nullptr);
  g_signal_connect_data(window->view, "drag-data-received", G_CALLBACK(Impl::on_drag_data_received), drop_channel,
                        drop, GConnectFlags(0));
  // The application menu's shortcuts are meant for the main window alone; other windows leave
  // these keys to their pages.
  if (o.label == "main") gtk_window_add_accel_group(gtk, impl_->accelerators);

  webkit_web_view_load_uri(window->view, (std::string(kOrigin) + o.page).c_str());
  // The view is shown even when the window starts hidden, so that show_window later has to show
  // only the toplevel.
  gtk_widget_show(GTK_WIDGET(window->view));
  if (o.visible) gtk_widget_show(window->window);
  // The signal handlers look the window up in this map, so an event that arrives before this line
  // finds nothing and is ignored.
  impl_->windows[o.label] = std::move(window);
  return std::nullopt;
}

bool GtkShell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

// With focus, the window is restored, shown and presented. Without it, the window is shown and
// raised but told not to take the focus when it is mapped, so that the person can go on typing
// elsewhere. The hint stays on the window, which is why both branches set it.
void GtkShell::show_window(const std::string& label, bool focus) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  GtkWindow* gtk = GTK_WINDOW(w->window);
  if (focus) {
    gtk_window_set_focus_on_map(gtk, TRUE);
    gtk_window_deiconify(gtk);
    gtk_widget_show(w->window);
    gtk_window_present(gtk);
  } else {
    gtk_window_set_focus_on_map(gtk, FALSE);
    gtk_widget_show(w->window);
    if (GdkWindow* gdk = gtk_widget_get_window(w->window)) gdk_window_raise(gdk);
  }
}

void GtkShell::hide_window(const std::string& label) {
  if (ShellWindow* w = impl_->find(label)) gtk_widget_hide(w->window);
}

bool GtkShell::window_visible(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  return w && gtk_widget_get_visible(w->window);
}

// Takes physical pixels and divides by the scale, as GTK moves windows in logical units. The
// division drops the remainder: x 301 at scale 2 moves to 150, and window_position then reads 300.
void GtkShell::set_window_position(const std::string& label, window_shell::Point physical) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  int scale = gtk_widget_get_scale_factor(w->window);
  gtk_window_move(GTK_WINDOW(w->window), physical.x / scale, physical.y / scale);
}

std::optional<window_shell::Point> GtkShell::window_position(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  int scale = gtk_widget_get_scale_factor(w->window);
  return window_shell::Point{x * scale, y * scale};
}

void GtkShell::set_window_size(const std::string& label, window_shell::Size logical) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  // A fixed window ignores a plain resize, so its size request must change with it, just as
  // create_window set it.
  if (!gtk_window_get_resizable(GTK_WINDOW(w->window)))
    gtk_widget_set_size_request(w->window, int(logical.width), int(logical.height));
  gtk_window_resize(GTK_WINDOW(w->window), int(logical.width), int(logical.height));
}

std::optional<window_shell::Size> GtkShell::window_size(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  return window_shell::Size{double(width), double(height)};
}

// Answers 1 for an unknown label, so callers can multiply or divide by it without a test.
double GtkShell::window_scale(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  return w ? gtk_widget_get_scale_factor(w->window) : 1;
}

void GtkShell::set_window_level(const std::string& label, int level) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  log_once("level", "window levels have no counterpart here: a window above level 0 is kept above others");
  w->level = level;
  gtk_window_set_keep_above(GTK_WINDOW(w->window), level > 0);
}

std::optional<int> GtkShell::window_level(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  return w->level;
}

void GtkShell::set_all_workspaces(const std::string& label, bool on) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  if (on) {
    gtk_window_stick(GTK_WINDOW(w->window));
  } else {
    gtk_window_unstick(GTK_WINDOW(w->window));
  }
}

// The theme is remembered per window, but the toolkit's setting is shared by the whole process, so
// the last call decides for all windows. Anything other than "dark", no theme included, clears the
// preference for dark.
void GtkShell::set_window_theme(const std::string& label, std::optional<std::string> theme) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  w->theme = theme;
  log_once("theme", "a window theme applies to the whole application here");
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme && *theme == "dark", nullptr);
}

bool GtkShell::window_fullscreen(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  return w && w->fullscreen;
}

void GtkShell::set_window_fullscreen(const std::string& label, bool on) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  }
}

void GtkShell::start_dragging(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  GdkDisplay* display = gtk_widget_get_display(w->window);
  // The request comes from the page as a message and not as a mouse event, so there is no event to
  // take a position from: the pointer is asked for it. The drag is begun as one with button 1, the
  // button the person is expected to be holding.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
}

void GtkShell::set_window_event_handler(const std::string& label, window_shell::WindowEventHandler handler) {
  if (ShellWindow* w = impl_->find(label)) w->handler = std::move(handler);
}

std::optional<window_shell::Monitor> GtkShell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X11 need not name a primary monitor; the first one then stands in. The size is given in
  // physical pixels, so an area of 1280 by 720 at scale 2 comes back as 2560 by 1440.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  double scale = gdk_monitor_get_scale_factor(monitor);
  return window_shell::Monitor{area.width * scale, area.height * scale, scale};
}

std::optional<window_shell::MonitorFrame> GtkShell::window_monitor(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  if (!w) return std::nullopt;
  // A window that has not been realised yet has no GDK window, and so no monitor can be told for
  // it.
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(w->window), gdk);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  double scale = gdk_monitor_get_scale_factor(monitor);
  return window_shell::MonitorFrame{area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale};
}

// An empty input region lets clicks go through the window to what lies below, while it is still
// drawn. A null region is something else: it removes the restriction and the whole window takes
// clicks again.
void GtkShell::set_pointer_passthrough(const std::string& label, bool passthrough) {
  ShellWindow* w = impl_->find(label);
  if (!w) return;
  if (!passthrough) {
    gtk_widget_input_shape_combine_region(w->window, nullptr);
    return;
  }
  cairo_region_t* empty = cairo_region_create();
  gtk_widget_input_shape_combine_region(w->window, empty);
  cairo_region_destroy(empty);
}

std::optional<window_shell::PointerState> GtkShell::pointer_state() const {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk);
  ::Window root = DefaultRootWindow(display), root_back = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // False means that the pointer is on another X screen than this root, so its coordinates would
  // not belong here.
  if (!XQueryPointer(display, root, &root_back, &child, &root_x, &root_y, &x, &y, &mask)) return std::nullopt;
  window_shell::PointerState state{{root_x, root_y}, 0};
  if (mask & Button1Mask) state.buttons |= window_shell::mouse_buttons::kLeft;
  // X numbers the buttons left 1, middle 2, right 3, so the third is the right one and the second
  // counts as other.
  if (mask & Button3Mask) state.buttons |= window_shell::mouse_buttons::kRight;
  if (mask & Button2Mask) state.buttons |= window_shell::mouse_buttons::kOther;
  return state;
}

std::uint32_t GtkShell::press_count() const { return input_state::input_state()->counters().clicks(); }

void GtkShell::emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) {
  post_main([this, label, event, payload] { impl_->deliver(label, event, payload); });
}

// The frames in physical pixels: GDK gives them in its own (logical) units. The indicator's icon gives no
// rectangle, so the base's answer of none for the tray stands.
std::vector<window_shell::MonitorFrame> GtkShell::monitors() const {
  std::vector<window_shell::MonitorFrame> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    out.push_back({area.x * scale, area.y * scale, area.width * scale, area.height * scale, scale});
  }
  return out;
}

std::optional<std::string> GtkShell::set_tray(window_shell::TrayIcon icon) {
  // Stored first, because the entries built below keep this member's address and read it when they
  // are clicked.
  impl_->tray_handler = std::move(icon.on_menu);
  impl_->tray_menu = gtk_menu_new();
  for (const auto& item : icon.menu)
    gtk_menu_shell_append(GTK_MENU_SHELL(impl_->tray_menu), impl_->build_entry(item, &impl_->tray_handler));

  // The indicator takes its picture from a file: the template picture is written once per run.
  std::filesystem::path folder = std::filesystem::path(g_get_user_runtime_dir()) /
                                 ("voxmere-" + std::to_string(getpid()));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string name = icon.id;
  // The picture object uses the given bytes in place and does not copy them, so they need an owner
  // that lives as long as it does. The release function passed with them deletes this copy on the
  // last unref. A row takes width times 4 bytes: 88 for a picture 22 wide.
  auto* copy = new vx::Bytes(icon.rgba);
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      [](guchar*, gpointer data) { delete static_cast<vx::Bytes*>(data); }, copy);
  std::string file = (folder / (name + ".png")).string();
  if (!gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr)) vx::log("shell", "the tray picture was not saved");
  g_object_unref(picture);

  impl_->indicator = app_indicator_new(name.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // The indicator looks the picture up as an icon name within a folder, so it gets the folder here
  // and then the name without ".png".
  app_indicator_set_icon_theme_path(impl_->indicator, folder.c_str());
  app_indicator_set_icon_full(impl_->indicator, name.c_str(), icon.tooltip.c_str());
  app_indicator_set_title(impl_->indicator, icon.tooltip.c_str());
  app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->tray_menu));
  app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::nullopt;
}

std::optional<std::string> GtkShell::set_app_menu(std::vector<MenuItem> menu, window_shell::MenuHandler handler) {
  // No menu bar: the entries' shortcuts work in the main window (Cmd is the Control key here).
  log_once("app-menu", "the application menu is not shown here: its shortcuts work in the main window");
  impl_->app_menu = std::move(menu);
  impl_->app_handler = std::move(handler);
  // The function is held in a std::function so that it can call itself for submenus. Entries
  // without a shortcut or an id are passed over, but only after their children were visited.
  std::function<void(const std::vector<MenuItem>&)> install = [&](const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
      install(item.items);
      if (item.accelerator.empty() || item.id.empty()) continue;
      std::string accel = item.accelerator;
      // The key is what follows the last plus sign: "Ctrl+Shift+Z" gives "Z". Without a plus sign
      // rfind returns npos, adding 1 wraps to 0 and the whole text is the key.
      auto plus = accel.rfind('+');
      guint key = gdk_keyval_from_name(accel.substr(plus + 1).c_str());
      // Accelerators are matched by the lower-case key with Shift as a separate modifier, so "Z"
      // has to become "z" here.
      key = gdk_keyval_to_lower(key);
      GdkModifierType mods = GdkModifierType(0);
      if (accel.find("Ctrl") != std::string::npos)
        mods = GdkModifierType(mods | GDK_CONTROL_MASK);
      if (accel.find("Shift") != std::string::npos) mods = GdkModifierType(mods | GDK_SHIFT_MASK);
      GClosure* closure = g_cclosure_new(G_CALLBACK(Impl::on_accel), new Impl::AccelTarget{impl_.get(), item.id},
                                         [](gpointer p, GClosure*) { delete static_cast<Impl::AccelTarget*>(p); });
      gtk_accel_group_connect(impl_->accelerators, key, mods, GTK_ACCEL_VISIBLE, closure);
    }
  };
  install(impl_->app_menu);
  return std::nullopt;
}

// Changes only the fields that are given and leaves the rest. An unknown id is ignored, which
// covers an entry whose submenu was replaced before the change arrived.
void GtkShell::change_menu_item(const std::string& id, const window_shell::MenuChange& change) {
  auto it = impl_->entries->find(id);
  if (it == impl_->entries->end()) return;
  GtkWidget* widget = it->second;
  if (change.text) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), change.text->c_str());
  if (change.enabled) gtk_widget_set_sensitive(widget, *change.enabled);
  if (change.visible) gtk_widget_set_visible(widget, *change.visible);
  if (change.checked && GTK_IS_CHECK_MENU_ITEM(widget)) {
    impl_->updating_checks = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *change.checked);
    impl_->updating_checks = false;
  }
}

// Swaps all entries below one entry. The new ones are built while the old ones still exist, so an
// id in both lists already points to its new widget when the old one is destroyed; the destroy
// hook then leaves that row alone. The new entries answer to the tray's handler.
void GtkShell::replace_submenu(const std::string& id, std::vector<MenuItem> items) {
  auto it = impl_->entries->find(id);
  if (it == impl_->entries->end() || !GTK_IS_MENU_ITEM(it->second)) return;
  GtkWidget* entry = it->second;
  GtkWidget* old = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry));
  // Setting the new submenu detaches the old one, which drops the toolkit's last reference to it: it is held
  // here until it has been destroyed, or the destroy would reach a freed widget.
  if (old) g_object_ref(old);
  GtkWidget* sub = gtk_menu_new();
  for (const auto& item : items)
    gtk_menu_shell_append(GTK_MENU_SHELL(sub), impl_->build_entry(item, &impl_->tray_handler));
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), sub);
  // The old entries go with their widgets, and their ids with them. The indicator's exported menu follows the
  // new submenu by itself; handing the indicator its own menu again would drop its one hold on it, and the
  // exported menu went empty for the rest of the run.
  if (old) {
    gtk_widget_destroy(old);
    g_object_unref(old);
  }
}

// Lists the top level of the tray menu in its order, each with its id and whether it is visible.
// The map runs from id to widget, so it is searched backwards; an entry without an id, such as a
// separator, comes out with an empty name.
std::vector<std::pair<std::string, bool>> GtkShell::tray_entries_shown() const {
  std::vector<std::pair<std::string, bool>> out;
  if (!impl_->tray_menu) return out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(impl_->tray_menu));
  for (GList* at = children; at; at = at->next) {
    auto* widget = static_cast<GtkWidget*>(at->data);
    auto named = std::find_if(impl_->entries->begin(), impl_->entries->end(),
                              [&](const auto& entry) { return entry.second == widget; });
    out.emplace_back(named == impl_->entries->end() ? "" : named->first, gtk_widget_get_visible(widget));
  }
  // Only the list belongs to the caller; the widgets in it still belong to the menu.
  g_list_free(children);
  return out;
}

std::optional<bool> GtkShell::menu_entry_shown(const std::string& id) const {
  auto it = impl_->entries->find(id);
  if (it == impl_->entries->end()) return std::nullopt;
  return gtk_widget_get_visible(it->second);
}

void GtkShell::set_tray_tooltip(const std::string& text) {
  if (impl_->indicator) app_indicator_set_title(impl_->indicator, text.c_str());
}

std::optional<std::string> GtkShell::set_shortcut_handler(window_shell::ShortcutHandler handler) {
  impl_->shortcut_handler = std::move(handler);
  if (!impl_->filter_installed) {
    // A null window makes the filter see events for all windows, which is needed because grabbed
    // keys are reported on the root window. It is added once: a later call only changes the
    // handler.
    gdk_window_add_filter(nullptr, Impl::filter_keys, impl_.get());
    Bool supported = False;
    // By default X sends a release and a press for every repeat of a held key. With detectable
    // repeat only the presses recur, so a release means that the key was let go.
    XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(gdk_display_get_default()), True, &supported);
    impl_->filter_installed = true;
  }
  return std::nullopt;
}

// Returns an error text, or nothing once the shortcut is held. It enters the list only after its
// grabs succeeded, so the filter does not react to a combination that was refused.
std::optional<std::string> GtkShell::register_shortcut(const window_shell::Shortcut& shortcut) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  KeySym sym = keysym_of(shortcut.key);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return "This keyboard has no key for " + shortcut_text(shortcut) + ".";
  unsigned mods = x11_modifiers(shortcut.modifiers);
  if (!Impl::grab(display, code, mods, true)) {
    // Some of the four grabs may have held although another failed. They are given back, or the
    // combination would be swallowed here without doing anything.
    Impl::grab(display, code, mods, false);
    return shortcut_text(shortcut) + " is already taken by another program.";
  }
  impl_->shortcuts.push_back(shortcut);
  return std::nullopt;
}

// The shortcut leaves the list before its grabs are released, so a key event still on its way no
// longer reaches the handler. One that was not registered is ignored.
void GtkShell::unregister_shortcut(const window_shell::Shortcut& shortcut) {
  auto it = std::find(impl_->shortcuts.begin(), impl_->shortcuts.end(), shortcut);
  if (it == impl_->shortcuts.end()) return;
  impl_->shortcuts.erase(it);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  KeyCode code = XKeysymToKeycode(display, keysym_of(shortcut.key));
  Impl::grab(display, code, x11_modifiers(shortcut.modifiers), false);
}

void GtkShell::set_activation_policy(window_shell::ActivationPolicy policy) {
  log_once("policy", "the activation policy has no counterpart here: it is kept as given");
  impl_->policy = policy;
}

window_shell::ActivationPolicy GtkShell::activation_policy() const { return impl_->policy; }

bool GtkShell::notify(const std::string& title, const std::string& body) {
  // The connection is made at the first notification and kept. If it fails, the flag stays false
  // and the next notification tries again.
  if (!impl_->notify_ready) impl_->notify_ready = notify_init("Voxmere");
  if (!impl_->notify_ready) return false;
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  GError* error = nullptr;
  bool shown = notify_notification_show(note, &error);
  if (error) {
    vx::log("shell", "the notification was not shown: {}", error->message);
    g_error_free(error);
  }
  g_object_unref(note);
  return shown;
}

// Returns nothing when the address was opened and the reason otherwise. The reason is copied
// before the error that holds it is freed.
std::optional<std::string> GtkShell::open_url(const std::string& url) {
  GError* error = nullptr;
  if (gtk_show_uri_on_window(impl_->main_gtk_window(), url.c_str(), GDK_CURRENT_TIME, &error)) return std::nullopt;
  std::string why = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  vx::log("shell", "could not open an address: {}", why);
  return why;
}

// Returns at once; the choice arrives later through done, on the main loop. A list of paths means
// accepted, and no list means that the dialog was cancelled or closed.
void GtkShell::file_dialog(const window_shell::FileDialog& d, window_shell::FileDialogDone done) {
  bool save = d.kind == window_shell::FileDialog::Kind::Save;
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : d.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(d.title.c_str(), impl_->main_gtk_window(), action,
                                                              save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, d.multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!d.default_path.empty()) {
    std::filesystem::path path = d.default_path;
    // A folder is opened as it is. For a path like /home/me/notes/list.txt the dialog opens
    // /home/me/notes, and only when saving is list.txt filled in as the name.
    if (std::filesystem::is_directory(path)) {
      gtk_file_chooser_set_current_folder(files, path.c_str());
    } else {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(files, path.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(files, path.filename().c_str());
    }
  }
  for (const auto& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions come without a dot: "md" becomes the pattern "*.md".
    for (const auto& e : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  // The callback outlives this function on the heap, and the response handler deletes it after its
  // one call. The same handler drops the chooser's only reference, which ends the dialog.
  auto* callback = new window_shell::FileDialogDone(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* finish = static_cast<window_shell::FileDialogDone*>(data);
                     std::optional<std::vector<std::string>> paths;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       paths.emplace();
                       GSList* chosen = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* p = chosen; p; p = p->next) {
                         paths->emplace_back(static_cast<char*>(p->data));
                         g_free(p->data);
                       }
                       g_slist_free(chosen);
                     }
                     (*finish)(paths);
                     delete finish;
                     g_object_unref(dialog);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Made at the first call and then shared by the whole process, not kept per shell.
power::PowerService& GtkShell::power() {
  static const std::unique_ptr<power::PowerService> service = power::make_logind_service();
  return *service;
}

void GtkShell::message_dialog(const window_shell::MessageDialog& d, window_shell::MessageDialogDone done) {
  // A kind of warning or error decides the icon; otherwise a dialog that can be cancelled is shown
  // as a question and one with a single button as information.
  GtkMessageType type = d.kind == "warning" ? GTK_MESSAGE_WARNING
                        : d.kind == "error" ? GTK_MESSAGE_ERROR
                        : d.cancel_label     ? GTK_MESSAGE_QUESTION
                                             : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(impl_->main_gtk_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  if (d.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.c_str(), GTK_RESPONSE_OK);
  auto* callback = new window_shell::MessageDialogDone(std::move(done));
  // Closing the dialog without a button also arrives as a response. It is not the OK one, so done
  // gets false, the same as for cancel. The callback and the dialog are both released here, after
  // done has run.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     auto* finish = static_cast<window_shell::MessageDialogDone*>(data);
                     (*finish)(response == GTK_RESPONSE_OK);
                     delete finish;
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   callback);
  gtk_widget_show(dialog);
}

}  // namespace gtk_shell

namespace gtk_shell {

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file URI naming another host is not a file of this computer, whatever its path says.
    const bool local = !host || std::string_view(host) == "localhost" || std::string_view(host) == g_get_host_name();
    if (path && local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

std::optional<std::uint32_t> GtkShell::key_code_of(const std::string& keysym) {
  return impl_->lone_keys.key_code_of(keysym);
}

std::optional<std::string> GtkShell::set_lone_key_watch(window_shell::LoneKeyHandler handler) {
  return impl_->lone_keys.start([this, handler = std::move(handler)](std::uint32_t code, bool down) {
    // The watch's report is carried over to the main loop, so the handler runs there. Key and
    // direction are copied into the task, and reports keep their order.
    post_main([handler, code, down] { handler(code, down); });
  });
}

audio_capture::Host& GtkShell::audio_capture() { return *impl_->capture; }

// ---- Keyboard focus (the prompt palette) ----

bool GtkShell::window_has_focus(const std::string& label) const {
  ShellWindow* w = impl_->find(label);
  // A hidden window, or one not realised yet, cannot hold the focus and ends here without a
  // question to the server.
  GdkWindow* gdk = w && gtk_widget_get_visible(w->window) ? gtk_widget_get_window(w->window) : nullptr;
  if (!gdk) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window top = GDK_WINDOW_XID(gdk);
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may sit on a child of the toplevel: walk up until the toplevel or the root.
  while (focus != None && focus != PointerRoot) {
    if (focus == top) return true;
    ::Window root = None, parent = None, *children = nullptr;
    // XQueryTree is asked for the parent, but it also allocates the list of children, which has to
    // be freed on each step. Reaching the root without meeting the toplevel means that another
    // program has the focus.
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (focus == root) return false;
    focus = parent;
  }
  return false;
}

// Gives the keyboard to a visible window. The plain way leaves the decision to the window manager,
// which may refuse it as focus stealing; the forced way asks as a pager would, and acts by itself
// where no manager supports the request. In both cases the web view then becomes the focused
// widget, so that typing reaches the page.
void GtkShell::focus_window(const std::string& label, bool forced) {
  ShellWindow* w = impl_->find(label);
  GdkWindow* gdk = w && gtk_widget_get_visible(w->window) ? gtk_widget_get_window(w->window) : nullptr;
  if (!gdk) return;
  // Window managers and the X server compare times and ignore a request older than the last one,
  // so the server's present time is fetched instead of sending none.
  const guint32 now = gdk_x11_get_server_time(gdk);
  if (!forced) {
    gtk_window_present_with_time(GTK_WINDOW(w->window), now);
  } else {
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    const ::Window xid = GDK_WINDOW_XID(gdk);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = xid;
    message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // from a pager: the person asked for it, not refused as focus stealing
    message.xclient.data.l[1] = long(now);
    // The message goes to the root window with these two masks because that is where a window
    // manager listens for such requests.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(gdk),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
      // No window manager to act on it: raise the window and give it the input focus directly.
      GdkDisplay* shown = gdk_window_get_display(gdk);
      // The server refuses the focus for a window that is not viewable yet and answers with an
      // error; the trap keeps that error from ending the program.
      gdk_x11_display_error_trap_push(shown);
      XRaiseWindow(display, xid);
      XSetInputFocus(display, xid, RevertToParent, now);
      gdk_x11_display_error_trap_pop_ignored(shown);
    }
  }
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  // Waits until the server has handled the requests, so they are not left in the output buffer
  // when the caller goes on.
  gdk_display_sync(gdk_window_get_display(gdk));
}

}  // namespace gtk_shell
