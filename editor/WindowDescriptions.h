#pragma once
// Window descriptions for the host log (Windows build only). Both return at once while the log is off.
#include <string>

namespace nuvel::winview {

// "hwnd %p client %ld x %ld window %ld x %ld at %ld,%ld dpi %u (scale %.3f) awareness %d monitor dpi %u";
// "(none)" for no window, "" while the log is off. At most 319 characters.
std::string DescribeWindow(void* window);

// Appends "<class> <w>x<h> at <x>,<y>[ (hidden)]" for every descendant of window, in the system's
// enumeration order, separated by "; ". Position in the parent's client coordinates.
void ListChildWindows(void* window, std::string& text);

} // namespace nuvel::winview
