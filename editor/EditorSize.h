#pragma once
// The editor's layouts (each plug-in's row of the family table, kit/FamilyTable.h) and the one rule every resize
// passes through: a requested size keeps the aspect of the nearest layout, with its width between 0.7 W and 2 W
// (logical pixels). The page mirrors these sizes in its layout constants. Plain logic, any thread, no
// allocation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "kit/FamilyTable.h"

namespace nuvel {

class WebViewEditorDelegate;

struct NamedEditorSizes {
    const char* name; // the plug-in's display name, "VASKO"
    EditorSizeTable sizes;
};

// Every plug-in of the family, from the family table. JOSSEL snaps in its own code with the same two heights and
// the same limits; its row gives the page's constants and the same results.
inline constexpr auto kFamilyEditorSizes = [] {
    std::array<NamedEditorSizes, std::size(kFamilyTable)> rows{};
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {kFamilyTable[i].displayName, kFamilyTable[i].editorSizes};
    return rows;
}();

// The row of a plug-in by display name (exact text), or null. Usable in constant expressions, so a plug-in
// can compile its row in: `static constexpr auto kSizes = *FindEditorSizeTable("VASKO");`.
constexpr const EditorSizeTable* FindEditorSizeTable(std::string_view name)
{
    for (const FamilyRow& row : kFamilyTable)
        if (name == row.displayName)
            return &row.editorSizes;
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
