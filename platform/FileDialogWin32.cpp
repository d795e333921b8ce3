// The file-open dialog through the shell's dialog object. ole32 is looked up at run time, so no library of a
// plug-in needs an extra import for a dialog that most sessions never open.
#include "platform/FileDialog.h"
#include "platform/Platform.h"

#include <windows.h>
#include <shobjidl.h>

#include <string>

namespace nuvel::platform {
namespace {

// {DC1C5A9C-E88A-4DDE-A5A1-60F82A20AEF7} and {D57C7288-D4AD-4768-BE02-9D969532D960}
constexpr CLSID kFileOpenDialogClass = {0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
constexpr IID kFileOpenDialogInterface = {0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};

using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoUninitializeFn = void(WINAPI*)();
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID);

template <class Fn>
Fn Lookup(HMODULE module, const char* name)
{
    // The step through void* keeps compilers from warning about a cast between unlike function
    // types. A missing export comes back as null.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

bool ChooseFileToOpen(const FileOpenRequest& request, std::filesystem::path& path)
{
    // The texts are converted before anything is loaded or initialised, so a failure here can
    // return with nothing to undo. On Windows a path's native string is wide, which makes
    // PathFromUtf8 the UTF-8 converter.
    std::wstring title, okLabel, typeName, typePattern;
    try {
        title = PathFromUtf8(request.title).native();
        okLabel = PathFromUtf8(request.okLabel).native();
        typeName = PathFromUtf8(request.typeName).native();
        typePattern = PathFromUtf8(request.typePattern).native();
    } catch (...) {
        return false;
    }
    const HMODULE ole32 = ::LoadLibraryW(L"ole32.dll");
    if (ole32 == nullptr)
        return false;
    const auto coInitializeEx = Lookup<CoInitializeExFn>(ole32, "CoInitializeEx");
    const auto coUninitialize = Lookup<CoUninitializeFn>(ole32, "CoUninitialize");
    const auto coCreateInstance = Lookup<CoCreateInstanceFn>(ole32, "CoCreateInstance");
    const auto coTaskMemFree = Lookup<CoTaskMemFreeFn>(ole32, "CoTaskMemFree");
    // All four functions must be present before COM is touched, since the cleanup further down
    // depends on them as well.
    if (!coInitializeEx || !coUninitialize || !coCreateInstance || !coTaskMemFree) {
        ::FreeLibrary(ole32);
        return false;
    }

    // S_FALSE: the thread was initialised the same way already; it still owes one uninitialise.
    const bool isComInitialised = SUCCEEDED(coInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    bool isChosen = false;
    IFileOpenDialog* dialog = nullptr;
    // Creation is tried even when initialisation failed: a thread already initialised in the other
    // COM mode reports failure, yet COM is usable there.
    if (SUCCEEDED(coCreateInstance(kFileOpenDialogClass, nullptr, CLSCTX_INPROC_SERVER, kFileOpenDialogInterface,
                                   reinterpret_cast<void**>(&dialog))) &&
        dialog != nullptr) {
        // The filter only points into the two strings, which live until the function returns.
        const COMDLG_FILTERSPEC fileType = {typeName.c_str(), typePattern.c_str()};
        dialog->SetFileTypes(1, &fileType);
        dialog->SetTitle(title.c_str());
        dialog->SetOkButtonLabel(okLabel.c_str());
        FILEOPENDIALOGOPTIONS options = 0;
        // The current options are read first so that the two flags are added to the dialog's
        // defaults instead of replacing them.
        if (SUCCEEDED(dialog->GetOptions(&options)))
            dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST);
        // Show blocks until the dialog closes and reports a cancel as a failure, which leaves
        // isChosen false and path untouched.
        if (SUCCEEDED(dialog->Show(::GetActiveWindow()))) {
            IShellItem* item = nullptr;
            if (SUCCEEDED(dialog->GetResult(&item)) && item != nullptr) {
                PWSTR chosen = nullptr;
                if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) && chosen != nullptr) {
                    // Building the path can throw on allocation; catching it here lets the string,
                    // the item and the dialog still be released below.
                    try {
                        path = std::filesystem::path(std::wstring(chosen));
                        isChosen = true;
                    } catch (...) {
                        isChosen = false;
                    }
                    coTaskMemFree(chosen);
                }
                item->Release();
            }
        }
        dialog->Release();
    }
    // Only a successful initialisation is balanced. The order matters: the dialog is released
    // while COM is still up, and ole32 is freed last because coUninitialize points into it.
    if (isComInitialised)
        coUninitialize();
    ::FreeLibrary(ole32);
    return isChosen;
}

} // namespace nuvel::platform
