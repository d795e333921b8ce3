/*
 * Checks the arithmetic between logical pixels and the units a host counts in. A scale is chosen
 * from a ScaleRecord and a window system, here a fake one whose DPIs the tests set, and sizes are
 * then multiplied by that scale and divided by the host's own factor. Results are rounded to int
 * and held within its range.
 */
#include <climits>

#include <gtest/gtest.h>

#include "editor/WindowUnits.h"
#include "tests/editor/EditorTestSupport.h"

namespace nuvel::winview {
namespace {

using test::FakeWindowSystem;

// Serves only as a distinct key in the fake's DPI map; its value is not read.
int kParent; // its address stands for a host window

TEST(SystemScale, FallsBackToTheScreenThenToOne)
{
    EXPECT_DOUBLE_EQ(SystemScaleFrom(120, 96), 1.25) << "the system DPI first";
    EXPECT_DOUBLE_EQ(SystemScaleFrom(0, 144), 1.5) << "no system DPI: the screen's pixels per inch";
    EXPECT_DOUBLE_EQ(SystemScaleFrom(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(SystemScaleFrom(0, -1), 1.0);
}

TEST(WindowScale, ParentFirstThenHostContentScaleThenSystem)
{
    FakeWindowSystem system;
    system.systemScale = 1.25;
    // 144 / 96 = 1.5, unlike both the system's 1.25 and the host's 2.0, so each result tells which
    // source was used.
    system.windowDpis[&kParent] = 144;
    ScaleRecord record;

    record.parentWindow = &kParent;
    record.hostContentScale = 2.0;
    EXPECT_DOUBLE_EQ(WindowScale(record, system), 1.5) << "with a parent the host content scale is not asked";

    system.windowDpis.clear();
    EXPECT_DOUBLE_EQ(WindowScale(record, system), 1.25) << "a parent of unknown DPI: the system scale";

    record.parentWindow = nullptr;
    EXPECT_DOUBLE_EQ(WindowScale(record, system), 2.0) << "no parent: the host content scale";
    record.hostContentScale = 0.0;
    EXPECT_DOUBLE_EQ(WindowScale(record, system), 1.25) << "no parent and no content scale: the system scale";
    // A negative content scale counts as not given, just like 0.
    record.hostContentScale = -3.0;
    EXPECT_DOUBLE_EQ(WindowScale(record, system), 1.25);
}

TEST(HostUnits, ConvertBothWaysAtScaleAndHostFactor)
{
    FakeWindowSystem system;
    system.systemScale = 1.5;
    ScaleRecord record;
    struct Case {
        double hostFactor;
        int logical, host;
    };
    // Host size = logical * 1.5 / factor: 720 * 1.5 / 1.0 = 1080, while 420 * 1.5 / 1.5 = 420.
    const Case cases[] = {
        {1.0, 720, 1080}, // the host counts physical pixels
        {1.0, 420, 630},
        {1.5, 420, 420},  // a host that scales by itself: host units are logical pixels
        {1.5, 720, 720},
        {1.0, 0, 0},
        {1.0, 1, 2},      // 1.5 rounds away from zero
    };
    for (const Case& c : cases) {
        record.hostSizeFactor = c.hostFactor;
        EXPECT_EQ(ToHostUnits(record, system, c.logical), c.host) << c.logical << " at factor " << c.hostFactor;
        if (c.logical != 1) {
            EXPECT_EQ(FromHostUnits(record, system, c.host), c.logical) << c.host << " at factor " << c.hostFactor;
        }
    }
    record.hostSizeFactor = 1.0;
    EXPECT_EQ(FromHostUnits(record, system, 1081), 721) << "1081 / 1.5 = 720.67";
}

TEST(HostUnits, NoScaleCountsAsOneAndHugeValuesStayInRange)
{
    FakeWindowSystem system;
    // Converting from host units divides by the scale, so a scale of 0 has to be replaced by 1.
    system.systemScale = 0.0;
    ScaleRecord record;
    EXPECT_EQ(FromHostUnits(record, system, 1000), 1000);
    system.systemScale = 2.0;
    // Doubling INT_MAX does not fit an int, so the result must stop at the limit.
    EXPECT_EQ(ToHostUnits(record, system, INT_MAX), INT_MAX);
    EXPECT_EQ(ToHostUnits(record, system, INT_MIN), INT_MIN);
    // Halves round away from zero on both sides.
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
}

} // namespace
} // namespace nuvel::winview
