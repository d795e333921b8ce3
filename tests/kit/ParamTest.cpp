/*
 * Pins down the behaviour of IParam: the mapping between plain and normalised values, rounding and
 * clamping, display texts, and the reading of typed text. Most tests are tables whose rows pair a
 * declaration with an input and the expected result; each row gets a fresh IParam, so nothing
 * carries over from one to the next. An Init function applies the declaration, which has to happen
 * before the parameter is queried. The last test repeats the text checks under a comma locale.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/IParam.h"
#include "tests/kit/LocaleGuard.h"

namespace nuvel {
namespace {

using Init = std::function<void(IParam&)>;

// A label for failure messages together with the function that declares a parameter of that kind.
struct ParamKind {
    const char* name;
    Init init;
};

// One list feeds both the round-trip test and the stepped-flag test, so a kind added here is
// covered by both. The names matter: the stepped-flag test looks for exactly "bool", "enum" and
// "int", and renaming one of them would make it expect a continuous type.
const std::vector<ParamKind>& Kinds()
{
    static const std::vector<ParamKind> kinds = {
        {"double linear", [](IParam& p) { p.InitDouble("Output", 0.0, -24.0, 24.0, 0.01, "dB"); }},
        {"double exp", [](IParam& p) { p.InitDouble("Freq", 1000.0, 10.0, 30000.0, 0.1, "Hz", 0, "", IParam::kShapeExp); }},
        {"double exp narrow", [](IParam& p) { p.InitDouble("Q", 1.0, 0.1, 40.0, 0.001, "", 0, "", IParam::kShapeExp); }},
        {"percentage", [](IParam& p) { p.InitPercentage("Scale", 100.0, 0.0, 200.0); }},
        {"bool", [](IParam& p) { p.InitBool("On", true); }},
        {"enum", [](IParam& p) { p.InitEnum("Quality", 1, {"Low", "Medium", "High"}); }},
        {"int", [](IParam& p) { p.InitInt("Voices", 3, -5, 12); }},
    };
    return kinds;
}

// value -> normalised -> value gives the value back for every type and shape: exactly for stepped types (whole
// values), and to within rounding of log/exp (1e-12 relative) for continuous ones.
TEST(IParam, NormalisationRoundTripsForEveryTypeAndShape)
{
    for (const ParamKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        IParam p;
        kind.init(p);
        const int samples = 41;
        for (int i = 0; i < samples; ++i) {
            // 41 samples divide the range into 40 equal parts and include both ends. For the int
            // from -5 to 12, i = 1 gives -5 + 17/40 = -4.575, which is rounded to -5 below,
            // because a stepped parameter could not give a fraction back.
            const double n = double(i) / (samples - 1);
            double v = p.GetMin() + n * p.GetRange();
            if (p.GetStepped())
                v = std::round(v);
            const double back = p.FromNormalized(p.ToNormalized(v));
            if (p.GetStepped()) {
                EXPECT_EQ(back, v);
            } else {
                // The tolerance is relative above 1 and absolute below it: at 30000 it is 3e-8, at
                // 0.1 it stays 1e-12.
                EXPECT_NEAR(back, v, 1e-12 * std::max(1.0, std::fabs(v)));
            }
            EXPECT_GE(p.ToNormalized(v), 0.0);
            EXPECT_LE(p.ToNormalized(v), 1.0);
        }
        // The ends must be exact even for the logarithmic shape, so a parameter can reach its
        // limits without a rounding remainder. Beyond 0..1 the result is held at the nearer end,
        // and NaN, which has no nearer end, gives the default.
        EXPECT_EQ(p.FromNormalized(0.0), p.GetMin());
        EXPECT_EQ(p.FromNormalized(1.0), p.GetMax());
        EXPECT_EQ(p.FromNormalized(-3.0), p.GetMin());
        EXPECT_EQ(p.FromNormalized(7.0), p.GetMax());
        EXPECT_EQ(p.FromNormalized(std::nan("")), p.GetDefault());
    }
}

// The page's own figures for its mapping, so page and plug-in agree.
TEST(IParam, MappingMatchesThePage)
{
    struct Row {
        const char* what;
        Init init;
        double normalized;
        double value;
        double tolerance; // printed figures carry 5 significant digits
    };
    // An enum of three runs from 0 to 2, so 0.74 becomes 1.48 and rounds to 1, while 0.76 becomes
    // 1.52 and rounds to 2. The linear row is -24 + 0.25 * 48 = -12. A logarithm needs a minimum
    // above 0, hence the linear fallback in the second row. A tolerance of 0 asks for the exact
    // value.
    const Row rows[] = {
        {"log 20..20000 at 0.5 is 20 * 1000^0.5",
         [](IParam& p) { p.InitDouble("F", 1000, 20, 20000, 0.1, "Hz", 0, "", IParam::kShapeExp); }, 0.5, 632.45553, 1e-5},
        {"log shape with min 0 maps linearly",
         [](IParam& p) { p.InitDouble("F", 0, 0, 20000, 0.1, "Hz", 0, "", IParam::kShapeExp); }, 0.5, 10000.0, 0},
        {"linear -24..24 at 0.25", [](IParam& p) { p.InitDouble("G", 0, -24, 24, 0.01, "dB"); }, 0.25, -12.0, 0},
        {"enum of three at 0.5", [](IParam& p) { p.InitEnum("E", 0, 3); }, 0.5, 1.0, 0},
        {"enum of three at 0.74 rounds to 1", [](IParam& p) { p.InitEnum("E", 0, 3); }, 0.74, 1.0, 0},
        {"enum of three at 0.76 rounds to 2", [](IParam& p) { p.InitEnum("E", 0, 3); }, 0.76, 2.0, 0},
        {"bool at 0.49", [](IParam& p) { p.InitBool("B", false); }, 0.49, 0.0, 0},
        {"bool at 0.5", [](IParam& p) { p.InitBool("B", false); }, 0.5, 1.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IParam p;
        row.init(p);
        EXPECT_NEAR(p.FromNormalized(row.normalized), row.value, row.tolerance);
    }

    IParam flat;
    flat.InitDouble("Flat", 3, 3, 3, 0.1);
    // With min equal to max the range is 0, and a plain (3 - 3) / 0 would be NaN; the result has
    // to be 0.
    EXPECT_EQ(flat.ToNormalized(3.0), 0.0);

    IParam logParam;
    logParam.InitDouble("F", 1000, 20, 20000, 0.1, "Hz", 0, "", IParam::kShapeExp);
    // The inverse of the first row above: log(632.4555 / 20) / log(20000 / 20) is half of
    // log(1000) over log(1000), so 0.5.
    EXPECT_NEAR(logParam.ToNormalized(632.45553203367587), 0.5, 1e-12);
    EXPECT_TRUE(logParam.IsExponential());
    // The bare formula would give log(5 / 20) / log(1000), about -0.2, so the result has to be
    // held at 0.
    EXPECT_EQ(logParam.ToNormalized(5.0), 0.0); // below min
}

// Stepped types round to the step (halves away from zero) then clamp; continuous ones only clamp, whatever
// their display step.
TEST(IParam, ConstrainRoundsOnlySteppedTypes)
{
    struct Row {
        const char* what;
        Init init;
        double in;
        double out;
    };
    const auto intParam = [](IParam& p) { p.InitInt("I", 5, 0, 10); };
    const auto enumParam = [](IParam& p) { p.InitEnum("E", 1, {"a", "b", "c", "d"}); };
    const auto boolParam = [](IParam& p) { p.InitBool("B", false); };
    const auto gain = [](IParam& p) { p.InitDouble("G", 0, -24, 24, 0.01, "dB"); };
    const auto percent = [](IParam& p) { p.InitPercentage("P", 100, 0, 200); };
    const auto freq = [](IParam& p) { p.InitDouble("F", 1000, 10, 30000, 0.1, "Hz", 0, "", IParam::kShapeExp); };
    const Row rows[] = {
        {"int 7.4 -> 7", intParam, 7.4, 7.0},
        {"int 7.5 -> 8 (half away from zero)", intParam, 7.5, 8.0},
        {"int above max", intParam, 12.0, 10.0},
        {"int below min", intParam, -3.0, 0.0},
        {"int NaN -> default", intParam, std::nan(""), 5.0},
        {"enum 2.6 -> 3", enumParam, 2.6, 3.0},
        {"enum 9 -> last", enumParam, 9.0, 3.0},
        {"bool 0.4 -> 0", boolParam, 0.4, 0.0},
        {"bool 0.5 -> 1", boolParam, 0.5, 1.0},
        {"double keeps 0.123456", gain, 0.123456, 0.123456},
        {"double clamps 30", gain, 30.0, 24.0},
        {"double clamps -inf", gain, -std::numeric_limits<double>::infinity(), -24.0},
        {"double NaN -> default", gain, std::nan(""), 0.0},
        {"percentage keeps 33.3", percent, 33.3, 33.3},
        {"log double keeps 1234.5678", freq, 1234.5678, 1234.5678},
        {"log double clamps 5", freq, 5.0, 10.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IParam p;
        row.init(p);
        // Constrain returns the corrected value and Set has to store the same one. Exact
        // comparison is right even for 33.3 and 1234.5678: a continuous value inside the range
        // must pass through without any arithmetic that could alter its last bits.
        EXPECT_EQ(p.Constrain(row.in), row.out);
        p.Set(row.in);
        EXPECT_EQ(p.Value(), row.out);
    }
}

TEST(IParam, SteppedFlagOnlyForBoolEnumInt)
{
    for (const ParamKind& kind : Kinds()) {
        IParam p;
        kind.init(p);
        const std::string name = kind.name;
        const bool expected = name == "bool" || name == "enum" || name == "int";
        EXPECT_EQ(p.GetStepped(), expected) << name;
    }
}

TEST(IParam, DeclarationDetails)
{
    IParam p;
    p.InitDouble("B3 Gain", 0, -30, 30, 0.01, "dB", IParam::kFlagCannotAutomate, "Band 3");
    EXPECT_STREQ(p.GetName(), "B3 Gain");
    EXPECT_STREQ(p.GetLabel(), "dB");
    EXPECT_STREQ(p.GetGroup(), "Band 3");
    EXPECT_FALSE(p.GetCanAutomate());
    // A parameter declared with InitDouble reports "float" as its type name, so code that compares
    // type names must not look for "double".
    EXPECT_STREQ(p.GetTypeName(), "float");

    IParam e;
    e.InitEnum("Analyzer", 3, {"Off", "Pre", "Post", "Pre+Post"});
    EXPECT_TRUE(e.GetCanAutomate());
    // Four items are numbered 0 to 3, so the maximum is the item count less one and the default 3
    // selects the last item.
    EXPECT_EQ(e.GetMax(), 3.0);
    EXPECT_EQ(e.Value(), 3.0);
    EXPECT_STREQ(e.GetTypeName(), "enum");

    IParam pct;
    pct.InitPercentage("Mix", 100);
    // Neither the label nor the step is passed in the call; both come from InitPercentage itself.
    EXPECT_STREQ(pct.GetLabel(), "%");
    EXPECT_EQ(pct.GetStep(), 1.0);

    // A default outside the range is constrained.
    IParam out;
    out.InitInt("I", 40, 0, 10);
    EXPECT_EQ(out.GetDefault(), 10.0);
}

TEST(IParam, DisplayTexts)
{
    struct Row {
        const char* what;
        Init init;
        double value;
        const char* text;
    };
    const auto gain = [](IParam& p) { p.InitDouble("G", 0, -24, 24, 0.01, "dB"); };
    // The number of decimals follows the step: 0.1 gives one, 0.01 and 0.25 give two, 0.001 gives
    // three. The percentage row shows none, so 50.4 becomes "50". Plain formatting of -0.001 to
    // two decimals would give "-0.00", so the sign has to be dropped once the digits are all zero.
    // A declared text takes precedence over the number, as "-inf" does at -60.
    const Row rows[] = {
        {"two decimals for step 0.01", gain, 3.14159, "3.14"},
        {"a value that rounds to zero has no sign", gain, -0.001, "0.00"},
        {"negative", gain, -12.5, "-12.50"},
        {"one decimal for step 0.1", [](IParam& p) { p.InitDouble("F", 1000, 10, 30000, 0.1, "Hz", 0, "", IParam::kShapeExp); }, 1234.56, "1234.6"},
        {"three decimals for step 0.001", [](IParam& p) { p.InitDouble("Q", 1, 0.1, 40, 0.001); }, 0.70711, "0.707"},
        {"two decimals for step 0.25", [](IParam& p) { p.InitDouble("S", 0, 0, 10, 0.25); }, 1.5, "1.50"},
        {"percentage", [](IParam& p) { p.InitPercentage("P", 100, 0, 200); }, 50.4, "50"},
        {"bool off", [](IParam& p) { p.InitBool("B", false, "", 0, "", "Out", "In"); }, 0.0, "Out"},
        {"bool on", [](IParam& p) { p.InitBool("B", false, "", 0, "", "Out", "In"); }, 1.0, "In"},
        {"enum item", [](IParam& p) { p.InitEnum("E", 0, {"Minimum", "Linear"}); }, 1.0, "Linear"},
        {"enum rounds first", [](IParam& p) { p.InitEnum("E", 0, {"Low", "Medium", "High"}); }, 1.6, "High"},
        {"int without text", [](IParam& p) { p.InitInt("I", 0, -5, 12); }, -3.0, "-3"},
        {"declared text on a double", [](IParam& p) { p.InitDouble("T", 0, -60, 12, 0.01); p.SetDisplayText(-60, "-inf"); }, -60.0, "-inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        IParam p;
        row.init(p);
        EXPECT_EQ(p.GetDisplay(row.value), row.text);
    }

    IParam g;
    gain(g);
    EXPECT_EQ(g.GetDisplayWithLabel(3.14159), "3.14 dB");
}

// A list display function shared by many parameters: the item text of the rounded value, or the rounded value
// when the text is missing or empty.
TEST(IParam, DisplayFunctionServesManyParameters)
{
    // The lambda captures nothing and receives its parameter as an argument, which lets the same
    // function serve both enums. It gets the value unrounded, so it rounds before looking up the
    // text: 0.6 finds item 1. The pointer is tested before the first character is read, because an
    // item may have no text at all.
    const IParam::DisplayFunc listText = [](const IParam& param, double value, std::string& text) {
        const double rounded = std::round(value);
        const char* item = param.GetDisplayText(rounded);
        text = (item && *item) ? item : std::to_string(int(rounded));
    };
    IParam slope, channel;
    slope.InitEnum("Slope", 1, {"6 dB/oct", "12 dB/oct", ""});
    // Declared by count, so the five items 0 to 4 have no texts until the next line gives one to
    // item 0.
    channel.InitEnum("Channel", 0, 5);
    channel.SetDisplayText(0, "Stereo");
    slope.SetDisplayFunc(listText);
    channel.SetDisplayFunc(listText);

    EXPECT_EQ(slope.GetDisplay(0.6), "12 dB/oct");
    EXPECT_EQ(slope.GetDisplay(2.0), "2");      // empty text
    EXPECT_EQ(channel.GetDisplay(0.0), "Stereo");
    EXPECT_EQ(channel.GetDisplay(3.2), "3");     // no text
    // With a display function set, passing false changes nothing here: 3.2 still gives "3", and
    // item 0 of the other enum still gives its text.
    EXPECT_EQ(channel.GetDisplay(3.2, false), "3");
    EXPECT_EQ(slope.GetDisplay(0.0, false), "6 dB/oct");
}

TEST(IParam, TextToValue)
{
    IParam phase, gain, voices;
    phase.InitEnum("Phase", 0, {"Minimum", "Linear"});
    gain.InitDouble("G", 0, -24, 24, 0.01, "dB");
    voices.InitInt("V", 1, 1, 8);
    struct Row {
        const IParam* param;
        const char* text;
        bool ok;
        double value;
    };
    // An enum text must match a whole item once outer blanks are removed, so "Lin" is refused
    // rather than taken as a prefix. A number may be followed by a unit, and the result is
    // constrained like any other value: -100 becomes -24, 1e5 becomes 24, and 3.6 becomes 4 for
    // the int. Text without a number is refused. In refused rows the value column is not compared.
    const Row rows[] = {
        {&phase, "Linear", true, 1.0},
        {&phase, "  Minimum ", true, 0.0},
        {&phase, "linear", true, 1.0}, // letter case aside
        {&phase, "Lin", false, 0.0},
        {&gain, "3.5 dB", true, 3.5},
        {&gain, "+2", true, 2.0},
        {&gain, "-100", true, -24.0},
        {&gain, "1e5", true, 24.0},
        {&gain, "abc", false, 0.0},
        {&gain, "", false, 0.0},
        {&voices, "3.6", true, 4.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Lies outside the range of all three parameters, so a call that returned true without
        // writing a value would fail the comparison.
        double value = -999.0;
        EXPECT_EQ(row.param->StringToValue(row.text, value), row.ok);
        if (row.ok) {
            EXPECT_EQ(value, row.value);
        }
    }
}

TEST(IParam, TextsIgnoreTheProcessLocale)
{
    // Must live until the end of the test, since its destructor restores the locale; that also
    // covers the early return made by GTEST_SKIP.
    test::CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a comma decimal separator on this machine";
    IParam gain;
    gain.InitDouble("G", 0, -24, 24, 0.01, "dB");
    // A formatter that followed the locale would print "3,14" here, and a parser that did so would
    // stop at the point in "2.5" and return 2.
    EXPECT_EQ(gain.GetDisplay(3.14159), "3.14");
    double value = 0.0;
    ASSERT_TRUE(gain.StringToValue("2.5", value));
    EXPECT_EQ(value, 2.5);
}

} // namespace
} // namespace nuvel
