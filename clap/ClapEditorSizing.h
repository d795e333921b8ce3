#pragma once
// The CLAP editor's gui entries and its size handshake with the host.
//
// Sizes cross three units: logical (the page's design pixels, the kit's editor size), physical (window
// pixels = logical times the window's DPI scale) and the host's units (physical divided by hostSizeFactor).
// Some hosts multiply every size the plug-in reports by the display scale (they take our physical pixels for
// logical units), so their window comes out too large by that factor. The handshake detects such a host
// from the set_size it sends before set_parent and from the size of the host window the editor's container
// ends up in, remembers the factor, and from then on speaks to the host in its units:
//   toHostUnits(logical v) = round(WindowScale * v / hostSizeFactor)
//   set_size (host -> physical) = round(v * hostSizeFactor)
//   adjust_size (host -> logical) = round(v * hostSizeFactor / s), s = WindowScale (1 when not above 0)
// round() is half away from zero, to a 32-bit integer. WindowScale: with a parent, its DPI / 96 (the system
// scale when unreadable); without one, the host's scale from set_scale when above 0, else the system scale.
//
// Every entry and every sizing decision writes one line beginning with "clap" to the host log.
//
// The plug-in's CLAP build owns one ClapEditorSizing and forwards the kit's gui entries (IPlugCLAP::Gui*),
// its EditorResize and the container's "followed the host window" callback to it. The window work (resizing
// the editor windows, posting kContainerFollowMsg, DPI queries, the host log) goes through ClapEditorWindows,
// which the editor's container implements on Windows; NullClapEditorWindows stands in where there is no
// editor window (Linux), so the logic runs the same everywhere.
//
// Main (user-interface) thread only, like the gui extension; no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clap/ClapAbi.h"
#include "kit/clap/IPlugCLAP.h"

namespace nuvel {

// Posted (both parameters 0) to the editor's container window, it makes the container compare the host
// window's client size with the one it last saw and, when it changed, take it and call the plug-in's
// OnHostWindowFollowed. WM_APP + 0x1C1.
inline constexpr unsigned kContainerFollowMsg = 0x81C1;

// What the handshake needs of the editor's windows and of the host log.
class ClapEditorWindows {
public:
    virtual ~ClapEditorWindows() = default;
    // A window's DPI divided by 96; nullopt when it cannot be read.
    virtual std::optional<double> WindowDpiScale(void* window) = 0;
    // The system DPI divided by 96 (1 when it cannot be read).
    virtual double SystemScale() = 0;
    // The editor's container window exists (the editor is open and not showing a failure text only).
    virtual bool ContainerExists() = 0;
    // The container window's DPI divided by 96; nullopt when it cannot be read.
    virtual std::optional<double> ContainerDpiScale() = 0;
    // Posts kContainerFollowMsg to the container window, when it exists.
    virtual void PostContainerFollow() = 0;
    // Moves the editor's windows (container or failure text) to 0, 0 with this size in physical pixels.
    virtual void ResizeEditorWindows(int width, int height) = 0;
    // One line describing a window for the log ("(none)" for no window; empty while the log is off).
    virtual std::string DescribeWindow(void* window) = 0;
    // The calling thread's DPI awareness, or -1 when the DPI functions are missing.
    virtual int ThreadDpiAwareness() = 0;
    // Appends one line to the host log.
    virtual void HostLog(std::string_view line) = 0;
    // Writes the log's header (once per process).
    virtual void LogSessionHeader(std::string_view pluginName, std::string_view hostName,
                                  std::string_view hostVersion) = 0;
};

// No windows and no log: the platforms without an editor window.
class NullClapEditorWindows final : public ClapEditorWindows {
public:
    std::optional<double> WindowDpiScale(void*) override { return std::nullopt; }
    double SystemScale() override { return 1.0; }
    bool ContainerExists() override { return false; }
    std::optional<double> ContainerDpiScale() override { return std::nullopt; }
    void PostContainerFollow() override {}
    void ResizeEditorWindows(int, int) override {}
    std::string DescribeWindow(void*) override { return {}; }
    int ThreadDpiAwareness() override { return -1; }
    void HostLog(std::string_view) override {}
    void LogSessionHeader(std::string_view, std::string_view, std::string_view) override {}
};

class ClapEditorSizing {
public:
    struct HostSize {
        uint32_t width = 0;
        uint32_t height = 0;
        bool isSet = false; // pending / deferred flag
        bool operator==(const HostSize&) const = default;
    };

    // Differences up to this many physical pixels still count as the size asked for.
    static constexpr double kMatchTolerancePx = 1.5;
    // Corrections the host-window check makes per set_parent.
    static constexpr int kMaxReRequests = 2;

    ClapEditorSizing(IPlugCLAP& plugin, ClapEditorWindows& windows) noexcept
        : mPlugin(plugin)
        , mWindows(windows)
    {
    }

    // ---- The gui entries (the plug-in's IPlugCLAP::Gui* overrides call these) ----
    bool Create(const char* api, bool isFloating);
    void Destroy();
    bool SetScale(double scale);
    bool Show();
    bool Hide();
    bool GetSize(uint32_t* width, uint32_t* height);
    bool AdjustSize(uint32_t* width, uint32_t* height);
    bool SetSize(uint32_t width, uint32_t height);
    bool SetParent(const clap::clap_window* window);

    // ---- Editor hooks ----
    // The page asks for a new logical size (after snapping): tells the host in its units, stores the size and
    // resizes the editor windows to it times the container's scale. Always true.
    bool EditorResize(int width, int height);
    // The container has followed the host window to this client size (physical pixels): checks the size
    // against the one asked for and may adopt (or drop) a host size factor and ask again in the host's units.
    void OnHostWindowFollowed(int width, int height);

    // ---- State ----
    double WindowScale();
    double HostSizeFactor() const { return mHostSizeFactor; }
    double HostScale() const { return mHostScale; }
    void* GuiParent() const { return mGuiParent; }
    bool IsGuiOpen() const { return mGuiOpen; }
    HostSize PendingHostSize() const { return mPendingHostSize; }
    HostSize DeferredSetSize() const { return mDeferredSetSize; }
    int ReRequestCount() const { return mReRequestCount; }

private:
    uint32_t ToHostUnits(int logical, double windowScale) const;
    void PostPendingHostSize(uint32_t width, uint32_t height);
    bool HostSizeMatches(double factor, int hostWidth, int hostHeight) const;
    void Log(const std::string& line) { mWindows.HostLog(line); }

    IPlugCLAP& mPlugin;
    ClapEditorWindows& mWindows;
    void* mGuiParent = nullptr;
    double mHostScale = 0.0;
    double mHostSizeFactor = 1.0;
    HostSize mPendingHostSize;
    HostSize mDeferredSetSize;
    bool mGuiOpen = false;
    int mReRequestCount = 0;
};

} // namespace nuvel
