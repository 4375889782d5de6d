# gsc 1
vsettings_proc "initialize"; # comment
vsettings_proc
 "step"
;
system_command "touch \"a b\" 'c'";
veskgui_gui_actions "help" "x";
