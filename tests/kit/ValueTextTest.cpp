// Typed parameter texts read back to values: the shared reader of VST 3's getParamValueByString, CLAP's
// text_to_value and the test host's --param, in every locale.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "kit/IParam.h"
#include "kit/TextFormat.h"
#include "kit/ValueText.h"
#include "tests/kit/LocaleGuard.h"

namespace nuvel {
namespace {

struct ReadRow {
    const char* text;
    const char* unit;
    bool ok;
    double value;
};

// Exact where the decimal text and the factor give the double exactly; the others to rounding.
const ReadRow kReadRows[] = {
    {"6.0 kHz", "Hz", true, 6000.0},
    {"6kHz", "Hz", true, 6000.0},
    {"6,5 kHz", "Hz", true, 6500.0},     // a decimal comma
    {"1,000 Hz", "Hz", false, 0.0},      // could be a thousands separator
    {"120 Hz", "Hz", true, 120.0},
    {"120 hz", "Hz", true, 120.0},
    {"  120  ", "Hz", true, 120.0},
    {"1.5 s", "ms", true, 1500.0},
    {"250 ms", "s", true, 0.25},
    {"400 us", "ms", true, 0.4},
    {"2 s", "Hz", false, 0.0},           // another kind of unit
    {"3 ms", "", false, 0.0},            // a unit for a value without one
    {"3.00 (400 us)", "", true, 3.0},    // a note in parentheses
    {"25.0 (1.73 oct) %", "%", true, 25.0},
    {"50 % (6.3 kHz)", "%", true, 50.0},
    {"-80.0 (Off) dB", "dB", true, -80.0},
    {"-12.5 dB", "dB", true, -12.5},
    {"-12.5 dBFS", "dB", true, -12.5},
    {"4.00:1", ":1", true, 4.0},
    {"4.00 :1", ":1", true, 4.0},
    {"1 st", "cents", true, 100.0},
    {"-0.0 dB", "dB", true, 0.0},
    {"+2", "dB", true, 2.0},
    {"6.", "dB", true, 6.0},
    {".5", "dB", true, 0.5},
    {"1e3 Hz", "Hz", true, 1000.0},
    {"6 kHz Hz", "Hz", true, 6000.0},    // a host's label after a text that names the unit
    {"6 kHz ms", "Hz", false, 0.0},
    {"6 (kHz", "Hz", false, 0.0},
    {"6 kHz)", "Hz", false, 0.0},
    {"inf", "dB", false, 0.0},
    {"nan", "dB", false, 0.0},
    {"-", "dB", false, 0.0},
    {"", "dB", false, 0.0},
    {"dB 6", "dB", false, 0.0},
    {"1e999", "dB", false, 0.0},
};

void ExpectReadRows()
{
    for (const ReadRow& row : kReadRows) {
        SCOPED_TRACE(std::string(row.text) + " in \"" + row.unit + "\"");
        double value = -999.0;
        ASSERT_EQ(ReadValueText(row.text, row.unit, value), row.ok);
        if (row.ok) {
            EXPECT_NEAR(value, row.value, 1e-12 * std::max(1.0, std::fabs(row.value)));
        }
    }
}

TEST(ValueText, ReadsNumbersUnitsAndNotes) { ExpectReadRows(); }

TEST(ValueText, ReadsTheSameInALocaleWithADecimalComma)
{
    test::CommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a comma decimal separator on this machine";
    ExpectReadRows();
    IParam cut;
    cut.InitDouble("High Cut", 6000.0, 1000.0, 20000.0, 1.0, "Hz", 0, "", IParam::kShapeExp);
    EXPECT_EQ(cut.GetDisplayWithLabel(6000.0), "6000 Hz");
    double value = 0.0;
    ASSERT_TRUE(cut.StringToValue("6.5 kHz", value));
    EXPECT_EQ(value, 6500.0);
}

TEST(ValueText, RefusesTextsOverTheBound)
{
    const std::string longText = "6" + std::string(kMaxValueTextBytes, ' ');
    double value = 0.0;
    EXPECT_FALSE(ReadValueText(longText, "Hz", value));
    IParam gain;
    gain.InitDouble("G", 0, -24, 24, 0.01, "dB");
    EXPECT_FALSE(gain.StringToValue(longText, value));
    // A long run of digits does not overflow the reader.
    EXPECT_FALSE(ReadValueText(std::string(200, '9'), "dB", value));
}

// A display function's texts read back through its value unit: a cut shown in kHz holds its value in Hz.
TEST(ValueText, ParameterWithADisplayFunctionReadsInItsValueUnit)
{
    IParam cut;
    cut.InitDouble("High Cut", 6000.0, 1000.0, 20000.0, 1.0, "", 0, "", IParam::kShapeExp);
    cut.SetDisplayText(20000.0, "Off");
    cut.SetDisplayFunc([](const IParam&, double value, std::string& text) {
        text.clear();
        text::AppendFixed(text, value / 1000.0, 1);
        text += " kHz";
    });
    cut.SetValueUnit("Hz");
    struct Row {
        const char* text;
        double value;
    };
    const Row rows[] = {{"6.0 kHz", 6000.0}, {"6000", 6000.0}, {"off", 20000.0}, {" OFF ", 20000.0},
                        {"0.5 kHz", 1000.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        double value = 0.0;
        ASSERT_TRUE(cut.StringToValue(row.text, value));
        EXPECT_EQ(value, row.value);
    }
    double value = 0.0;
    EXPECT_FALSE(cut.StringToValue("6 ms", value));
}

} // namespace
} // namespace nuvel
