/*
 * Turns parameter rows into declared parameters and supplies the functions that write their values
 * as text. DeclareParams walks the rows and hands each to DeclareParam, which picks the Init call
 * by the row's kind; rows of a repeated group first go through BandParamDecl, whose result the
 * ParamDecl overload passes on. Cut parameters get DeclareCutTexts on top, after their ranges are
 * set, because it reads their minimum and maximum.
 */
#include "frame/ParamTable.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "kit/IEditorDelegate.h"
#include "kit/TextFormat.h"

namespace nuvel {

void ListTextDisplay(const IParam& param, double value, std::string& text)
{
    const double rounded = std::round(value);
    if (const char* declared = param.GetDisplayText(rounded); declared != nullptr && declared[0] != '\0') {
        text = declared;
        return;
    }
    // Converting NaN or a double outside int's range to int is undefined, so NaN becomes 0 and the
    // rest is clamped first: 1e12 shows as 2147483647. The buffer holds the longest result, the 11
    // characters of INT_MIN.
    const int whole = std::isnan(rounded) ? 0 : int(std::clamp(rounded, double(INT_MIN), double(INT_MAX)));
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), whole).ptr;
    text.assign(digits, end);
}

void DeclareParam(IParam& param, const ParamRow& row, const char* name, const char* group)
{
    const int flags = row.isAutomatable ? IParam::kFlagsNone : IParam::kFlagCannotAutomate;
    if (name == nullptr)
        name = row.name;
    switch (row.kind) {
    case ParamKind::kReal:
        param.InitDouble(name, row.defaultValue, row.minValue, row.maxValue, row.step, row.unit, flags, group,
                         row.isLogarithmic ? IParam::kShapeExp : IParam::kShapeLinear);
        break;
    case ParamKind::kPercent:
        param.InitPercentage(name, row.defaultValue, row.minValue, row.maxValue, flags, group, row.step);
        break;
    case ParamKind::kInt:
        param.InitInt(name, int(row.defaultValue), int(row.minValue), int(row.maxValue), row.unit, flags, group);
        break;
    case ParamKind::kBool:
        param.InitBool(name, row.defaultValue >= 0.5, row.unit, flags, group, row.texts[0], row.texts[1]);
        param.SetDisplayFunc(ListTextDisplay);
        break;
    case ParamKind::kEnum:
        param.InitEnum(name, int(row.defaultValue), row.numTexts, row.unit, flags, group);
        for (int i = 0; i < row.numTexts; ++i)
            param.SetDisplayText(double(i), row.texts[i]);
        param.SetDisplayFunc(ListTextDisplay);
        break;
    }
}

ParamDecl BandParamDecl(const ParamRow& row, int band)
{
    ParamDecl decl{row, {}, {}};
    char text[48];
    // snprintf cuts at 47 bytes plus the terminator. Band 0 with the row name "Gain" gives "B1
    // Gain" in group "Band 1".
    std::snprintf(text, sizeof(text), "B%d %s", band + 1, row.name);
    decl.name = text;
    std::snprintf(text, sizeof(text), "Band %d", band + 1);
    decl.group = text;
    return decl;
}

void DeclareParam(IParam& param, const ParamDecl& decl)
{
    DeclareParam(param, decl.row, decl.name.c_str(), decl.group.c_str());
}

void DeclareParams(IEditorDelegate& plugin, const ParamRow* rows, int count)
{
    // Row i describes parameter i, so the plug-in must already have a parameter at each index
    // below count.
    for (int i = 0; i < count; ++i)
        DeclareParam(*plugin.GetParam(i), rows[i]);
}

void LowCutDisplay(const IParam&, double value, std::string& text)
{
    text.clear();
    if (text::ShownValue(value, 0) <= kLowCutOffHz) {
        text = "Off";
        return;
    }
    text::AppendFixed(text, value, 0);
    text += " Hz";
}

void HighCutDisplay(const IParam&, double value, std::string& text)
{
    text.clear();
    // Compares the number as it would be shown: 19960 Hz is 19.96 kHz, shown as 20.0, and so reads
    // "Off", while 19940 Hz gives "19.9 kHz".
    if (text::ShownValue(value / 1000.0, 1) * 1000.0 >= kHighCutOffHz) {
        text = "Off";
        return;
    }
    text::AppendFixed(text, value / 1000.0, 1);
    text += " kHz";
}

void DeclareCutTexts(IParam& lowCut, IParam& highCut)
{
    lowCut.SetDisplayText(lowCut.GetMin(), "Off");
    highCut.SetDisplayText(highCut.GetMax(), "Off");
    lowCut.SetDisplayFunc(LowCutDisplay);
    highCut.SetDisplayFunc(HighCutDisplay);
    lowCut.SetValueUnit("Hz");
    highCut.SetValueUnit("Hz");
}

} // namespace nuvel
