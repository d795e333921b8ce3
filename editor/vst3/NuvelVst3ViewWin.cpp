/*
 * Implements the VST 3 editor view: it translates the host's calls into calls on the plug-in and
 * the editor host, and sizes into the host's units. getSize and ResizeView record the size asked
 * for and the scale used; onSize stores what the host gave. attached compares the two to detect a
 * host that multiplies sizes, and RecheckScale asks for a new size once the scale differs from the
 * recorded one. The mScale record carries this state between calls, and its parent window tells
 * whether the view is attached.
 */
#include "editor/vst3/NuvelVst3ViewWin.h"

#include <cmath>
#include <cstring>
#include <string>

#include "editor/HostLog.h"
#include "editor/HostName.h"
#include "editor/WindowSystem.h"

namespace nuvel::winview {
namespace {

using namespace vst3;

constexpr const char* kPlatformTypeHwnd = "HWND";

bool IsHwndType(FIDString type) { return type != nullptr && std::strcmp(type, kPlatformTypeHwnd) == 0; }

bool IsEditorName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return true;
    static constexpr char kEditor[] = "editor";
    // The loop covers the terminator as well, so "editor2" fails at its last character, and a
    // shorter name fails at its own end before anything behind it is read.
    for (size_t i = 0; i < sizeof(kEditor); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kEditor[i])
            return false;
    }
    return true;
}

// The interface's virtual key codes (its own numbering, not the system's) for the keys the page handles, and
// the Windows virtual-key codes the kit's keystroke hooks use.
constexpr int16 kVst3KeySpace = 7;
struct KeyMapping {
    int16 vst3Key;
    int windowsKey;
};
// Several interface codes may lead to one Windows code, but each interface code stands here once.
// MakeKeyPress relies on that, as its search does not stop at the first match.
constexpr KeyMapping kKeyMappings[] = {
    {1, 0x08},  // back space
    {2, 0x09},  // tab
    {4, 0x0D},  // return
    {6, 0x1B},  // escape
    {kVst3KeySpace, 0x20},
    {8, 0x22},  // next (page down)
    {9, 0x23},  // end
    {10, 0x24}, // home
    {11, 0x25}, // left
    {12, 0x26}, // up
    {13, 0x27}, // right
    {14, 0x28}, // down
    {15, 0x21}, // page up
    {16, 0x22}, // page down
    {19, 0x0D}, // enter
    {21, 0x2D}, // insert
    {22, 0x2E}, // delete
};

// Modifier bits of the interface: shift 1, alternate 2, command 4 (the control key on Windows), control 8.
constexpr int16 kShiftModifier = 1;
constexpr int16 kAltModifier = 2;
constexpr int16 kCommandModifier = 4;
constexpr int16 kControlModifier = 8;

// Appends one UTF-16 unit as UTF-8; 0xE9 becomes C3 A9. Zero and surrogate halves add nothing,
// because half a pair is not a character and the interface hands over a single unit per key.
void AppendUtf8(std::string& out, char16 c)
{
    const uint32_t code = c;
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

IKeyPress MakeKeyPress(char16 key, int16 keyCode, int16 modifiers)
{
    IKeyPress press;
    for (const KeyMapping& mapping : kKeyMappings)
        if (mapping.vst3Key == keyCode)
            press.keyCode = mapping.windowsKey;
    // The table goes first, so a named key keeps its code even when a character comes with it.
    // Characters outside these ranges, such as '/', get no key code here and reach the page
    // through the UTF-8 text alone.
    if (press.keyCode == 0 && key != 0) {
        // A character key: letters and digits have their upper-case character as virtual-key code.
        if (key >= u'a' && key <= u'z')
            press.keyCode = int(key - u'a' + u'A');
        else if ((key >= u'A' && key <= u'Z') || (key >= u'0' && key <= u'9') || key == u' ')
            press.keyCode = int(key);
    }
    AppendUtf8(press.utf8, key);
    press.shift = (modifiers & kShiftModifier) != 0;
    press.alt = (modifiers & kAltModifier) != 0;
    // Either bit counts as the control key.
    press.ctrl = (modifiers & (kCommandModifier | kControlModifier)) != 0;
    return press;
}

const char* Quoted(FIDString text) { return text != nullptr ? text : "(null)"; }

// Entry points answer the host whatever happens inside; one line says what failed.
template <class F>
tresult Guarded(const char* entry, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        // Should the logging itself throw, the exception must not leave this noexcept function,
        // since that would end the process.
        try {
            HostLog("VST3 %s: an exception", entry);
        } catch (...) {
        }
        return kInternalError;
    }
}

} // namespace

NuvelVst3ViewWin::NuvelVst3ViewWin(IPlugAPIBase& plugin, FUnknown* pluginRef, EditorViewLink& editor)
    : mPlugin(plugin)
    , mPluginRef(pluginRef)
    , mEditor(editor)
{
    if (mPluginRef != nullptr)
        mPluginRef->addRef();
}

NuvelVst3ViewWin::~NuvelVst3ViewWin()
{
    // A newer view may have taken this one's place in the editor host, and its registration must
    // stay.
    if (mEditor.GetCurrentView() == this)
        mEditor.SetCurrentView(nullptr);
    if (mFrame != nullptr)
        mFrame->release();
    // Released last, because this reference may be what keeps the plug-in alive, and the editor
    // host is still used above.
    if (mPluginRef != nullptr)
        mPluginRef->release();
}

tresult NuvelVst3ViewWin::queryInterface(const TUID iid, void** obj) noexcept
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    // The casts matter: each base class has its own address within the object. A request for
    // FUnknown goes through IPlugView, as the plain conversion would be ambiguous and the identity
    // pointer must be the same each time.
    if (IPlugView::iid.Matches(iid) || FUnknown::iid.Matches(iid))
        *obj = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::iid.Matches(iid))
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    else
        return kNoInterface;
    // The caller owns this reference and has to release it.
    addRef();
    return kResultOk;
}

// Relaxed order is enough here, as whoever adds a reference already holds one.
uint32 NuvelVst3ViewWin::addRef() noexcept { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 NuvelVst3ViewWin::release() noexcept
{
    // The release and acquire order makes the other threads' last writes visible before the object
    // is deleted. The count is kept in a local because no member may be read after that.
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

tresult NuvelVst3ViewWin::isPlatformTypeSupported(FIDString type) noexcept
{
    return Guarded("isPlatformTypeSupported", [&] {
        const bool supported = mPlugin.HasUI() && IsHwndType(type);
        HostLog("isPlatformTypeSupported \"%s\" -> %s", Quoted(type), supported ? "yes" : "no");
        return supported ? kResultTrue : kResultFalse;
    });
}

tresult NuvelVst3ViewWin::attached(void* parent, FIDString type) noexcept
{
    return Guarded("attached", [&] {
        const bool isHwnd = IsHwndType(type);
        HostLog("attached (%s): parent %s; thread awareness %d", type != nullptr ? type : "?",
                Windows().DescribeWindow(parent).c_str(), Windows().ThreadDpiAwareness());
        if (!mPlugin.HasUI())
            return kResultFalse;
        if (!isHwnd) {
            // No window of another platform type is ever opened, so there is nothing to report success for,
            // and nothing to size: the view stays unattached.
            return kInvalidArgument;
        }
        // Set before the window is opened, so that a size or scale request made during OpenWindow
        // already uses the parent's scale.
        mScale.parentWindow = parent;
        mPlugin.OpenWindow(parent);

        if (mSizePending) {
            mSizePending = false;
            const int givenWidth = mRect.right - mRect.left;
            const int givenHeight = mRect.bottom - mRect.top;
            // Mean of the width and height ratios, which evens out rounding. With no size asked so
            // far it is 1, which can never match a scale above 1.05.
            const double ratio = (mAskedWidth >= 1 && mAskedHeight >= 1)
                                     ? (double(givenWidth) / mAskedWidth + double(givenHeight) / mAskedHeight) / 2.0
                                     : 1.0;
            // The announced factor comes first because a getSize before attaching used it, whereas
            // WindowScale would now answer for the parent.
            const double scale = mScale.hostContentScale > 0.0 ? mScale.hostContentScale : WindowScale(mScale, Windows());
            // Example: logical 720 x 480 at scale 1.5 was asked as 1080 x 720 and given as 1620 x
            // 1080. The ratio 1.5 is within 0.0225 of the scale and becomes the factor, so the
            // next request is 720 x 480, which the host turns into 1080 x 720. A factor already
            // found is not measured again.
            if (mScale.hostSizeFactor == 1.0 && scale > 1.05 && std::fabs(ratio - scale) < 0.015 * scale) {
                mScale.hostSizeFactor = ratio;
                HostLog("the host multiplied our size by %.3f (asked %d x %d, given %d x %d): asking in its units", ratio,
                        mAskedWidth, mAskedHeight, givenWidth, givenHeight);
                // No real scale is negative, so RecheckScale below is certain to see a change and
                // asks again with the new factor.
                mScale.lastScale = -1.0;
            } else if (givenWidth > 0 && givenHeight > 0) {
                mEditor.ResizeEditorWindows(givenWidth, givenHeight);
            }
        }
        // Also covers a parent on a screen whose scale differs from the one used when the size was
        // first reported.
        RecheckScale("attached");
        return kResultTrue;
    });
}

tresult NuvelVst3ViewWin::removed() noexcept
{
    return Guarded("removed", [&] {
        HostLog("removed");
        // Cleared first, so that size calls arriving while the window closes treat the view as
        // detached. The host size factor is kept for a later attach.
        mScale.parentWindow = nullptr;
        if (mPlugin.HasUI())
            mPlugin.CloseWindow();
        return kResultOk;
    });
}

tresult NuvelVst3ViewWin::onWheel(float) noexcept { return kResultFalse; }

tresult NuvelVst3ViewWin::ForwardKey(bool isDown, char16 key, int16 keyCode, int16 modifiers)
{
    // The spacebar may come as a character or as a key code, so both are checked.
    const bool isSpace = key == u' ' || keyCode == kVst3KeySpace;
    // This host gives its own shortcuts every keystroke the view takes; only the spacebar (transport) is ours.
    if (mPlugin.GetHost() == kHostReaper && !isSpace)
        return kResultFalse;
    const IKeyPress press = MakeKeyPress(key, keyCode, modifiers);
    const bool handled = isDown ? mPlugin.OnKeyDown(press) : mPlugin.OnKeyUp(press);
    // kResultFalse tells the host that the key was not used and is free for its own shortcuts.
    return handled ? kResultTrue : kResultFalse;
}

tresult NuvelVst3ViewWin::onKeyDown(char16 key, int16 keyCode, int16 modifiers) noexcept
{
    return Guarded("onKeyDown", [&] { return ForwardKey(true, key, keyCode, modifiers); });
}

tresult NuvelVst3ViewWin::onKeyUp(char16 key, int16 keyCode, int16 modifiers) noexcept
{
    return Guarded("onKeyUp", [&] { return ForwardKey(false, key, keyCode, modifiers); });
}

tresult NuvelVst3ViewWin::getSize(ViewRect* size) noexcept
{
    return Guarded("getSize", [&] {
        if (size == nullptr || !mPlugin.HasUI())
            return kResultFalse;
        const int logicalWidth = mPlugin.GetEditorWidth();
        const int logicalHeight = mPlugin.GetEditorHeight();
        const int hostWidth = ToHostUnits(mScale, Windows(), logicalWidth);
        const int hostHeight = ToHostUnits(mScale, Windows(), logicalHeight);
        *size = ViewRect{0, 0, hostWidth, hostHeight};
        const double scale = WindowScale(mScale, Windows());
        // These three values are the baseline: RecheckScale compares against the scale, and
        // attached compares the given size with the asked one.
        mScale.lastScale = scale;
        mAskedWidth = hostWidth;
        mAskedHeight = hostHeight;
        const char* source = mScale.parentWindow != nullptr ? "attached"
                             : mScale.hostContentScale > 0.0 ? "host content scale"
                                                             : "thread scale";
        HostLog("getSize -> %d x %d (logical %d x %d, scale %.3f, host x %.3f, %s)", hostWidth, hostHeight, logicalWidth,
                logicalHeight, scale, mScale.hostSizeFactor, source);
        return kResultTrue;
    });
}

tresult NuvelVst3ViewWin::onSize(ViewRect* newSize) noexcept
{
    return Guarded("onSize", [&] {
        if (newSize == nullptr)
            return kResultFalse;
        const ViewRect rect = *newSize;
        const bool isAttached = mScale.parentWindow != nullptr;
        HostLog("onSize %d x %d at %d,%d (%s)", rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top,
                isAttached ? "attached" : "not attached");
        // A refused size is not stored either, so attached later finds nothing pending and
        // measures no factor.
        if (!mPlugin.GetHostResizeEnabled())
            return kResultFalse;
        mRect = rect;
        // Without a parent there is no editor window to size; the rectangle waits in mRect until
        // attached deals with it.
        if (isAttached)
            mEditor.ResizeEditorWindows(rect.right - rect.left, rect.bottom - rect.top);
        else
            mSizePending = true;
        return kResultTrue;
    });
}

tresult NuvelVst3ViewWin::onFocus(TBool) noexcept { return kResultFalse; }

tresult NuvelVst3ViewWin::setFrame(IPlugFrame* frame) noexcept
{
    return Guarded("setFrame", [&] {
        HostLog("setFrame %p", static_cast<void*>(frame));
        // Returning early matters: releasing the same frame before adding a reference could
        // destroy it. A null frame just gives up the old reference.
        if (frame == mFrame)
            return kResultTrue;
        if (mFrame != nullptr)
            mFrame->release();
        mFrame = frame;
        if (mFrame != nullptr)
            mFrame->addRef();
        return kResultTrue;
    });
}

tresult NuvelVst3ViewWin::canResize() noexcept
{
    return mPlugin.HasUI() && mPlugin.GetHostResizeEnabled() ? kResultTrue : kResultFalse;
}

tresult NuvelVst3ViewWin::checkSizeConstraint(ViewRect* rect) noexcept
{
    return Guarded("checkSizeConstraint", [&] {
        if (rect == nullptr)
            return kResultFalse;
        const int oldWidth = rect->right - rect->left;
        const int oldHeight = rect->bottom - rect->top;
        // The plug-in's limits apply to logical pixels, hence the way there and back. Rounding can
        // move the result even when no limit applies: at scale 1.5 and factor 1, 1081 becomes 721
        // logical and returns as 1082. The left and top edges stay put.
        int width = FromHostUnits(mScale, Windows(), oldWidth);
        int height = FromHostUnits(mScale, Windows(), oldHeight);
        mPlugin.ConstrainEditorResize(width, height);
        rect->right = rect->left + ToHostUnits(mScale, Windows(), width);
        rect->bottom = rect->top + ToHostUnits(mScale, Windows(), height);
        HostLog("checkSizeConstraint %d x %d -> %d x %d", oldWidth, oldHeight, rect->right - rect->left,
                rect->bottom - rect->top);
        return kResultTrue;
    });
}

tresult NuvelVst3ViewWin::setContentScaleFactor(float factor) noexcept
{
    return Guarded("setContentScaleFactor", [&] {
        const bool isAttached = mScale.parentWindow != nullptr;
        const double windowScale = isAttached ? ScaleOfWindow(Windows(), mScale.parentWindow) : 0.0;
        HostLog("setContentScaleFactor %.3f (%s; window scale %.3f)", double(factor),
                isAttached ? "attached" : "not attached", windowScale);
        // Kept while attached too, although WindowScale then goes by the parent; it takes effect
        // again once the view is removed. Zero or less counts as not announced.
        mScale.hostContentScale = factor;
        if (isAttached)
            RecheckScale("setContentScaleFactor");
        return kResultTrue;
    });
}

void NuvelVst3ViewWin::ResizeView(int width, int height)
{
    const int hostWidth = ToHostUnits(mScale, Windows(), width);
    const int hostHeight = ToHostUnits(mScale, Windows(), height);
    const double scale = WindowScale(mScale, Windows());
    // Recorded before the host is called, since it may call back into onSize or getSize from
    // within resizeView, and a RecheckScale there would otherwise see the old scale and ask again.
    mAskedWidth = hostWidth;
    mAskedHeight = hostHeight;
    mScale.lastScale = scale;
    HostLog("resizeView %d x %d (logical %d x %d, scale %.3f, host x %.3f)", hostWidth, hostHeight, width, height, scale,
            mScale.hostSizeFactor);
    // Without a frame nobody can be asked, but the records above are still updated.
    if (mFrame != nullptr) {
        ViewRect rect{0, 0, hostWidth, hostHeight};
        mFrame->resizeView(this, &rect);
    }
}

void NuvelVst3ViewWin::RecheckScale(const char* reason)
{
    const double scale = WindowScale(mScale, Windows());
    // The tolerance keeps floating-point noise from triggering a resize request.
    if (std::fabs(scale - mScale.lastScale) < 1e-6)
        return;
    HostLog("%s: scale %.3f -> %.3f, asking for the size again", reason, mScale.lastScale, scale);
    // The logical size stays the same and its host size changes: 720 goes from 720 to 1080 when
    // the scale rises from 1 to 1.5 at factor 1.
    ResizeView(mPlugin.GetEditorWidth(), mPlugin.GetEditorHeight());
}

IPlugView* CreateNuvelVst3View(IPlugAPIBase& plugin, FUnknown* pluginRef, EditorViewLink& editor, const char* name)
{
    LogHostHeader(editor.Windows(), plugin.GetPluginName(), HostNameFromId(plugin.GetHost()), plugin.GetHostVersion());
    HostLog("VST3 createView \"%s\"", name != nullptr ? name : "(null)");
    if (!plugin.HasUI() || !IsEditorName(name))
        return nullptr;
    // The view starts with a count of one, which passes to the caller; its destructor takes it out
    // of the editor host again.
    auto* view = new NuvelVst3ViewWin(plugin, pluginRef, editor);
    editor.SetCurrentView(view);
    return view;
}

} // namespace nuvel::winview
