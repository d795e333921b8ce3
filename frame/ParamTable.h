#pragma once
// A plug-in's parameter table: one row per parameter in enumerator order, and the one way every plug-in declares
// its parameters from it. A plug-in keeps `constexpr ParamRow kParamRows[] = {Real(...), Switch(...), ...};`
// with a static_assert of its length against its enumerator count, and its constructor calls
// DeclareParams(*this, kParamRows). Rows of repeated groups (bands) are declared one by one with their full
// name and group.
//
// A row's name is the parameter's identity in state and presets: never renamed, never moved; new parameters
// are appended.
#include <cstddef>
#include <string>

#include "kit/IParam.h"

namespace nuvel {

class IEditorDelegate;

enum class ParamKind { kReal, kPercent, kBool, kEnum, kInt };

struct ParamRow {
    const char* name;
    ParamKind kind;
    double minValue;    // bool rows: 0 .. 1; enum rows: 0 .. number of texts - 1
    double maxValue;
    double defaultValue;
    double step;        // display step of real and percentage rows; 1 for switches, lists and integers
    const char* unit;   // "" when the value has none
    bool isLogarithmic; // logarithmic (exponential) normalised mapping
    bool isAutomatable;
    const char* const* texts; // value texts 0, 1, ... (switches: off and on); null for the others
    int numTexts;
};

// A continuous value in its unit.
constexpr ParamRow Real(const char* name, double minValue, double maxValue, double defaultValue, double step,
                        const char* unit, bool isLogarithmic = false, bool isAutomatable = true)
{
    return {name, ParamKind::kReal, minValue, maxValue, defaultValue, step, unit, isLogarithmic, isAutomatable,
            nullptr, 0};
}
// A percentage ("%"), step 1.
constexpr ParamRow Percent(const char* name, double minValue, double maxValue, double defaultValue,
                           bool isAutomatable = true)
{
    return {name, ParamKind::kPercent, minValue, maxValue, defaultValue, 1.0, "%", false, isAutomatable, nullptr, 0};
}
// A whole number.
constexpr ParamRow Integer(const char* name, int minValue, int maxValue, int defaultValue, const char* unit = "",
                           bool isAutomatable = true)
{
    return {name, ParamKind::kInt, double(minValue), double(maxValue), double(defaultValue), 1.0, unit, false,
            isAutomatable, nullptr, 0};
}
// An off/on switch with its two texts.
constexpr ParamRow Switch(const char* name, bool defaultValue, const char* const (&texts)[2],
                          bool isAutomatable = true)
{
    return {name, ParamKind::kBool, 0.0, 1.0, defaultValue ? 1.0 : 0.0, 1.0, "", false, isAutomatable, texts, 2};
}
// A list of N texts, values 0 .. N - 1.
template <size_t N>
constexpr ParamRow List(const char* name, int defaultValue, const char* const (&texts)[N], bool isAutomatable = true)
{
    return {name, ParamKind::kEnum, 0.0, double(N - 1), double(defaultValue), 1.0, "", false, isAutomatable, texts,
            int(N)};
}

// The value-to-text function for switch and list parameters: the parameter's own text for the value rounded to a
// whole number (halves away from zero) when it has a non-empty one, else the rounded number ("%d"). UI thread.
void ListTextDisplay(const IParam& param, double value, std::string& text);

// Declares param from its row, under name and group when given (else the row's name, no group); switches and
// lists show their texts through ListTextDisplay. Constructing thread; allocates.
void DeclareParam(IParam& param, const ParamRow& row, const char* name = nullptr, const char* group = "");

// A parameter's row with the full name and group it is declared under: the tables of repeated groups. Allocates.
struct ParamDecl {
    ParamRow row;
    std::string name;
    std::string group;
};
// Band band's (from 0) parameter of row: "B<n> <row name>" in group "Band <n>", n counted from 1.
ParamDecl BandParamDecl(const ParamRow& row, int band);
void DeclareParam(IParam& param, const ParamDecl& decl);

// Declares parameters 0 .. count - 1 of the plug-in from rows in index order.
void DeclareParams(IEditorDelegate& plugin, const ParamRow* rows, int count);
template <size_t N>
void DeclareParams(IEditorDelegate& plugin, const ParamRow (&rows)[N])
{
    DeclareParams(plugin, rows, int(N));
}

// The space plug-ins' low and high cuts: at or below kLowCutOffHz the low cut is off, at or above kHighCutOffHz
// the high cut (a host's normalised round trip lands a hair off the ends, hence the margins). Their texts are
// "Off" there and wherever the number shown would be the end's ("20 Hz", "20.0 kHz"), which typed in would set
// the end, else "120 Hz" and "10.0 kHz"; the end values also carry the display text "Off", so "Off" typed in sets
// them. UI thread.
inline constexpr double kLowCutOffHz = 20.000001;
inline constexpr double kHighCutOffHz = 19999.999;
void LowCutDisplay(const IParam& param, double value, std::string& text);
void HighCutDisplay(const IParam& param, double value, std::string& text);
// Gives the two parameters those texts, and Hz as the unit typed values are read in. Constructing thread.
void DeclareCutTexts(IParam& lowCut, IParam& highCut);

} // namespace nuvel
