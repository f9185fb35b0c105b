// Sets light or dark on the main window before its first paint, by the same rule as the theme module that takes
// over once the bundle runs. It is a file of its own because the page admits no inline script. The small windows
// paint their own look and never get the attribute.
(function () {
  try {
    var query = new URLSearchParams(window.location.search);
    var smallWindows = ["overlay", "notepopup", "palette", "taskadd"];
    for (var i = 0; i < smallWindows.length; i++) {
      if (query.get(smallWindows[i]) === "1") return;
    }
    var stored = window.localStorage.getItem("vx-theme");
    var dark =
      stored === "dark" ||
      (stored !== "light" &&
        typeof window.matchMedia === "function" &&
        window.matchMedia("(prefers-color-scheme: dark)").matches);
    document.documentElement.setAttribute("data-theme", dark ? "dark" : "light");
  } catch (e) {
    // Storage blocked: the theme module sets the attribute a moment later.
  }
})();
