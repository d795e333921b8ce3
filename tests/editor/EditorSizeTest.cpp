/*
 * Pins down how a requested editor size is turned into an allowed one, and which sizes each
 * plug-in allows. A request is held to 0.7 to 2 times the design width, matched to the nearest
 * layout's aspect, and given the height that follows from the width. The tests go from single
 * cases through the family's table and a sweep over its rows to the page's resize message, which
 * must snap first and then resize through the plug-in's own EditorResize.
 */
#include <cstdint>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "editor/EditorSize.h"
#include "kit/IPlugAPIBase.h"
#include "kit/IWebView.h"

namespace nuvel {
namespace {

// One request and the size it must become; the text names the rule and is printed when the case
// fails.
struct SnapCase {
    const char* what;
    int width, height;
    int expectedWidth, expectedHeight;
};

void ExpectSnaps(const EditorSizeTable& table, const SnapCase& c)
{
    int width = c.width;
    int height = c.height;
    SnapEditorSize(width, height, table);
    EXPECT_EQ(width, c.expectedWidth) << c.what;
    EXPECT_EQ(height, c.expectedHeight) << c.what;
}

TEST(SnapEditorSize, SimpleAndAdvancedLayouts)
{
    // The table has heights 420 and 520 at width 720, limits 504 and 1440. For 1000 x 730 the
    // aspect 0.73 is nearer 520 / 720 = 0.722 than 420 / 720 = 0.583, so the height is 1000 x 520
    // / 720 = 722. At 720 x 470 both are 50 away and the earlier layout wins.
    const SnapCase cases[] = {
        {"too small: width to 0.7 W, the simple aspect", 300, 100, 504, 294},
        {"too large: width to 2 W, the Advanced aspect", 2000, 2000, 1440, 1040},
        {"exactly between the aspects keeps the earlier layout", 720, 470, 720, 420},
        {"nearer the Advanced aspect, height from the width", 1000, 730, 1000, 722},
        {"no width: the first layout", 0, 500, 504, 294},
        {"negative width: the first layout", -10, 500, 504, 294},
        {"design size stays", 720, 420, 720, 420},
        {"Advanced design size stays", 720, 520, 720, 520},
        {"largest Advanced", 1440, 1040, 1440, 1040},
        {"height rounds half away from zero (1001 x 420 / 720 = 583.9)", 1001, 600, 1001, 584},
    };
    for (const SnapCase& c : cases)
        ExpectSnaps(kEditorSizes420, c);
}

TEST(SnapEditorSize, ThirdLayoutAndTallerTables)
{
    // A third layout joins the choice: 545 is 5 from 540 and 25 from 520, while 525 is 5 from 520.
    // WENDAL's 590 is midway between 540 and 640, so the earlier one wins again.
    ExpectSnaps(*FindEditorSizeTable("YORVEL"), {"YORVEL's third height is nearest", 720, 545, 720, 540});
    ExpectSnaps(*FindEditorSizeTable("YORVEL"), {"YORVEL keeps its Advanced height", 720, 525, 720, 520});
    ExpectSnaps(*FindEditorSizeTable("WENDAL"), {"WENDAL between simple and Advanced", 720, 590, 720, 540});
    ExpectSnaps(*FindEditorSizeTable("MORRET"), {"MORRET's Advanced height at 2 W", 3000, 2400, 1440, 1140});
}

// Every plug-in of the family, grouped as the family's size table groups them.
TEST(EditorSizeTable, EveryPluginHasItsRow)
{
    struct Group {
        std::initializer_list<const char*> names;
        EditorSizeTable sizes;
    };
    const Group groups[] = {
        {{"VASKO", "SANDIL", "KETHRA", "LUVIAN", "ESKARI", "BIRSEL", "FARNIC", "NOLVEA", "IRVOLT", "JOSSEL", "KALVIR",
          "LORMEN", "MIRDAS", "NOSTEL", "OPHRAN", "PARVEL", "RUSKAN", "SELDRO", "TIVARN", "URVANE"},
         {720, 420, 520, 0}},
        {{"MORRET", "OBRALE", "GASTRIL"}, {720, 470, 570, 0}},
        {{"WENDAL", "ARDISH", "TOLVEN", "HEMBRA"}, {720, 540, 640, 0}},
        {{"YORVEL"}, {720, 420, 520, 540}},
    };
    // A set, so a name entered twice above would count once and the total would fall short of 28
    // (20 + 3 + 4 + 1).
    std::set<std::string> listed;
    for (const Group& group : groups) {
        for (const char* name : group.names) {
            const EditorSizeTable* row = FindEditorSizeTable(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->designWidth, group.sizes.designWidth) << name;
            EXPECT_EQ(row->simpleHeight, group.sizes.simpleHeight) << name;
            EXPECT_EQ(row->advancedHeight, group.sizes.advancedHeight) << name;
            EXPECT_EQ(row->thirdHeight, group.sizes.thirdHeight) << name;
            listed.insert(name);
        }
    }
    EXPECT_EQ(listed.size(), 28u);
    EXPECT_EQ(std::size(kFamilyEditorSizes), 28u) << "no row beyond the family";
    EXPECT_EQ(FindEditorSizeTable("vasko"), nullptr) << "names are exact";
    // A missing row would mean reading through a null pointer, which a constant expression does
    // not allow, so the build itself would fail.
    static_assert(FindEditorSizeTable("VASKO")->simpleHeight == 420, "rows are compile-time data");
}

// Every row keeps its own layouts and the limits: any request lands on one of the row's aspects within
// 0.7 W .. 2 W, and snapping again changes nothing.
TEST(EditorSizeTable, SnappedSizesAreFixedPointsOnTheRowsAspects)
{
    for (const NamedEditorSizes& row : kFamilyEditorSizes) {
        const EditorSizeTable& t = row.sizes;
        // The widths include both sides of each limit, 503 and 504, 1440 and 1441, as well as zero
        // and a negative one.
        for (int width : {-5, 0, 1, 503, 504, 640, 720, 997, 1440, 1441, 5000}) {
            for (int height : {0, 100, 420, 470, 540, 700, 1200, 4000}) {
                int w = width, h = height;
                SnapEditorSize(w, h, t);
                EXPECT_GE(w, 504) << row.name;
                EXPECT_LE(w, 1440) << row.name;
                bool onAspect = false;
                // A third height of 0 means that the row has no third layout, so it must not count
                // as a match.
                for (int layout : {t.simpleHeight, t.advancedHeight, t.thirdHeight})
                    onAspect |= layout > 0 && h == int(std::lround(double(w) * layout / t.designWidth));
                EXPECT_TRUE(onAspect) << row.name << " " << width << " x " << height << " -> " << w << " x " << h;
                // Works on copies, since the function changes its arguments; true means that the
                // snapped size needed no change.
                int again = w, againHeight = h;
                EXPECT_TRUE(ConstrainToEditorSize(again, againHeight, t)) << row.name;
            }
        }
    }
}

// JOSSEL snaps in its own code with height = width / (720 / H); over every width its row gives the same.
TEST(EditorSizeTable, JosselsDivisionFormGivesTheSameHeights)
{
    const EditorSizeTable& jossel = *FindEditorSizeTable("JOSSEL");
    for (int width = 504; width <= 1440; ++width) {
        for (int layout : {420, 520}) {
            // Starts from a height already on the layout's aspect, so the snap keeps that layout
            // and only the two ways of rounding are compared. Width 1000 at 420 gives 583 both
            // ways.
            int w = width, h = int(std::lround(width * layout / 720.0));
            SnapEditorSize(w, h, jossel);
            EXPECT_EQ(h, int(std::lround(width / (720.0 / layout)))) << width << " at " << layout;
        }
    }
}

TEST(ConstrainToEditorSize, TellsWhetherTheSizeFitted)
{
    int width = 720, height = 420;
    EXPECT_TRUE(ConstrainToEditorSize(width, height, kEditorSizes420));
    // One pixel wider needs 721 x 420 / 720 = 420.6, so 421. The answer is false, and the height
    // is corrected in place all the same.
    width = 721;
    height = 420;
    EXPECT_FALSE(ConstrainToEditorSize(width, height, kEditorSizes420));
    EXPECT_EQ(width, 721);
    EXPECT_EQ(height, 421);
}

// Counts the calls to EditorResize and passes them on to the base, so a test sees both that the
// message took this path and what reached the web view.
class ResizePlugin : public IPlugAPIBase {
public:
    ResizePlugin()
        : IPlugAPIBase(Config(), kAPIUnknown)
    {
        view = std::make_shared<RecordingWebView>();
        AttachWebView(view);
    }
    // Static because the base class needs it before this object's own members exist.
    static PluginConfig Config()
    {
        PluginConfig config;
        config.hasEditor = true;
        config.editorWidth = 720;
        config.editorHeight = 420;
        return config;
    }
    bool EditorResize(int width, int height) override
    {
        ++resizes;
        return IPlugAPIBase::EditorResize(width, height);
    }

    std::shared_ptr<RecordingWebView> view;
    int resizes = 0;
};

// Copies the bits into an unsigned value first, so that the shifts are plain for negative numbers
// too. 1000 becomes E8 03 00 00 and -3 becomes FD FF FF FF.
void PutLittleEndian(unsigned char* at, int32_t value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}

TEST(EditorResizeMessage, SnapsAndResizesFromThePage)
{
    ResizePlugin plugin;
    unsigned char data[8];
    PutLittleEndian(data, 1000);
    PutLittleEndian(data + 4, 730);
    ASSERT_TRUE(HandleEditorResizeMessage(plugin, kEditorSizes420, 1, 8, data));
    ASSERT_EQ(plugin.view->bounds.size(), 1u);
    EXPECT_EQ(plugin.view->bounds[0].width, 1000);
    EXPECT_EQ(plugin.view->bounds[0].height, 722);
    EXPECT_EQ(plugin.resizes, 1);
    EXPECT_EQ(plugin.GetEditorWidth(), 1000);
    EXPECT_EQ(plugin.GetEditorHeight(), 722);

    // Read as unsigned, -3 would be a huge width and end at the upper limit, 1440. As a signed
    // value it is below zero and takes the first layout, 504 wide. The height is the largest an
    // int32 can hold.
    PutLittleEndian(data, -3);
    PutLittleEndian(data + 4, 0x7FFFFFFF);
    ASSERT_TRUE(HandleEditorResizeMessage(plugin, kEditorSizes420, 1, 8, data));
    EXPECT_EQ(plugin.GetEditorWidth(), 504) << "negative widths are read as signed";
}

TEST(EditorResizeMessage, OtherTagsAndSizesAreRefusedUntouched)
{
    ResizePlugin plugin;
    // Twelve bytes, so the call that claims 12 has a buffer to match. The request of 900 x 600 is
    // a usable one: accepted, it would make the editor 900 wide, so the unchanged 720 shows that
    // every refusal came before any resize.
    unsigned char data[12] = {};
    PutLittleEndian(data, 900);
    PutLittleEndian(data + 4, 600);
    EXPECT_FALSE(HandleEditorResizeMessage(plugin, kEditorSizes420, 1, 4, data));
    EXPECT_FALSE(HandleEditorResizeMessage(plugin, kEditorSizes420, 1, 12, data));
    EXPECT_FALSE(HandleEditorResizeMessage(plugin, kEditorSizes420, 2, 8, data));
    EXPECT_FALSE(HandleEditorResizeMessage(plugin, kEditorSizes420, 1, 8, nullptr));
    EXPECT_TRUE(plugin.view->bounds.empty());
    EXPECT_EQ(plugin.resizes, 0);
    EXPECT_EQ(plugin.GetEditorWidth(), 720);
}

} // namespace
} // namespace nuvel
