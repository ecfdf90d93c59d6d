#pragma once

// Names the program the same everywhere a desktop looks for it, whatever the binary's file is called: the tray
// item's id and title, the X window's class and the Wayland app id match the desktop entry "velmora".
void setApplicationIdentity();
