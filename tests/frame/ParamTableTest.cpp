// Parameters declared from table rows: each kind becomes the kit parameter its row describes, and the list
// display shows the row's texts.
#include <gtest/gtest.h>

#include "frame/ParamTable.h"

namespace nuvel {
namespace {

constexpr const char* kOffOn[] = {"off", "on"};
// The third entry has no text, so position 2 gives a list value for which the display must fall
// back to the number.
constexpr const char* kModes[] = {"Soft", "Hard", ""};

TEST(ParamTable, EveryKindDeclaresWhatItsRowSays)
{
    // Label, shape, type and display text are spelled out by hand, while the range, default,
    // automation flag and text count are compared with the row itself, so those checks prove
    // copying rather than particular numbers.
    struct Case {
        ParamRow row;
        IParam::EParamType type;
        const char* label;
        IParam::EParamShape shape;
        const char* displayAtDefault;
    };
    // The step decides the decimals shown: 1.5 with step 0.01 reads "1.50", and 1000 with step 0.1
    // reads "1000.0". The trailing true on "Freq" is what turns its shape from linear to
    // exponential.
    const Case cases[] = {
        {Real("Output", -24.0, 24.0, 1.5, 0.01, "dB"), IParam::kTypeDouble, "dB", IParam::kShapeLinear, "1.50"},
        {Real("Freq", 10.0, 30000.0, 1000.0, 0.1, "Hz", true), IParam::kTypeDouble, "Hz", IParam::kShapeExp, "1000.0"},
        {Percent("Mix", 0.0, 100.0, 80.0), IParam::kTypeDouble, "%", IParam::kShapeLinear, "80"},
        {Integer("Steps", 1, 8, 4, "", false), IParam::kTypeInt, "", IParam::kShapeLinear, "4"},
        {Switch("Active", true, kOffOn), IParam::kTypeBool, "", IParam::kShapeLinear, "on"},
        {List("Mode", 1, kModes), IParam::kTypeEnum, "", IParam::kShapeLinear, "Hard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.name);
        IParam param;
        DeclareParam(param, c.row);
        EXPECT_STREQ(param.GetName(), c.row.name);
        EXPECT_EQ(param.Type(), c.type);
        EXPECT_STREQ(param.GetLabel(), c.label);
        EXPECT_EQ(param.GetShape(), c.shape);
        EXPECT_EQ(param.GetMin(), c.row.minValue);
        EXPECT_EQ(param.GetMax(), c.row.maxValue);
        EXPECT_EQ(param.GetDefault(), c.row.defaultValue);
        EXPECT_EQ(param.Value(), c.row.defaultValue);
        EXPECT_EQ(param.GetCanAutomate(), c.row.isAutomatable);
        EXPECT_EQ(param.GetDisplay(), c.displayAtDefault);
        EXPECT_EQ(param.NDisplayTexts(), c.row.numTexts);
    }
}

TEST(ParamTable, BandRowsTakeTheirNameAndGroup)
{
    IParam param;
    // The name and group passed here win over the row's own "Mode", so one row can serve several
    // bands.
    DeclareParam(param, List("Mode", 0, kModes), "B3 Mode", "Band 3");
    EXPECT_STREQ(param.GetName(), "B3 Mode");
    EXPECT_STREQ(param.GetGroup(), "Band 3");
    EXPECT_EQ(param.GetDisplay(2.0), "2") << "an empty text shows the number";
    // 0.6 rounds to 1, which selects the second text.
    EXPECT_EQ(param.GetDisplay(0.6), "Hard") << "the rounded value's text";
}

} // namespace
} // namespace nuvel
