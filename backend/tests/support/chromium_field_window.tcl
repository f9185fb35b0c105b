# A Chromium window with one textarea, for the tests of the real windows, run with tclsh: the same lines as
# text_field_window ("ready" once the textarea holds the focus, "text: " + its text whenever that changes) and the
# same "clear" command on the standard input. The page talks to this script over a loopback HTTP server of its
# own: it posts its text as it changes (numbered, as two posts can overtake each other) and asks for commands.
# The argument is a fresh folder for the browser's profile.
fconfigure stdout -encoding utf-8 -buffering line
fconfigure stdin -encoding utf-8 -blocking 0
set profile [lindex $argv 0]
set last_text -1
set commands {}
set asking {}

set page {<!doctype html><meta charset="utf-8"><title>Chromium field</title>
<textarea id="field" style="width:95%;height:150px"></textarea>
<script>
const field = document.getElementById("field");
let number = 0;
const post = (path, body) => fetch(path, {method: "POST", body});
const report = () => post("/text", ++number + "\n" + field.value);
field.addEventListener("input", report);
const readyOnce = setInterval(() => {
  field.focus();
  if (document.hasFocus() && document.activeElement === field) { clearInterval(readyOnce); post("/ready", ""); }
}, 100);
(async () => {
  for (;;) {
    const command = await (await fetch("/command")).text();
    if (command === "clear") { field.value = ""; report(); }
  }
})();
</script>}

proc answer {sock type body} {
  set bytes [encoding convertto utf-8 $body]
  puts -nonewline $sock "HTTP/1.1 200 OK\r\nContent-Type: $type\r\nContent-Length: [string length $bytes]\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
  fconfigure $sock -translation binary
  puts -nonewline $sock $bytes
  close $sock
}

proc hand_out_commands {} {
  while {[llength $::commands] && [llength $::asking]} {
    set sock [lindex $::asking 0]
    set ::asking [lrange $::asking 1 end]
    answer $sock text/plain [lindex $::commands 0]
    set ::commands [lrange $::commands 1 end]
  }
}

proc request {sock} {
  fconfigure $sock -translation crlf -encoding iso8859-1
  if {[gets $sock line] < 0} { close $sock; return }
  lassign $line method path
  set length 0
  while {[gets $sock header] > 0} {
    if {[regexp -nocase {^content-length:\s*(\d+)} $header -> n]} { set length $n }
  }
  fconfigure $sock -translation binary
  set body [encoding convertfrom utf-8 [read $sock $length]]
  switch -- $path {
    / { answer $sock "text/html; charset=utf-8" $::page }
    /ready { puts "ready"; answer $sock text/plain "" }
    /text {
      set newline [string first "\n" $body]
      set number [string range $body 0 [expr {$newline - 1}]]
      if {$number > $::last_text} {
        set ::last_text $number
        puts "text: [string range $body [expr {$newline + 1}] end]"
      }
      answer $sock text/plain ""
    }
    /command { lappend ::asking $sock; hand_out_commands }
    default { answer $sock text/plain "" }
  }
}

proc accept {sock address port} {
  fconfigure $sock -blocking 1
  fileevent $sock readable [list apply {{sock} { fileevent $sock readable {}; request $sock }} $sock]
}

set server [socket -server accept -myaddr 127.0.0.1 0]
set port [lindex [fconfigure $server -sockname] 2]

# Started as every test's browser is (its profile, its maker's services off, its resolver kept to the loopback,
# its network log where E2E_NET_LOG_DIR points).
set wrapper [file normalize [file join [file dirname [info script]] ../../../frontend/e2e/chromium-with-profile]]
set env(E2E_NET_LOG_NAME) chromium-field
set browser [exec $wrapper --no-sandbox --user-data-dir=$profile --no-first-run \
  --no-default-browser-check --disable-gpu --password-store=basic --disable-extensions --ozone-platform=x11 \
  --window-position=40,300 --window-size=460,220 --app=http://127.0.0.1:$port/ >/dev/null 2>/dev/null &]
proc end_browser {} {
  catch { exec kill {*}$::browser }
  exit 0
}

fileevent stdin readable {
  if {[gets stdin line] >= 0} {
    lappend commands $line
    hand_out_commands
  } elseif {[eof stdin]} {
    end_browser
  }
}
vwait forever
