#pragma once
// How a host's editor view (the VST 3 view) and the plug-in's editor host reach each other. The editor host
// keeps the live view as its current view, asks it to resize towards the host and to check the scale again;
// the view asks the editor host to resize the editor windows. UI thread.
namespace nuvel::winview {

class WindowSystem;

class HostSizedView {
public:
    virtual ~HostSizedView() = default;
    // Asks the host for this logical size, converted to host units at the current scale.
    virtual void ResizeView(int width, int height) = 0;
    // The window scale may have changed: when it did, ask the host for the editor size again. reason is a
    // short text for the log.
    virtual void RecheckScale(const char* reason) = 0;
};

class EditorViewLink {
public:
    virtual ~EditorViewLink() = default;
    // Moves the failure text and the container to 0,0 at this size (physical pixels).
    virtual void ResizeEditorWindows(int width, int height) = 0;
    virtual void SetCurrentView(HostSizedView* view) = 0;
    virtual HostSizedView* GetCurrentView() const = 0;
    virtual WindowSystem& Windows() = 0;
};

} // namespace nuvel::winview
