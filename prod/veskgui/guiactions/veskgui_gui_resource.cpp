#include "prod/veskgui/guiactions/veskgui_gui_actions.h"

namespace QV {
namespace VESKGUI {

// The editor's menus when the user's resource file is missing or too short.
const char* const Veskgui_gui_actions::s_fallback_resource = R"vres(# yam 1
#
# zelvan vesk menu settings.
#
new GVMenuBar menu-bar;
new GVAccelerator accelerator with {
  ADD_SHORTCUT_STRING_ON_MENU = "1";
  KEY_SEQUENCE_DEFAULT_FORMAT = "X11";
};
new GVMenu file-popup;
new GVMenu edit-popup;
new GVMenu view-popup;
new GVMenu render-popup;
new GVMenu help-popup;
modify menu-bar {
  add GVMenu file-popup = "&File";
  add GVMenu edit-popup = "&Edit";
  add GVMenu view-popup = "&View";
  add GVMenu render-popup = "&Render";
  add GVMenu help-popup = "&Help";
};
new GVMenu file-recently-used-0-popup;
modify file-recently-used-0-popup {
  add GVMenuItem file-recently-used-0-item-0 = "1. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-1 = "2. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-2 = "3. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-3 = "4. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-4 = "5. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-5 = "6. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-6 = "7. (placeholder should not shown up)";
  add GVMenuItem file-recently-used-0-item-7 = "8. (placeholder should not shown up)";
  add GVMenuSeparator file-recently-used-0-item-separator = "---";
  add GVMenuItem file-recently-used-0-item-clear = "Clear recent project list";
};
modify file-popup {
  add GVMenuItem file-new = "&New   " with { ACCELKEY = "Control+n"; HELP = "Start a new project"; };
  add GVMenuItem file-open = "&Open...  " with { ACCELKEY = "Control+o"; HELP = "Open a project"; };
  add GVMenuItem file-import = "&Import...  " with { ACCELKEY = "Control+i"; HELP = "Import a file"; };
  add GVMenuSeparator file-separator0 = "-";
  add GVMenuItem file-save = "&Save  " with { ACCELKEY = "Control+s"; HELP = "Save a project"; };
  add GVMenuItem file-saveas = "Save &as...  " with { ACCELKEY = "Control+Alt+s"; HELP = "Save a project with a new name"; };
  add GVMenuSeparator file-separator1 = "-";
  add GVMenuItem file-addshader = "A&dd shader(s)..." with { ACCELKEY = ""; HELP = "Add Korvid shaders"; };
  add GVMenuSeparator file-separator4 = "-";
  add GVMenuItem file-newexport = "&Export..." with { ACCELKEY = ""; HELP = "Show the export dialog"; };
  add GVMenuSeparator file-separator5 = "-";
  add GVMenu file-recently-used-0-popup = "Recent Projects" with { HELP = "Recently opened projects"; };
  add GVMenuSeparator file-separator6 = "-";
  add GVMenuItem file-exit = "E&xit  " with { ACCELKEY = "Alt+F4"; HELP = "Exit zelvan vesk"; };
};
modify edit-popup {
  add GVMenuItem edit-undo = "&Undo  " with { ACCELKEY = "Control+z"; HELP = "Undo"; };
  add GVMenuItem edit-redo = "&Redo  " with { ACCELKEY = "Control+y"; HELP = "Redo"; };
  add GVMenuSeparator edit-separator0 = "-";
  add GVMenuItem edit-delete = "&Delete  " with { ACCELKEY = "Delete"; HELP = "Delete a node"; };
  add GVMenuItem edit-cut = "Cu&t   " with { ACCELKEY = "Control+x"; HELP = "Cut"; };
  add GVMenuItem edit-copy = "&Copy  " with { ACCELKEY = "Control+c"; HELP = "Copy"; };
  add GVMenuItem edit-paste = "&Paste  " with { ACCELKEY = "Control+v"; HELP = "Paste"; };
  add GVMenuSeparator edit-separator1 = "-";
  add GVMenuItem edit-selectall = "Select &All  " with { ACCELKEY = "Control+a"; HELP = "Select all nodes"; };
  add GVMenuSeparator edit-separator2 = "-";
  add GVMenuItem edit-preferences = "Pr&eferences..." with { ACCELKEY = ""; HELP = "Settings and preferences"; };
};
modify view-popup {
  add GVMenuItem view-frameall = "Frame &All" with { ACCELKEY = "A"; HELP = "Scale the top level view to enclose all nodes"; };
  add GVMenuItem view-frameselection = "&Frame selection " with { ACCELKEY = "F"; HELP = "Scale the top level view to enclose all selected nodes"; };
  add GVMenuItem view-layout = "&Layout graph " with { ACCELKEY = "Control+l"; HELP = "Lays out graph in a top down tree"; };
  add GVMenuItem view-fitnodes = "Auto-size &graph nodes " with { ACCELKEY = "Control+g"; HELP = "Sizes graph nodes to fit parameters"; };
  add GVMenuSeparator view-separator0 = "-";
  add GVMenuItem view-animate = "Animate   " with { ACCELKEY = "Up"; HELP = "Toggle animation on or off"; };
  add GVMenuItem view-animateforward = "Step animation forward " with { ACCELKEY = "Right"; HELP = "Increment the animation forward in time by one step"; };
  add GVMenuItem view-animatebackword = "Step animation backward " with { ACCELKEY = "Left"; HELP = "Decrement the animation backward in time by one step"; };
  add GVMenuItem view-animatereset = "Reset animation  " with { ACCELKEY = "Down"; HELP = "Reset animation to the start time"; };
  add GVMenuItem view-toggle-treeview-toolbox = "Treeview Toolbox  " with { ACCELKEY = "Control+Alt+t"; HELP = "Show (Toggle) Treeview Toolbox"; };
  add GVMenuItem view-parametereditor = "&Parameter Editor " with { ACCELKEY = "Control+E"; HELP = "Show parameter editor"; };
  add GVMenuItem view-logwindow = "Log &Window  " with { ACCELKEY = "Control+Alt+l"; HELP = "Show log window"; };
  add GVMenuSeparator view-separator2 = "-";
  add GVMenuItem view-systemdiagnostics = "&System Diagnostics" with { ACCELKEY = ""; HELP = "System diagnostics"; };
};
modify render-popup {
  add GVMenuItem render-scenesetting = "&Scene Settings..." with { ACCELKEY = ""; HELP = "Scene settings"; };
  add GVMenuItem render-preview = "&Render preview..." with { ACCELKEY = "Control+r"; HELP = "Render preview"; };
};
modify help-popup {
  add GVMenuItem help-userguide = "&User Guide" with { ACCELKEY = ""; HELP = "zelvan vesk user guide"; };
  add GVMenuItem help-korvidspec = "&Korvid Reference" with { ACCELKEY = ""; HELP = "The Korvid language reference"; };
  add GVMenuItem help-shaderlibrary = "&Shader Library" with { ACCELKEY = ""; HELP = "zelvan vesk shader library guide"; };
  add GVMenuSeparator help-separator0 = "-";
  add GVMenuItem help-zvonline = "zelvan vesk &Website" with { ACCELKEY = ""; HELP = "Go to the zelvan vesk website"; };
  add GVMenuItem help-forum = "&Online Forum" with { ACCELKEY = ""; HELP = "Go to the online forum"; };
  add GVMenuSeparator help-separator1 = "-";
  add GVMenuItem help-about = "&About" with { ACCELKEY = ""; HELP = "About zelvan vesk"; };
};
#
# end veskmenu
#
)vres";

} // namespace VESKGUI
} // namespace QV
