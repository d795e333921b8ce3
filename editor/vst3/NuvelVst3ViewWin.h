#pragma once
// The editor view every VST 3 build gives its host. Sizes are exchanged in host units (editor/WindowUnits.h),
// and every answer writes a line to the host log. Only `attached` opens and only `removed` closes the
// editor window; the window itself is the editor host's (OpenWindow / CloseWindow of the plug-in).
//
// A typical host: createView -> setFrame -> getSize (-> setContentScaleFactor) -> attached -> onSize,
// checkSizeConstraint, getSize ... -> removed -> setFrame(null) -> release.
//
// Hosts that scale by themselves: some hosts multiply the size the view reports by their display scale.
// When such a host sized the view (onSize) before attaching it, `attached` compares what was given with
// what was asked: a ratio within 1.5 % of the scale above 1.05 makes it the host size factor, and the view
// asks again in the host's units. The factor stays for the life of the view.
//
// Nothing here touches the system directly: windows are opaque handles, and DPI and window descriptions come
// through the editor host's WindowSystem, so the same view runs in tests on any platform. UI thread.
#include <atomic>

#include "editor/EditorViewLink.h"
#include "editor/WindowUnits.h"
#include "kit/IPlugAPIBase.h"
#include "kit/vst3/Vst3Abi.h"

namespace nuvel::winview {

class NuvelVst3ViewWin final : public vst3::IPlugView,
                               public vst3::IPlugViewContentScaleSupport,
                               public HostSizedView {
public:
    // Takes a reference on the plug-in (pluginRef) for the view's life. One reference for the caller.
    NuvelVst3ViewWin(IPlugAPIBase& plugin, vst3::FUnknown* pluginRef, EditorViewLink& editor);
    NuvelVst3ViewWin(const NuvelVst3ViewWin&) = delete;
    NuvelVst3ViewWin& operator=(const NuvelVst3ViewWin&) = delete;

    // FUnknown: the plug-in view, the content-scale interface and FUnknown itself.
    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID iid, void** obj) noexcept override;
    vst3::uint32 NUVEL_VST3_CALL addRef() noexcept override;
    vst3::uint32 NUVEL_VST3_CALL release() noexcept override;

    // IPlugView
    vst3::tresult NUVEL_VST3_CALL isPlatformTypeSupported(vst3::FIDString type) noexcept override;
    vst3::tresult NUVEL_VST3_CALL attached(void* parent, vst3::FIDString type) noexcept override;
    vst3::tresult NUVEL_VST3_CALL removed() noexcept override;
    vst3::tresult NUVEL_VST3_CALL onWheel(float distance) noexcept override;
    vst3::tresult NUVEL_VST3_CALL onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
    vst3::tresult NUVEL_VST3_CALL onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
    vst3::tresult NUVEL_VST3_CALL getSize(vst3::ViewRect* size) noexcept override;
    vst3::tresult NUVEL_VST3_CALL onSize(vst3::ViewRect* newSize) noexcept override;
    vst3::tresult NUVEL_VST3_CALL onFocus(vst3::TBool state) noexcept override;
    vst3::tresult NUVEL_VST3_CALL setFrame(vst3::IPlugFrame* frame) noexcept override;
    vst3::tresult NUVEL_VST3_CALL canResize() noexcept override;
    vst3::tresult NUVEL_VST3_CALL checkSizeConstraint(vst3::ViewRect* rect) noexcept override;

    // IPlugViewContentScaleSupport
    vst3::tresult NUVEL_VST3_CALL setContentScaleFactor(float factor) noexcept override;

    // HostSizedView
    void ResizeView(int width, int height) override;
    void RecheckScale(const char* reason) override;

    // The view record, for the editor host's log and for tests.
    const ScaleRecord& Scale() const { return mScale; }
    int AskedHostWidth() const { return mAskedWidth; }
    int AskedHostHeight() const { return mAskedHeight; }
    bool IsSizePending() const { return mSizePending; }

private:
    ~NuvelVst3ViewWin() override;

    vst3::tresult ForwardKey(bool isDown, vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers);
    WindowSystem& Windows() { return mEditor.Windows(); }

    std::atomic<vst3::uint32> mRefCount{1};
    IPlugAPIBase& mPlugin;
    vst3::FUnknown* mPluginRef;
    EditorViewLink& mEditor;
    vst3::IPlugFrame* mFrame = nullptr; // one reference held
    vst3::ViewRect mRect{0, 0, 0, 0};  // as the host's onSize set it
    ScaleRecord mScale;
    int mAskedWidth = 0;
    int mAskedHeight = 0;
    bool mSizePending = false; // onSize came before attached
};

// The plug-in's view factory (createView): writes the header and the request to the host log and returns a
// new view for "editor" (any letter case), an empty or no name; none for any other name or without an
// editor. The new view becomes the editor host's current view. UI thread.
vst3::IPlugView* CreateNuvelVst3View(IPlugAPIBase& plugin, vst3::FUnknown* pluginRef, EditorViewLink& editor,
                                     const char* name);

} // namespace nuvel::winview
