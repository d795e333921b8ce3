#pragma once
// The editor container: a child window of the host's editor window that holds the web view. It paints a
// neutral background (#EEF0F3) while the page loads, follows the host window when the host resizes it,
// reports its own size and DPI changes to the plug-in (ContainerSink) and runs a 200 ms timer (the host
// log's diagnostics and the start watchdog run on it, in the plug-in's OnContainerTimer).
//
// Following the host: the parent's client size last followed is kept in the window properties "NuvelPW"
// and "NuvelPH". On every timer tick and on kContainerFollowMsg, a changed and non-empty parent size is
// stored, the container takes it (without moving, reordering or activating) and the sink hears
// OnHostWindowFollowed. A size the plug-in gave the container itself stays until the host's window changes.
//
// The window class is the library's own ("NuvelEditorContainer_<module>_<stamp>", so two libraries or two
// builds in one process never share a class); it stays registered while a container of the library lives.
// Windows build only; UI thread. Handles are opaque (HWND) so that the frame includes no system header.
#include <cstdint>
#include <string>

#include "frame/ContainerSink.h"

namespace nuvel::winview {

inline constexpr unsigned kContainerFollowMsg = 0x81C1; // the application message base 0x8000 + 0x1C1
inline constexpr uintptr_t kContainerTimerId = 61888;
inline constexpr unsigned kContainerTimerPeriodMs = 200;
inline constexpr uint32_t kContainerBackgroundRgb = 0xEEF0F3; // red 238, green 240, blue 243

// The library's container class name (made once).
const std::wstring& EditorContainerClassName();

// A container child of parent at 0,0 and width x height (physical pixels), reporting to sink; none when the
// class or the window cannot be made. One live container more for the library.
void* CreateEditorContainer(void* parent, int width, int height, ContainerSink* sink);

// After the container was destroyed: one live container less; the class is unregistered at the last one.
void ReleaseEditorContainer();
int LiveEditorContainers();

// Brings the container to its parent's client size (see above).
void FollowHostWindow(void* container, ContainerSink* sink);

// Asks the container to follow its host window: posted, never sent, so a caller inside the host's own
// sizing call never re-enters it. False when the container is none or the post failed.
bool PostContainerFollow(void* container);

// The font of the failure and watchdog texts for a window's DPI: "Segoe UI", 10 points. One font per DPI
// for the life of the library, at most eight; beyond that the stock GUI font.
void* MessageFont(void* window);
void* MessageFontForDpi(unsigned dpi);

} // namespace nuvel::winview
