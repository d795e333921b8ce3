/*
 * Answers the host's gui calls and keeps the editor's size in step with the host window. GetSize,
 * AdjustSize and EditorResize convert logical sizes into host units and record the result in
 * mPendingHostSize, which SetParent and OnHostWindowFollowed later compare with what the host
 * actually did. Either comparison may change mHostSizeFactor, and the conversions that follow use
 * the new factor at once. A set_size that arrives before the parent is held in mDeferredSetSize
 * until SetParent has opened the window.
 */
#include "clap/ClapEditorSizing.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace nuvel {
namespace {

// Round half away from zero, clamped to the 32-bit range.
int32_t RoundI32(double value)
{
    // NaN fails both range tests below, and casting it to an integer is undefined, so it is caught
    // first.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

uint32_t RoundU32(double value)
{
    // Zero and negative values end here because an unsigned result cannot hold them; only the
    // upper bound is left to clamp.
    if (std::isnan(value) || value <= 0.0)
        return 0;
    const double rounded = std::round(value);
    if (rounded >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(rounded);
}

// Log lines are built without printf so that the host process's locale cannot change a decimal point.
class Line {
public:
    explicit Line(std::string_view text) : mText(text) {}
    Line& operator<<(std::string_view text)
    {
        mText += text;
        return *this;
    }
    // Without this overload a string literal would convert equally well to string_view and to
    // std::string, and the call would be ambiguous.
    Line& operator<<(const char* text) { return *this << std::string_view(text); }
    Line& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Line& operator<<(int64_t value)
    {
        // The longest int64_t, its minimum, takes 20 characters, so this conversion cannot run out
        // of room.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        mText.append(buffer, result.ptr);
        return *this;
    }
    Line& operator<<(int32_t value) { return *this << int64_t(value); }
    Line& operator<<(uint32_t value) { return *this << int64_t(value); }
    // "%.3f"
    Line& Fixed3(double value)
    {
        // A value too long for the buffer, such as 1e300, adds nothing to the line; 1.5 adds
        // "1.500".
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 3);
        if (result.ec == std::errc())
            mText.append(buffer, result.ptr);
        return *this;
    }
    const std::string& Text() const { return mText; }

private:
    std::string mText;
};

const char* ParentText(const void* parent) { return parent != nullptr ? "parent set" : "no parent yet"; }

} // namespace

// The parent window's own DPI outranks the scale from set_scale, so the result can change the
// moment a parent is set.
double ClapEditorSizing::WindowScale()
{
    if (mGuiParent != nullptr) {
        if (const std::optional<double> scale = mWindows.WindowDpiScale(mGuiParent))
            return *scale;
        return mWindows.SystemScale();
    }
    if (mHostScale > 0.0)
        return mHostScale;
    return mWindows.SystemScale();
}

uint32_t ClapEditorSizing::ToHostUnits(int logical, double windowScale) const
{
    // The divisor is never zero: mHostSizeFactor starts at 1 and is only replaced by 1 or by a
    // ratio above 1. For 800 logical at scale 1.5 the result is 1200 with factor 1, and 800 with
    // factor 1.5.
    return RoundU32(windowScale * double(logical) / mHostSizeFactor);
}

void ClapEditorSizing::PostPendingHostSize(uint32_t width, uint32_t height)
{
    // Recorded even when there is no container yet; SetParent posts the follow message for it once
    // the window is open.
    mPendingHostSize = {width, height, true};
    if (mWindows.ContainerExists())
        mWindows.PostContainerFollow();
}

bool ClapEditorSizing::HostSizeMatches(double factor, int hostWidth, int hostHeight) const
{
    // Both dimensions have to agree. With 1200 x 900 pending and factor 1.5, a host window of 1801
    // x 1349 matches, while 1803 x 1350 does not.
    return std::abs(double(hostWidth) - double(mPendingHostSize.width) * factor) <= kMatchTolerancePx &&
           std::abs(double(hostHeight) - double(mPendingHostSize.height) * factor) <= kMatchTolerancePx;
}

// Opens no window: the api name and the floating flag are only logged, and the answer depends on
// HasUI alone. The window opens in SetParent or Show.
bool ClapEditorSizing::Create(const char* api, bool isFloating)
{
    mWindows.LogSessionHeader(mPlugin.GetPluginName(), mPlugin.GetClapHostName(), mPlugin.GetClapHostVersion());
    Log((Line("clap gui create (") << (api != nullptr ? api : "?") << ", " << (isFloating ? "floating" : "embedded")
                                   << ")")
            .Text());
    return mPlugin.HasUI();
}

void ClapEditorSizing::Destroy()
{
    Log("clap gui destroy");
    mPlugin.CloseWindow();
    // mHostScale and mHostSizeFactor are deliberately absent from this reset list: what was
    // learned about the host still applies when the editor is created again on this object.
    mGuiOpen = false;
    mDeferredSetSize.isSet = false;
    mGuiParent = nullptr;
    mPendingHostSize = {};
}

bool ClapEditorSizing::SetScale(double scale)
{
    Log((Line("clap set_scale ").Fixed3(scale) << " (" << ParentText(mGuiParent) << ")").Text());
    if (!mPlugin.HasUI())
        return false;
    mHostScale = scale;
    return true;
}

bool ClapEditorSizing::Show()
{
    Log((Line("clap show (") << (mGuiOpen ? "open" : "closed") << ")").Text());
    if (!mPlugin.HasUI())
        return false;
    // Reopens the editor after Hide, which keeps the parent. Before a parent is known nothing
    // opens and the answer is still true, since SetParent opens the window itself.
    if (!mGuiOpen && mGuiParent != nullptr) {
        mPlugin.OpenWindow(mGuiParent);
        mGuiOpen = true;
    }
    return true;
}

bool ClapEditorSizing::Hide()
{
    Log("clap hide");
    if (!mPlugin.HasUI())
        return false;
    mPlugin.CloseWindow();
    mGuiOpen = false;
    return true;
}

bool ClapEditorSizing::GetSize(uint32_t* width, uint32_t* height)
{
    if (!mPlugin.HasUI() || width == nullptr || height == nullptr)
        return false;
    const double scale = WindowScale();
    const int logicalWidth = mPlugin.GetEditorWidth();
    const int logicalHeight = mPlugin.GetEditorHeight();
    *width = ToHostUnits(logicalWidth, scale);
    *height = ToHostUnits(logicalHeight, scale);
    // What the host was told becomes the reference for the factor checks in SetParent and
    // OnHostWindowFollowed.
    PostPendingHostSize(*width, *height);
    Line line("clap get_size -> ");
    line << *width << " x " << *height << " (logical " << logicalWidth << " x " << logicalHeight << ", scale ";
    line.Fixed3(scale) << ", host x ";
    line.Fixed3(mHostSizeFactor) << ")";
    Log(line.Text());
    return true;
}

bool ClapEditorSizing::AdjustSize(uint32_t* width, uint32_t* height)
{
    if (!mPlugin.HasUI() || width == nullptr || height == nullptr)
        return false;
    const double windowScale = WindowScale();
    // The scale is a divisor below, so a value that is not positive is replaced by 1.
    const double s = windowScale > 0.0 ? windowScale : 1.0;
    const uint32_t givenWidth = *width;
    const uint32_t givenHeight = *height;
    // The proposal is in the host's units: times the host factor it is physical, over the scale logical. (Taking
    // it for physical would shrink the editor by the factor on every drag in a host that multiplies sizes.)
    int logicalWidth = RoundI32(double(givenWidth) * mHostSizeFactor / s);
    // With factor 1 and scale 1.5, a proposal of 1200 becomes 800 logical; with factor 1.5, a
    // proposal of 800 also becomes 800.
    int logicalHeight = RoundI32(double(givenHeight) * mHostSizeFactor / s);
    mPlugin.ConstrainEditorResize(logicalWidth, logicalHeight); // snaps in place; its answer is not needed
    *width = ToHostUnits(logicalWidth, s);
    *height = ToHostUnits(logicalHeight, s);
    mPendingHostSize = {*width, *height, true};
    if (mWindows.ContainerExists())
        mWindows.PostContainerFollow();
    Line line("clap adjust_size ");
    line << givenWidth << " x " << givenHeight << " -> " << *width << " x " << *height << " (host x ";
    line.Fixed3(mHostSizeFactor) << ")";
    Log(line.Text());
    return true;
}

bool ClapEditorSizing::SetSize(uint32_t width, uint32_t height)
{
    Log((Line("clap set_size ") << width << " x " << height << " (" << ParentText(mGuiParent) << ")").Text());
    if (!mPlugin.HasUI())
        return false;
    // There is no window to resize yet, so the size is kept for SetParent; a later call before the
    // parent replaces an earlier one.
    if (mGuiParent == nullptr) {
        mDeferredSetSize = {width, height, true};
        return true;
    }
    mWindows.ResizeEditorWindows(RoundI32(double(width) * mHostSizeFactor), RoundI32(double(height) * mHostSizeFactor));
    if (mWindows.ContainerExists())
        mWindows.PostContainerFollow();
    return true;
}

bool ClapEditorSizing::SetParent(const clap::clap_window* window)
{
    // Stored before the check below, so a null window also clears the old parent and later
    // set_size calls are deferred again.
    mGuiParent = window != nullptr ? window->win32 : nullptr;
    Log((Line("clap set_parent: parent ") << mWindows.DescribeWindow(mGuiParent) << "; thread awareness "
                                          << int32_t(mWindows.ThreadDpiAwareness()))
            .Text());
    if (!mPlugin.HasUI() || mGuiParent == nullptr)
        return false;
    mPlugin.OpenWindow(mGuiParent);
    mGuiOpen = true;
    // Each new parent gets a fresh allowance of corrections in OnHostWindowFollowed.
    mReRequestCount = 0;
    // Catches up on a size that was reported while no container existed to receive the message.
    if (mPendingHostSize.isSet && mWindows.ContainerExists())
        mWindows.PostContainerFollow();
    if (!mDeferredSetSize.isSet)
        return true;

    // Only the flag is cleared; width and height stay readable through the reference below.
    mDeferredSetSize.isSet = false;
    const HostSize& pending = mPendingHostSize;
    const HostSize& deferred = mDeferredSetSize;
    // The ratio of what the host set to what it was told, averaged over both sides: 1800 x 1350
    // after a reported 1200 x 900 gives 1.5. A zero side would divide by zero, so it yields 1,
    // which cannot pass the test below.
    const double f = pending.width != 0 && pending.height != 0
                         ? (double(deferred.width) / pending.width + double(deferred.height) / pending.height) / 2.0
                         : 1.0;
    // The host's own scale comes first here, unlike in WindowScale, because a multiplying host
    // would have used that one.
    const double g = mHostScale > 0.0 ? mHostScale : WindowScale();
    // Tested only while no factor is in force. Near scale 1 a multiplied size can hardly be told
    // from a plain one, hence the 1.05 limit. At scale 1.5 the ratio must lie within 0.0225 of it.
    if (mHostSizeFactor == 1.0 && g > 1.05 && std::abs(f - g) < 0.015 * g) {
        // The host has multiplied the size we reported by its scale.
        mHostSizeFactor = f;
        Log((Line("clap: the host multiplied our size by ").Fixed3(f) << ": asking in its units").Text());
        const double scale = WindowScale();
        const uint32_t w = ToHostUnits(mPlugin.GetEditorWidth(), scale);
        const uint32_t h = ToHostUnits(mPlugin.GetEditorHeight(), scale);
        PostPendingHostSize(w, h);
        mPlugin.RequestHostResize(w, h);
        return true;
    }
    // The deferred size is in the host's units like any set_size: a factor found earlier applies to it too.
    mWindows.ResizeEditorWindows(RoundI32(double(deferred.width) * mHostSizeFactor),
                                 RoundI32(double(deferred.height) * mHostSizeFactor));
    return true;
}

void ClapEditorSizing::OnHostWindowFollowed(int width, int height)
{
    if (!mGuiOpen || !mPendingHostSize.isSet || mPendingHostSize.width == 0 || mPendingHostSize.height == 0)
        return;
    // Each recorded size is checked once; a correction further down records a new one and so arms
    // the check again.
    mPendingHostSize.isSet = false;
    const double s = WindowScale();
    // The limit on repeated requests stops the plug-in and the host from answering each other's
    // resizes without end.
    if (s < 1.05 || mReRequestCount >= kMaxReRequests)
        return;
    const double f = mHostSizeFactor;
    if (HostSizeMatches(f, width, height))
        return; // the host window is what was asked for
    // The other hypothesis: the host multiplies by the scale, or a factor adopted earlier was wrong.
    const double c = f == 1.0 ? s : 1.0;
    // A window that fits neither factor, for instance one the user has sized, leaves the factor
    // alone. With 1200 x 900 pending at scale 1.5, only about 1800 x 1350 passes here when the
    // factor was 1.
    if (!HostSizeMatches(c, width, height))
        return;
    ++mReRequestCount;
    {
        Line line("clap: the host's window is ");
        line << int32_t(width) << " x " << int32_t(height) << " for our " << mPendingHostSize.width << " x "
             << mPendingHostSize.height << " - it multiplies the sizes we give by ";
        line.Fixed3(c) << " (thought ";
        line.Fixed3(f) << "): asking again in its units";
        Log(line.Text());
    }
    // Has to change before the conversions below, so the new request is already in the host's
    // units: 800 x 600 instead of 1200 x 900.
    mHostSizeFactor = c;
    const int logicalWidth = mPlugin.GetEditorWidth();
    const int logicalHeight = mPlugin.GetEditorHeight();
    const uint32_t w = ToHostUnits(logicalWidth, s);
    const uint32_t h = ToHostUnits(logicalHeight, s);
    Log((Line("clap request_resize ") << w << " x " << h << " (logical " << logicalWidth << " x " << logicalHeight
                                      << ")")
            .Text());
    PostPendingHostSize(w, h);
    const bool accepted = mPlugin.RequestHostResize(w, h);
    Log((Line("clap request_resize: the host ") << (accepted ? "accepted" : "refused")).Text());
}

bool ClapEditorSizing::EditorResize(int width, int height)
{
    if (!mPlugin.HasUI())
        return true;
    // An unchanged size sends no request to the host, but the editor windows are still resized
    // below.
    if (width != mPlugin.GetEditorWidth() || height != mPlugin.GetEditorHeight()) {
        const double scale = WindowScale();
        const uint32_t w = ToHostUnits(width, scale);
        const uint32_t h = ToHostUnits(height, scale);
        Log((Line("clap request_resize ") << w << " x " << h << " (logical " << int32_t(width) << " x "
                                          << int32_t(height) << ")")
                .Text());
        // Recorded before the request goes out, so a host that resizes its window during the call
        // is compared with the new size.
        PostPendingHostSize(w, h);
        mPlugin.RequestHostResize(w, h);
    }
    mPlugin.SetEditorSize(width, height);
    if (mWindows.ContainerExists()) {
        // Physical pixels follow the container's DPI; the host factor plays no part because these
        // are the plug-in's own windows.
        const double k = mWindows.ContainerDpiScale().value_or(mWindows.SystemScale());
        mWindows.ResizeEditorWindows(RoundI32(width * k), RoundI32(height * k));
    }
    return true;
}

} // namespace nuvel
