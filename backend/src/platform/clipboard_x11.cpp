// A selection of the X display (CLIPBOARD, or PRIMARY). One connection with a hidden window owns the selection and
// answers requests on a thread of its own; a second connection reads another owner's contents for a snapshot. While we
// own the selection, its contents are ours in memory, so the snapshot needs no round trip. A large value (a
// screenshot) is read whole, also when its owner sends it in pieces (the incremental protocol, as GTK does above
// 256 KiB), and served in one property: a value larger than one request of the server can carry (16 MiB on a
// usual server; 64 MiB at most) could not be served back, so it is left out. While a pasted text waits for the
// program in front, the requests of other programs are kept unanswered (at most kHoldLongest, past the paste's
// own wait) and answered when the paste lets go.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log.hpp"
#include "platform/clipboard.hpp"
#include "platform/x11_support.hpp"

#include <X11/Xatom.h>

namespace clipboard {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::size_t kLargestValue = 64 * 1024 * 1024;
// How long the owner may take to answer a request, or to send the next piece of a value sent in pieces; and how
// long a snapshot may read in all (it runs on the main thread): what has not come by then is left out.
constexpr milliseconds kAnswerWait{200};
constexpr milliseconds kPieceWait{2000};
constexpr milliseconds kSnapshotWait{5000};
constexpr milliseconds kHoldLongest{5000};
// How long after another program last read what we hold it may still take the clipboard over, while no program
// has been seen doing so. Once one has (a clipboard history runs), a read of what we hold is followed by its
// take-over, however late a busy machine lets it come: the settle waits for the take-over itself.
constexpr milliseconds kClaimQuiet{500};

class X11Clipboard : public Clipboard, public std::enable_shared_from_this<X11Clipboard> {
 public:
  explicit X11Clipboard(std::string selection) : selection_name_(std::move(selection)) {}
  ~X11Clipboard() override {
    for (Display* display : {server_, reader_}) {
      if (!display) continue;
      x11_support::forget_connection(display);
      XCloseDisplay(display);
    }
  }

  bool open() {
    server_ = XOpenDisplay(nullptr);
    reader_ = XOpenDisplay(nullptr);
    if (!server_ || !reader_) return false;
    x11_support::quiet_errors_on(server_);
    x11_support::quiet_errors_on(reader_);
    server_window_ = XCreateSimpleWindow(server_, DefaultRootWindow(server_), 0, 0, 1, 1, 0, 0, 0);
    reader_window_ = XCreateSimpleWindow(reader_, DefaultRootWindow(reader_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(reader_, reader_window_, PropertyChangeMask);  // the pieces of a value sent in pieces
    selection_ = XInternAtom(server_, selection_name_.c_str(), False);
    XFlush(server_);
    return true;
  }

  void start() {
    std::weak_ptr<X11Clipboard> weak = shared_from_this();
    Display* display = server_;
    std::thread([weak, display] {
      pollfd wait_for{ConnectionNumber(display), POLLIN, 0};
      for (;;) {
        poll(&wait_for, 1, 500);
        auto self = weak.lock();
        if (!self) return;
        self->serve_pending();
      }
    }).detach();
  }

  bool available() override { return server_ != nullptr; }

  Snapshot snapshot() override {
    auto taken = whole_snapshot();
    if (std::holds_alternative<std::string>(taken)) return last_partial_;
    return std::get<Snapshot>(taken);
  }

  std::variant<Snapshot, std::string> whole_snapshot() override {
    {
      std::lock_guard lock(mutex_);
      catch_up();
      if (owned_) return Snapshot{owned_item_};
    }
    return read_other_owner();
  }

  std::variant<std::int64_t, std::string> set_text(const std::string& text, bool transient) override {
    Item item;
    for (const char* type : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}) item.types.emplace_back(type, text);
    if (transient) {
      item.types.emplace_back(kConcealedType, "");
      item.types.emplace_back(kTransientType, "");
    }
    std::lock_guard lock(mutex_);
    if (!take_selection(item)) return std::string("the X server did not give us the clipboard");
    if (transient) hold_until_ = steady_clock::now() + kHoldLongest;
    return change_;
  }

  // Asks the server first: a take-over it has seen is counted, whether or not the serving thread took it in yet.
  std::int64_t change_count() override {
    std::lock_guard lock(mutex_);
    catch_up();
    return change_;
  }

  std::optional<std::string> restore(const Snapshot& snapshot) override {
    Item merged;
    for (const auto& item : snapshot)
      for (const auto& pair : item.types) merged.types.push_back(pair);
    std::lock_guard lock(mutex_);
    if (merged.types.empty()) {
      // The clipboard was empty before: it is empty again.
      if (owned_) XSetSelectionOwner(server_, selection_, None, CurrentTime);
      XFlush(server_);
      owned_ = false;
      ++change_;
      return std::nullopt;
    }
    if (!take_selection(merged)) return std::string("the X server did not give us the clipboard back");
    return std::nullopt;
  }

  std::size_t times_served(std::int64_t change) override {
    serve_pending();
    std::lock_guard lock(mutex_);
    return change == served_for_ ? served_ : 0;
  }

  std::optional<std::string> text() override {
    {
      std::lock_guard lock(mutex_);
      catch_up();
      if (owned_) return text_of({owned_item_});
    }
    std::lock_guard lock(reader_mutex_);
    if (XGetSelectionOwner(reader_, XInternAtom(reader_, selection_name_.c_str(), False)) == None) return std::nullopt;
    auto value = convert(XInternAtom(reader_, "UTF8_STRING", False), steady_clock::now() + kAnswerWait);
    if (!value) return std::nullopt;
    return value->second;
  }

  void let_others_read() override {
    std::lock_guard lock(mutex_);
    answer_held();
  }

  void settle(milliseconds limit) override {
    const auto until = steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        catch_up();
        if (!take_over_pending()) return;
        if (steady_clock::now() >= until) {
          // No take-over came: whatever took the clipboard over before is gone, or reads without taking.
          history_seen_ = false;
          return;
        }
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

 private:
  // A copy made elsewhere before this take must end our earlier ownership first: its SelectionClear, read only
  // after the take, once made the new contents look replaced at once and left them unserved (a paste got nothing).
  bool take_selection(const Item& item) {
    catch_up();
    XSetSelectionOwner(server_, selection_, server_window_, CurrentTime);
    XSync(server_, False);
    if (XGetSelectionOwner(server_, selection_) != server_window_) return false;
    owned_item_ = item;
    owned_ = true;
    served_for_ = ++change_;
    served_ = 0;
    others_read_at_.reset();
    return true;
  }

  // Whether another program read what we hold and may still take the clipboard over with it (with the lock held).
  bool take_over_pending() const {
    if (!owned_ || !others_read_at_) return false;
    return history_seen_ || steady_clock::now() - *others_read_at_ < kClaimQuiet;
  }

  void serve_pending() {
    std::lock_guard lock(mutex_);
    serve_pending_locked();
  }

  // Every event the server sent so far, taken in (with the lock held): what this process knows of its ownership
  // is then what the server knew a moment ago, whenever the serving thread last ran.
  void catch_up() {
    XSync(server_, False);
    serve_pending_locked();
  }

  void serve_pending_locked() {
    while (XPending(server_)) {
      XEvent event;
      XNextEvent(server_, &event);
      if (event.type == SelectionClear && event.xselectionclear.selection == selection_) {
        // Taken over after another program read what we held: a clipboard history runs.
        if (others_read_at_) history_seen_ = true;
        owned_ = false;
        ++change_;
      } else if (event.type == SelectionRequest) {
        if (hold_until_ && !from_focused_program(event.xselectionrequest.requestor)) {
          held_.push_back(event.xselectionrequest);
        } else {
          answer(event.xselectionrequest);
        }
      }
    }
    if (hold_until_ && steady_clock::now() >= *hold_until_) answer_held();
  }

  // The requests of other programs that waited for a paste, answered by the contents now.
  void answer_held() {
    hold_until_.reset();
    for (const auto& request : held_) answer(request);
    held_.clear();
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    Atom property = request.property == None ? request.target : request.property;
    Atom targets = XInternAtom(server_, "TARGETS", False);
    if (owned_ && request.selection == selection_) {
      const bool in_front = from_focused_program(request.requestor);
      if (!in_front) others_read_at_ = steady_clock::now();
      if (request.target == targets) {
        std::vector<Atom> atoms{targets};
        for (const auto& [type, data] : owned_item_.types) atoms.push_back(XInternAtom(server_, type.c_str(), False));
        XChangeProperty(server_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
        reply.property = property;
      } else {
        char* name = XGetAtomName(server_, request.target);
        for (const auto& [type, data] : owned_item_.types) {
          if (name && type == name && data.size() <= largest_direct()) {
            XChangeProperty(server_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = property;
            if (in_front) ++served_;
            break;
          }
        }
        if (name) XFree(name);
      }
    }
    XSendEvent(server_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(server_);
  }

  // Whether a request comes from the program whose window has the keyboard focus, the one a paste is meant for:
  // a clipboard tool that reads every copy at once is not it. The windows of one X client share the bits above
  // the resource-id mask of the connection setup (which Xlib keeps in its display's fourth private field). A
  // program may read the clipboard through a connection of its own (a terminal drawn by the graphics card does),
  // so a request of another client of the focused window's process counts as well, by the server's record of
  // both clients' processes. Where the focus names no window, any program counts.
  bool from_focused_program(::Window requestor) {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(server_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(server_)) return true;
    const XID mask = reinterpret_cast<_XPrivDisplay>(server_)->private4;
    if ((focus & ~mask) == (requestor & ~mask)) return true;
    const auto focused = x11_support::client_pid(server_, focus);
    return focused && focused == x11_support::client_pid(server_, requestor);
  }

  // The largest value one property change can carry on this server, in bytes.
  std::size_t largest_direct() {
    long units = XExtendedMaxRequestSize(server_);
    if (units == 0) units = XMaxRequestSize(server_);
    return std::min(kLargestValue, std::size_t(units) * 4 - 1024);
  }

  // Reads the reader window's property whole and deletes it: its type and bytes, or nothing when it is missing
  // (`missing` says so) or larger than a value this service could serve back.
  std::optional<std::pair<Atom, std::string>> take_property(Atom property, bool* missing = nullptr) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(reader_, reader_window_, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success) {
      return std::nullopt;
    }
    if (data) XFree(data);
    data = nullptr;
    if (missing) *missing = type == None;
    if (type == None || after > largest_direct()) {
      XDeleteProperty(reader_, reader_window_, property);
      return std::nullopt;
    }
    std::optional<std::pair<Atom, std::string>> out;
    if (XGetWindowProperty(reader_, reader_window_, property, 0, long((after + 3) / 4), True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        type != None && after == 0) {
      std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
      out = std::make_pair(type, std::string(reinterpret_cast<char*>(data), data ? count * unit : 0));
    }
    if (data) XFree(data);
    return out;
  }

  // Waits for an event of the reader window that `wanted` accepts, until the deadline.
  template <typename Wanted>
  std::optional<XEvent> next_event(int type, Wanted wanted, steady_clock::time_point deadline) {
    pollfd wait_for{ConnectionNumber(reader_), POLLIN, 0};
    while (steady_clock::now() < deadline) {
      XEvent event;
      while (XCheckTypedWindowEvent(reader_, reader_window_, type, &event))
        if (wanted(event)) return event;
      poll(&wait_for, 1, 10);
    }
    return std::nullopt;
  }

  // Converts the selection to one target on the reader connection and reads the answer: the owner answers within
  // 200 ms, and a value sent in pieces gets 2 s for each piece; nothing is read past `until`.
  std::optional<std::pair<Atom, std::string>> convert(Atom target, steady_clock::time_point until) {
    auto within = [&](milliseconds wait) { return std::min(until, steady_clock::now() + wait); };
    Atom property = XInternAtom(reader_, "VOXMERE_CLIP", False);
    Atom incremental = XInternAtom(reader_, "INCR", False);
    XEvent stale;
    while (XCheckTypedWindowEvent(reader_, reader_window_, PropertyNotify, &stale)) {
    }
    XDeleteProperty(reader_, reader_window_, property);
    XConvertSelection(reader_, XInternAtom(reader_, selection_name_.c_str(), False), target, property, reader_window_,
                      CurrentTime);
    XFlush(reader_);
    // An answer to an earlier request given up on is dropped.
    auto answer = next_event(
        SelectionNotify, [&](const XEvent& event) { return event.xselection.target == target; }, within(kAnswerWait));
    if (!answer || answer->xselection.property == None) return std::nullopt;
    auto value = take_property(property);
    if (!value || value->first != incremental) return value;

    // In pieces: each deletion of the property asks for the next one; an empty piece ends the value.
    XFlush(reader_);
    std::optional<std::pair<Atom, std::string>> whole;
    for (;;) {
      auto piece_came = next_event(
          PropertyNotify,
          [&](const XEvent& event) {
            return event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
          },
          within(kPieceWait));
      if (!piece_came) return std::nullopt;
      bool missing = false;
      auto piece = take_property(property, &missing);
      XFlush(reader_);
      if (missing) continue;  // the notice of a piece already taken, or of the first answer
      if (!piece) return std::nullopt;
      if (piece->second.empty()) return whole ? whole : std::make_pair(piece->first, std::string());
      if (!whole) whole = std::make_pair(piece->first, std::string());
      whole->second += piece->second;
      if (whole->second.size() > largest_direct()) return std::nullopt;
    }
  }

  // The other owner's contents; kUnsavedSentence when it did not list its types or did not give one of them in
  // time (what came is kept in last_partial_ for `snapshot`).
  std::variant<Snapshot, std::string> read_other_owner() {
    std::lock_guard lock(reader_mutex_);
    last_partial_.clear();
    if (XGetSelectionOwner(reader_, XInternAtom(reader_, selection_name_.c_str(), False)) == None) return Snapshot{};
    const auto until = steady_clock::now() + kSnapshotWait;
    auto listed = convert(XInternAtom(reader_, "TARGETS", False), until);
    if (!listed || listed->second.size() % sizeof(long)) {
      vx::log("paste", "the clipboard's owner did not list its contents in time");
      return std::string(kUnsavedSentence);
    }
    bool whole = true, offered = false;
    const auto* atoms = reinterpret_cast<const long*>(listed->second.data());
    Item item;
    for (std::size_t k = 0; k < listed->second.size() / sizeof(long); ++k) {
      char* name = XGetAtomName(reader_, Atom(atoms[k]));
      if (!name) continue;
      std::string type = name;
      XFree(name);
      if (type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP" || type == "SAVE_TARGETS" ||
          type == "DELETE" || type.rfind("INSERT_", 0) == 0)
        continue;
      if (steady_clock::now() >= until) {
        vx::log("paste", "the clipboard's owner took too long to give its contents; {} and the types after it "
                "were left out", type);
        whole = false;
        break;
      }
      offered = true;
      if (auto value = convert(Atom(atoms[k]), until)) item.types.emplace_back(type, value->second);
    }
    if (!item.types.empty()) last_partial_ = {item};
    // A value refused or too large beside others is left out as before; none of them given is no answer.
    if (!whole || (offered && item.types.empty())) return std::string(kUnsavedSentence);
    return Snapshot{item};
  }

  const std::string selection_name_;
  std::mutex mutex_, reader_mutex_;
  Display* server_ = nullptr;
  Display* reader_ = nullptr;
  ::Window server_window_ = 0, reader_window_ = 0;
  Atom selection_ = None;
  bool owned_ = false;
  Item owned_item_;
  Snapshot last_partial_;
  std::int64_t change_ = 0;
  std::size_t served_ = 0;  // requests of the program in front for the contents we put there at served_for_
  std::int64_t served_for_ = 0;
  std::optional<steady_clock::time_point> hold_until_;  // while a paste waits for the program in front
  std::vector<XSelectionRequestEvent> held_;
  std::optional<steady_clock::time_point> others_read_at_;  // another program last read what we hold
  bool history_seen_ = false;  // the clipboard was last taken over after another program read what we held
};

// Without a display: nothing to put anything on; every change is dropped with one log line.
class NoClipboard : public Clipboard {
 public:
  bool available() override { return false; }
  Snapshot snapshot() override { return {}; }
  std::variant<std::int64_t, std::string> set_text(const std::string&, bool) override {
    vx::log("paste", "no X display: the text was not put on the clipboard");
    return std::string("no X display to put the text on the clipboard");
  }
  std::int64_t change_count() override { return 0; }
  std::optional<std::string> restore(const Snapshot&) override { return std::string("no X display"); }
  std::size_t times_served(std::int64_t) override { return 0; }
  std::optional<std::string> text() override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<Clipboard> make_x11_clipboard(const char* selection) {
  auto board = std::make_shared<X11Clipboard>(selection);
  if (!board->open()) return std::make_shared<NoClipboard>();
  board->start();
  return board;
}

}  // namespace clipboard
