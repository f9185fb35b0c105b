// Input devices: the saved choice against the connected devices, the answers of the device commands, and the
// menu-bar submenu with its choices by position.
#include "dictation/input_devices.hpp"

#include <gtest/gtest.h>

#include "dictation/dictation_fixture.hpp"
#include "platform/tray_records.hpp"

namespace {

using test_support::eventually;
using window_shell::MenuItem;

class InputDevices : public test_support::DictationFixture {
 protected:
  // A device's place in the list is its position in the menu ids: "USB mic" is added second, so
  // its entry is "mic:device:1". The device without a name takes position 4.
  void SetUp() override {
    DictationFixture::SetUp();
    // "missing" and "mic:odd" are device names that resemble the menu's own ids, "mic:missing" and
    // the "mic:" prefix. A name mistaken for an id would show up in the tests below.
    for (const char* name : {"Built-in", "USB mic", "missing", "mic:odd"}) add_device(name);
    add_device(std::nullopt);  // a device whose name cannot be read
    shell.microphones().set_default(0);
    tray_records::input_device_menu().set("microphone");
    shell.on_main([&] {
      shell.set_tray({"main-tray", "", 0, 0, {}, false, {submenu()}, [this](const std::string& id) {
                        // rfind with position 0 is a prefix test: only ids that begin with "mic:"
                        // reach the code under test.
                        if (id.rfind("mic:", 0) == 0) input_devices::choose_from_tray(shell, id);
                      }});
    });
  }

  static MenuItem submenu() {
    MenuItem m;
    m.kind = MenuItem::Kind::Submenu;
    m.id = "microphone";
    return m;
  }
  void add_device(std::optional<std::string> name) {
    audio_capture::ScriptedDevice device;
    device.name = std::move(name);
    shell.microphones().add_device(device);
  }
  // A failed ASSERT here leaves only this helper, and the calling test runs on with the old
  // setting.
  void choose(const std::string& saved) {
    ASSERT_EQ(settings::update([&](settings::AppSettings& s) { s.input_device = saved; }), std::nullopt);
  }
  // Rebuilds the submenu first, so the result reflects the devices and the saved choice of this
  // moment. It is a copy, which a later rebuild does not change.
  std::vector<MenuItem> entries() {
    shell.on_main([&] { input_devices::update_tray_input_device(shell); });
    return memory_shell::find_item(shell.tray()->menu, "microphone")->items;
  }
  std::vector<std::string> checked(const std::vector<MenuItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items)
      if (item.checked) ids.push_back(item.id);
    return ids;
  }
};

TEST_F(InputDevices, TheDevicesWithReadableNamesAreListedWithTheDefaultMarked) {
  EXPECT_EQ(input_devices::list_input_devices(shell),
            vx::json::parse(R"([{"name":"Built-in","isDefault":true},{"name":"USB mic","isDefault":false},
                                {"name":"missing","isDefault":false},{"name":"mic:odd","isDefault":false}])"));
  // A device list that is refused gives an empty array, the same shape as a machine without
  // devices, not null.
  shell.microphones().refuse_device_list(true);
  EXPECT_EQ(input_devices::list_input_devices(shell), vx::json::array());
}

TEST_F(InputDevices, TheSavedChoiceResolvesAndIsReportedAsTheCommandsAnswer) {
  // A blank choice follows the default and counts as connected, yet "chosen" repeats the saved
  // text unchanged. A choice that matches no device also falls back to "Built-in", but with
  // connected false, no entry checked and a disabled entry at the end.
  struct Case {
    std::string saved;
    const char* active;
    bool connected;
    std::vector<std::string> checked;
    bool missing_entry;
  };
  const std::vector<Case> cases = {
      {"", "Built-in", true, {"mic:"}, false},
      {"   ", "Built-in", true, {"mic:"}, false},
      {"USB mic", "USB mic", true, {"mic:device:1"}, false},
      {"USB mic ", "Built-in", false, {}, true},  // compared byte for byte: the space counts
      {"Built-in", "Built-in", true, {"mic:device:0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.saved + "'");
    choose(c.saved);
    EXPECT_EQ(input_devices::get_input_device(shell),
              (vx::json{{"chosen", c.saved}, {"active", c.active}, {"connected", c.connected}}));
    auto items = entries();
    EXPECT_EQ(checked(items), c.checked);
    // Compared in both directions: the entry must be last when the choice is gone and must not be
    // there otherwise.
    EXPECT_EQ(items.back().id == "mic:missing", c.missing_entry);
    if (c.missing_entry) {
      EXPECT_EQ(items.back().text, c.saved + " is not connected");
      EXPECT_FALSE(items.back().enabled);
    }
  }
  // Two entries stand before the devices, so index 2 is device 0.
  EXPECT_EQ(entries()[2].text, "Built-in (system default)");
  // No default device and no match: nothing resolves.
  shell.microphones().set_default(std::nullopt);
  choose("gone");
  EXPECT_EQ(input_devices::get_input_device(shell)["active"], nullptr);
  EXPECT_EQ(input_devices::resolve_input_device(shell), std::nullopt);
}

TEST_F(InputDevices, TrayEntriesChooseTheWholeNameByPosition) {
  auto items = entries();
  // Looks the text up in `items` by reference, so it sees the list refreshed at the end of each
  // round. Without a match it returns an empty id.
  auto id_of = [&](const std::string& text) {
    for (const auto& item : items)
      if (item.text == text) return item.id;
    return std::string();
  };
  struct Case {
    std::string text;
    std::string saved;
  };
  for (Case c : {Case{"missing", "missing"}, Case{"mic:odd", "mic:odd"}, Case{"USB mic", "USB mic"},
                 Case{"Follow the system default", ""}}) {
    SCOPED_TRACE(c.text);
    // Counted before the click, because the event may arrive later. The setting is read only once
    // the count has grown.
    std::size_t events = shell.events().size();
    shell.on_main([&] { shell.click_menu(id_of(c.text)); });
    EXPECT_TRUE(eventually([&] { return shell.events().size() > events; }));
    EXPECT_EQ(settings::load_settings().input_device, c.saved);
    EXPECT_EQ(shell.events().back().name, "input-device");
    items = entries();
  }
  // The entry that shows a saved device that is gone, and anything unknown, choose nothing.
  choose("Gone mic");
  std::size_t events = shell.events().size();
  // In order: the entry for a lost device, a position past the five devices, no position, a
  // position that is no number, and a name in place of one.
  for (const char* id : {"mic:missing", "mic:device:9", "mic:device:", "mic:device:x", "mic:Gone mic"})
    shell.on_main([&] { shell.click_menu(id); });
  // There is no event to wait for here, so a fixed pause gives a wrong one time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(shell.events().size(), events);
  EXPECT_EQ(settings::load_settings().input_device, "Gone mic");
}

TEST_F(InputDevices, TheHousekeepingPassRebuildsOnlyWhenTheNamesChange) {
  // The same watch serves every pass, since it has to remember the names of the pass before.
  input_devices::DeviceWatch watch;
  // Each pass starts from an emptied submenu: a rebuilt one has entries again.
  auto pass_rebuilds = [&] {
    shell.on_main([&] {
      shell.replace_submenu("microphone", {});
      watch.pass(shell);
    });
    return !memory_shell::find_item(shell.tray()->menu, "microphone")->items.empty();
  };
  EXPECT_TRUE(pass_rebuilds()) << "the first pass builds";
  EXPECT_FALSE(pass_rebuilds());
  add_device("Headset");
  EXPECT_TRUE(pass_rebuilds());
  EXPECT_FALSE(pass_rebuilds());
}

}  // namespace
