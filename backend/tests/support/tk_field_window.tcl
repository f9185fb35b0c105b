# A Tk window with one field, for the tests of the real windows: an entry, or a multi-line text widget with the
# argument "text", or with "popup" an entry in an override-redirect window (as a run box or a completion popup is,
# which no window manager handles). The same lines as text_field_window ("ready" once the field holds the focus, "text: " + its
# text whenever that changes) and the same "clear" command on the standard input. Run it with wish.
fconfigure stdout -encoding utf-8 -buffering line
fconfigure stdin -encoding utf-8 -blocking 0
wm title . "Tk field"
wm geometry . 420x120+40+300
set kind [lindex $argv 0]
if {$kind eq "popup"} { wm overrideredirect . 1 }

if {$kind eq "text"} {
  text .field -width 60 -height 5
  proc report {} {
    puts "text: [.field get 1.0 {end - 1 chars}]"
    .field edit modified 0
  }
  bind .field <<Modified>> { if {[.field edit modified]} report }
  proc clear {} { .field delete 1.0 end; report }
} else {
  set text ""
  entry .field -textvariable text -width 60
  trace add variable text write {apply {{args} { puts "text: $::text" }}}
  proc clear {} { set ::text "" }
}
pack .field -fill both -expand 1

set ready 0
bind .field <FocusIn> {
  if {!$ready} { set ready 1; puts "ready" }
}
# Without a window manager the window takes the focus itself once it is mapped. Tk never gives an override-redirect
# window the X focus: the popup says which X window it is ("frame 0x…"), for the test to focus it as the program
# that opens such a popup does.
bind . <Map> {
  if {$kind eq "popup"} { puts "frame [wm frame .]" }
  focus -force .field
}

fileevent stdin readable {
  if {[gets stdin line] >= 0} {
    if {$line eq "clear"} clear
  } elseif {[eof stdin]} {
    fileevent stdin readable {}
  }
}
