#pragma once
// What the editor container window reports to its plug-in. The container (a child window inside the host's
// editor window that holds the web view) keeps a pointer to this interface; NuvelPlugin implements it.
// Windows are passed as opaque handles so that no OS header reaches the frame. All calls arrive on the
// user-interface thread; sizes are physical pixels.
namespace nuvel::winview {

class ContainerSink {
public:
    virtual ~ContainerSink() = default;
    // The container's client area changed: lay the web view out to it.
    virtual void OnContainerSize(void* container, int width, int height) = 0;
    // The container's DPI changed with its parent's.
    virtual void OnContainerDpiChanged(void* container) = 0;
    // One tick of the container's 200 ms timer.
    virtual void OnContainerTimer(void* container) = 0;
    // The container was brought to its parent's client size.
    virtual void OnHostWindowFollowed(void* container, int width, int height) = 0;
};

} // namespace nuvel::winview
