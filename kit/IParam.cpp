/*
 * Holds a parameter's declaration and converts its value between own units, the normalised 0..1
 * range and text. The Init methods all end in InitCommon, which resets the declared texts, so
 * texts are added after it. Constrain is the common gate: defaults, set values, converted
 * normalised values and typed texts pass through it before they are stored or returned. The value
 * itself lives in an atomic slot, while the rest is plain data that must be declared before other
 * threads use it.
 */
#include "kit/IParam.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>

#include "kit/TextFormat.h"
#include "kit/ValueText.h"

namespace nuvel {
namespace {

// Fewest decimals (0..6) that show every multiple of step exactly.
int PrecisionForStep(double step)
{
    // A zero, negative or non-finite step says nothing about decimals, so 3 is used.
    if (!(step > 0.0) || !std::isfinite(step))
        return 3;
    double scaled = step;
    for (int decimals = 0; decimals < 6; ++decimals) {
        // Tests whether the scaled step is whole, with a tolerance for binary rounding. Step 0.25
        // goes 0.25, 2.5, 25 and gives 2 decimals.
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled))
            return decimals;
        scaled *= 10.0;
    }
    return 6;
}

} // namespace

IParam::IParam() { InitCommon(kTypeNone, "", 0.0, 0.0, 1.0, 0.001, "", 0, "", kShapeLinear); }

void IParam::InitCommon(EParamType type, const char* name, double defaultValue, double minValue, double maxValue,
                        double step, const char* label, int flags, const char* group, EParamShape shape)
{
    assert(minValue <= maxValue);
    if (maxValue < minValue)
        std::swap(minValue, maxValue);
    mType = type;
    mShape = shape;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mMin = minValue;
    mMax = maxValue;
    mStep = step;
    mFlags = flags;
    mDisplayPrecision = PrecisionForStep(step);
    mDisplayTexts.clear();
    mValueUnit.clear();
    // Constrain answers a NaN with mDefault, so mDefault must be a number before the call below.
    // Type, step and limits are already set because Constrain reads them.
    mDefault = std::isnan(defaultValue) ? minValue : defaultValue;
    mDefault = Constrain(mDefault);
    mValueSlot->store(mDefault, std::memory_order_relaxed);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText)
{
    InitCommon(kTypeBool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags, group, kShapeLinear);
    SetDisplayText(0.0, offText);
    SetDisplayText(1.0, onText);
}

void IParam::InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts,
                      const char* label, int flags, const char* group)
{
    InitEnum(name, defaultValue, int(texts.size()), label, flags, group);
    int i = 0;
    for (const char* text : texts)
        SetDisplayText(double(i++), text);
}

void IParam::InitEnum(const char* name, int defaultValue, int numItems, const char* label, int flags,
                      const char* group)
{
    // Four items give the range 0..3; a count of zero or less gives the single value 0 instead of
    // a reversed range.
    InitCommon(kTypeEnum, name, double(defaultValue), 0.0, double(std::max(1, numItems) - 1), 1.0, label, flags,
               group, kShapeLinear);
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label, int flags,
                     const char* group)
{
    InitCommon(kTypeInt, name, double(defaultValue), double(minValue), double(maxValue), 1.0, label, flags, group,
               kShapeLinear);
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                        const char* label, int flags, const char* group, EParamShape shape)
{
    InitCommon(kTypeDouble, name, defaultValue, minValue, maxValue, step, label, flags, group, shape);
}

void IParam::InitPercentage(const char* name, double defaultValue, double minValue, double maxValue, int flags,
                            const char* group, double step)
{
    InitCommon(kTypeDouble, name, defaultValue, minValue, maxValue, step, "%", flags, group, kShapeLinear);
}

void IParam::SetDisplayText(double value, const char* text)
{
    const std::string newText = text ? text : "";
    for (DisplayText& entry : mDisplayTexts) {
        // Exact comparison keeps one entry per value, so declaring a value again replaces its text
        // and keeps its index.
        if (entry.value == value) {
            entry.text = newText;
            return;
        }
    }
    mDisplayTexts.push_back({value, newText});
}

int IParam::Int() const
{
    const double v = Value();
    // Converting a double outside the int range is undefined, so the ends are handled before the
    // cast. The cast drops the fraction: 2.9 gives 2.
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

double IParam::Constrain(double value) const
{
    if (std::isnan(value))
        return mDefault;
    // Rounding comes before the clamp so that the result cannot leave the range. With step 1 and
    // range 0..3, 2.5 becomes 3 and 3.6 becomes 4, then 3.
    if (GetStepped() && mStep > 0.0)
        value = std::round(value / mStep) * mStep;
    return std::clamp(value, mMin, mMax);
}

double IParam::ToNormalized(double value) const
{
    if (std::isnan(value))
        value = mDefault;
    const double range = mMax - mMin;
    // Equal limits would divide by zero below, in either shape.
    if (!(range > 0.0))
        return 0.0;
    double normalized;
    // Values at or under the minimum skip the logarithm, which has no finite result for zero or
    // less. For 20..20000, 200 gives ln 10 / ln 1000, about 0.333.
    if (IsExponential())
        normalized = value <= mMin ? 0.0 : std::log(value / mMin) / std::log(mMax / mMin);
    else
        normalized = (value - mMin) / range;
    return std::clamp(normalized, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const
{
    if (std::isnan(normalized))
        return mDefault;
    // The ends return the limits directly, so pow and its rounding error cannot shift them.
    if (normalized <= 0.0)
        return Constrain(mMin);
    if (normalized >= 1.0)
        return Constrain(mMax);
    // At 0.5, an exponential 20..20000 gives about 632.5. A stepped 0..3 gives 1.5, which
    // Constrain rounds to 2.
    const double value = IsExponential() ? mMin * std::pow(mMax / mMin, normalized) : mMin + normalized * (mMax - mMin);
    return Constrain(value);
}

const char* IParam::GetTypeName() const
{
    switch (mType) {
    case kTypeBool: return "bool";
    case kTypeInt: return "int";
    case kTypeEnum: return "enum";
    default: return "float";
    }
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* value) const
{
    if (idx < 0 || idx >= NDisplayTexts())
        return nullptr;
    const DisplayText& entry = mDisplayTexts[size_t(idx)];
    if (value)
        *value = entry.value;
    return entry.text.c_str();
}

const char* IParam::GetDisplayText(double value) const
{
    for (const DisplayText& entry : mDisplayTexts)
        if (entry.value == value)
            return entry.text.c_str();
    return nullptr;
}

bool IParam::MapDisplayText(std::string_view text, double& value) const
{
    for (const DisplayText& entry : mDisplayTexts) {
        if (entry.text == text) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

std::string IParam::GetDisplay(double value, bool withDisplayFunc) const
{
    std::string text;
    // The display function receives the value as passed in, neither rounded nor clamped.
    if (withDisplayFunc && mDisplayFunc) {
        mDisplayFunc(*this, value, text);
        return text;
    }
    if (GetStepped()) {
        const double stepped = Constrain(value);
        if (const char* declared = GetDisplayText(stepped))
            return declared;
        text::AppendInt(text, (long long)stepped);
        return text;
    }
    if (const char* declared = GetDisplayText(value))
        return declared;
    text::AppendShown(text, value, mDisplayPrecision);
    return text;
}

std::string IParam::GetDisplayWithLabel(double value) const
{
    std::string text = GetDisplay(value);
    if (!mLabel.empty()) {
        text += ' ';
        text += mLabel;
    }
    return text;
}

bool IParam::StringToValue(std::string_view input, double& value) const
{
    if (input.size() > kMaxValueTextBytes)
        return false;
    const std::string_view text = TrimBlanks(input);
    double mapped = 0.0;
    // Declared texts are tried before numbers. If an enum shows "4" for value 1, typing "4"
    // selects 1, not 4. On failure value is left untouched, because results are first read into
    // locals.
    if (MapDisplayText(text, mapped)) {
        value = Constrain(mapped);
        return true;
    }
    for (const DisplayText& entry : mDisplayTexts) {
        // Empty declared texts are left out of the loose comparison.
        if (!entry.text.empty() && SameLooseText(entry.text, text)) {
            value = Constrain(entry.value);
            return true;
        }
    }
    double parsed = 0.0;
    if (!ReadValueText(text, GetValueUnit(), parsed))
        return false;
    value = Constrain(parsed);
    return true;
}

} // namespace nuvel
