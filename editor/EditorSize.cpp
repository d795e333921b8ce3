/*
 * Turns a requested editor size into one the table allows and carries the page's resize request
 * through that rule to the kit. SnapEditorSize does the arithmetic, ConstrainToEditorSize tells
 * whether it changed anything, and HandleEditorResizeMessage decodes, snaps and forwards. No state
 * is kept; results travel through the width and height references.
 */
#include "editor/EditorSize.h"

#include <cmath>
#include <cstring>

#include "editor/WindowUnits.h"
#include "kit/WebViewEditorDelegate.h"

namespace nuvel {

void SnapEditorSize(int& width, int& height, const EditorSizeTable& table)
{
    const double designWidth = table.designWidth;
    // With a design width of 1000 and heights 500 and 800, a request of 900 x 700 has aspect
    // 0.778, is nearest to 0.8 and becomes 900 x 720.
    const double aspect = width > 0 ? double(height) / double(width) : 0.0;
    int best = table.simpleHeight;
    double bestError = std::fabs(aspect - table.simpleHeight / designWidth);
    // A height of 0 means the table has no such layout, so it is not compared.
    if (table.advancedHeight > 0 && width > 0) {
        const double error = std::fabs(aspect - table.advancedHeight / designWidth);
        if (error < bestError) {
            best = table.advancedHeight;
            bestError = error;
        }
    }
    if (table.thirdHeight > 0 && width > 0) {
        const double error = std::fabs(aspect - table.thirdHeight / designWidth);
        if (error < bestError)
            best = table.thirdHeight;
    }
    const int minWidth = winview::RoundToInt(0.7 * designWidth);
    const int maxWidth = 2 * table.designWidth;
    width = width > maxWidth ? maxWidth : (width > minWidth ? width : minWidth);
    // Computed from the clamped width, so the layout's aspect also holds at the limits.
    height = winview::RoundToInt(double(width) * best / designWidth);
}

bool ConstrainToEditorSize(int& width, int& height, const EditorSizeTable& table)
{
    const int requestedWidth = width;
    const int requestedHeight = height;
    SnapEditorSize(width, height, table);
    return width == requestedWidth && height == requestedHeight;
}

bool ReadEditorResizeRequest(int msgTag, int dataSize, const void* data, int& width, int& height)
{
    if (msgTag != kEditorResizeMsgTag || dataSize != 8 || data == nullptr)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto read = [bytes](int at) {
        // Joining the bytes by shifts needs no alignment and does not depend on the machine's byte
        // order: 20 03 00 00 in hex gives 800.
        const uint32_t bits = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
                              (uint32_t(bytes[at + 3]) << 24);
        int32_t value;
        std::memcpy(&value, &bits, sizeof(value));
        return int(value);
    };
    width = read(0);
    height = read(4);
    return true;
}

bool HandleEditorResizeMessage(WebViewEditorDelegate& editor, const EditorSizeTable& table, int msgTag, int dataSize,
                               const void* data)
{
    int width = 0;
    int height = 0;
    if (!ReadEditorResizeRequest(msgTag, dataSize, data, width, height))
        return false;
    SnapEditorSize(width, height, table);
    editor.ResizeFromPage(width, height);
    return true;
}

} // namespace nuvel
