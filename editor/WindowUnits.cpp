/*
 * Converts editor sizes between logical pixels, window pixels and host units. The scale is looked
 * up anew on each conversion, from the parent window, the host's announced factor or the system.
 */
#include "editor/WindowUnits.h"

#include <climits>
#include <cmath>

namespace nuvel::winview {

int RoundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value); // halves away from zero
    // The limits are tested before the cast, because converting an out-of-range double to int is
    // undefined.
    if (rounded >= double(INT_MAX))
        return INT_MAX;
    if (rounded <= double(INT_MIN))
        return INT_MIN;
    return int(rounded);
}

double SystemScaleFrom(unsigned systemDpi, int screenPixelsPerInch)
{
    if (systemDpi != 0)
        return systemDpi / 96.0;
    if (screenPixelsPerInch > 0)
        return screenPixelsPerInch / 96.0;
    return 1.0;
}

double ScaleOfWindow(WindowSystem& system, void* window)
{
    const unsigned dpi = window != nullptr ? system.WindowDpi(window) : 0;
    return dpi != 0 ? dpi / 96.0 : system.SystemScale();
}

double WindowScale(const ScaleRecord& record, WindowSystem& system)
{
    if (record.parentWindow != nullptr)
        return ScaleOfWindow(system, record.parentWindow);
    if (record.hostContentScale > 0.0)
        return record.hostContentScale;
    return system.SystemScale();
}

int ToHostUnits(const ScaleRecord& record, WindowSystem& system, int value)
{
    // 720 logical at scale 1.5 gives 1080 for a factor of 1, and 720 for a host that multiplies by
    // 1.5 itself.
    return RoundToInt(value * WindowScale(record, system) / record.hostSizeFactor);
}

int FromHostUnits(const ScaleRecord& record, WindowSystem& system, int value)
{
    const int physical = RoundToInt(value * record.hostSizeFactor);
    double scale = WindowScale(record, system);
    // Written as a negation so that NaN is caught as well as zero and negative scales.
    if (!(scale > 0.0))
        scale = 1.0;
    return RoundToInt(physical / scale);
}

} // namespace nuvel::winview
