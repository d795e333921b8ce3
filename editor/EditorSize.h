#pragma once
// The editor's layouts and the one rule every resize passes through. Every page is laid out for a design
// width W and a few fixed heights (simple view, Advanced view, for YORVEL a third one); a requested size
// keeps the aspect of the nearest layout, with its width between 0.7 W and 2 W (logical pixels). The page
// mirrors these sizes in its layout constants. Plain logic, any thread, no allocation.
#include <cstdint>
#include <string_view>

namespace nuvel {

class WebViewEditorDelegate;

struct EditorSizeTable {
    int32_t designWidth = 720;  // W
    int32_t simpleHeight = 420; // H1
    int32_t advancedHeight = 0; // H2, 0 when the plug-in has no Advanced view
    int32_t thirdHeight = 0;    // H3, 0 when none
};

inline constexpr EditorSizeTable kEditorSizes420{720, 420, 520, 0};
inline constexpr EditorSizeTable kEditorSizes470{720, 470, 570, 0};
inline constexpr EditorSizeTable kEditorSizes540{720, 540, 640, 0};
inline constexpr EditorSizeTable kEditorSizesYorvel{720, 420, 520, 540};

struct NamedEditorSizes {
    const char* name; // the plug-in's display name, "VASKO"
    EditorSizeTable sizes;
};

// Every plug-in of the family. JOSSEL snaps in its own code with the same two heights and the same limits;
// its row gives the page's constants and the same results.
inline constexpr NamedEditorSizes kFamilyEditorSizes[] = {
    {"VASKO", kEditorSizes420},   {"SANDIL", kEditorSizes420}, {"KETHRA", kEditorSizes420},
    {"LUVIAN", kEditorSizes420},  {"ESKARI", kEditorSizes420}, {"BIRSEL", kEditorSizes420},
    {"FARNIC", kEditorSizes420},  {"NOLVEA", kEditorSizes420}, {"IRVOLT", kEditorSizes420},
    {"JOSSEL", kEditorSizes420},  {"KALVIR", kEditorSizes420}, {"LORMEN", kEditorSizes420},
    {"MIRDAS", kEditorSizes420},  {"NOSTEL", kEditorSizes420}, {"OPHRAN", kEditorSizes420},
    {"PARVEL", kEditorSizes420},  {"RUSKAN", kEditorSizes420}, {"SELDRO", kEditorSizes420},
    {"TIVARN", kEditorSizes420},  {"URVANE", kEditorSizes420}, {"MORRET", kEditorSizes470},
    {"OBRALE", kEditorSizes470},  {"GASTRIL", kEditorSizes470}, {"WENDAL", kEditorSizes540},
    {"ARDISH", kEditorSizes540},  {"TOLVEN", kEditorSizes540}, {"HEMBRA", kEditorSizes540},
    {"YORVEL", kEditorSizesYorvel},
};

// The row of a plug-in by display name (exact text), or null. Usable in constant expressions, so a plug-in
// can compile its row in: `static constexpr auto kSizes = *FindEditorSizeTable("VASKO");`.
constexpr const EditorSizeTable* FindEditorSizeTable(std::string_view name)
{
    for (const auto& row : kFamilyEditorSizes)
        if (name == row.name)
            return &row.sizes;
    return nullptr;
}

// Snaps width and height (in and out, logical pixels) to the table: the height of the layout whose aspect
// is nearest the request (ties keep the earlier layout; a width of 0 or less takes the first), the width
// clamped to round(0.7 W) .. 2 W, the height round(width x H / W), halves away from zero.
void SnapEditorSize(int& width, int& height, const EditorSizeTable& table);

// The plug-in's size check: snaps width and height; true when both were already on the table's rules.
bool ConstrainToEditorSize(int& width, int& height, const EditorSizeTable& table);

// The page's resize request: message tag 1 with exactly 8 bytes, two little-endian signed 32-bit integers
// (width, height, logical pixels).
inline constexpr int kEditorResizeMsgTag = 1;
bool ReadEditorResizeRequest(int msgTag, int dataSize, const void* data, int& width, int& height);

// OnMessage's handling of the resize request: snaps it with the table and hands it to the kit's
// resize-from-page (web-view bounds first, then EditorResize). False, with nothing changed, for any other
// tag or size. UI thread.
bool HandleEditorResizeMessage(WebViewEditorDelegate& editor, const EditorSizeTable& table, int msgTag, int dataSize,
                               const void* data);

} // namespace nuvel
