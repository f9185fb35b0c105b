# A Tk window with one entry, for the tests of the real windows: the same lines as text_field_window ("ready"
# once the entry holds the focus, "text: " + its text whenever that changes) and the same "clear" command on
# the standard input. Run it with wish.
fconfigure stdout -encoding utf-8 -buffering line
fconfigure stdin -encoding utf-8 -blocking 0
wm title . "Tk field"
wm geometry . 420x60+40+300
set text ""
entry .field -textvariable text -width 60
pack .field -fill x
trace add variable text write {apply {{args} { puts "text: $::text" }}}

set ready 0
bind .field <FocusIn> {
  if {!$ready} { set ready 1; puts "ready" }
}
# Without a window manager the window takes the focus itself once it is mapped.
bind . <Map> { focus -force .field }

fileevent stdin readable {
  if {[gets stdin line] >= 0} {
    if {$line eq "clear"} { set text "" }
  } elseif {[eof stdin]} {
    fileevent stdin readable {}
  }
}
