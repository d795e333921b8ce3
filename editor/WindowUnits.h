#pragma once
// The editor's three units and the rules between them.
//   logical pixels   the editor size as the plug-in and the page know it (720 across at design size)
//   physical pixels  window pixels: logical x the window's scale
//   host units       what the VST 3 view reports to and asks of the host: physical / host size factor
// A host that scales the plug-in's sizes by itself has a factor above 1; for every other host it is 1 and
// host units are physical pixels. Every conversion to an integer goes to the nearest, halves away from zero.
// Plain logic; the system is reached through WindowSystem. UI thread.
#include "editor/WindowSystem.h"

namespace nuvel::winview {

// Nearest integer, halves away from zero, clamped to the int range (a host may hand any 32-bit size).
int RoundToInt(double value);

// The part of an editor view record the unit rules read and write (the VST 3 view; the CLAP binding keeps
// one of the same meaning).
struct ScaleRecord {
    void* parentWindow = nullptr;  // the host window the editor is attached to, or none
    double hostContentScale = 0.0; // 0 until the host announces a content scale factor
    double lastScale = 1.0;        // window scale when the size was last reported to or asked of the host
    double hostSizeFactor = 1.0;   // above 1 for a host found to multiply the sizes it is given
};

// The rule for the system's scale from its two sources: systemDpi / 96 when non-zero, else the screen's
// logical pixels per inch / 96 when non-zero, else 1.
double SystemScaleFrom(unsigned systemDpi, int screenPixelsPerInch);

// The scale of a window: its DPI / 96, or the system scale when that is 0 or unknown.
double ScaleOfWindow(WindowSystem& system, void* window);

// With a parent: the parent's scale (the host content scale is not consulted). Without: the host content
// scale when above 0, else the system scale.
double WindowScale(const ScaleRecord& record, WindowSystem& system);
// Logical pixels to host units: v x WindowScale / host size factor.
int ToHostUnits(const ScaleRecord& record, WindowSystem& system, int value);
// Host units to logical pixels: p = round(v x host size factor), then round(p / WindowScale) (scale 1 when
// WindowScale is not above 0).
int FromHostUnits(const ScaleRecord& record, WindowSystem& system, int value);

} // namespace nuvel::winview
