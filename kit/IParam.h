#pragma once
// One plug-in parameter: its range, shape, step, unit, texts and current value.
//
// Types: bool, int and enum are stepped (their values are whole multiples of the step and Constrain rounds
// them); double (and percentage, a double in "%") is continuous: the step is kept for display texts and
// gestures, but Constrain only clamps, so presets, states and macros set exact values.
//
// Normalisation (the page's mapping, so page and plug-in agree on every value):
//   linear:       n = (v - min) / (max - min),        v = min + n (max - min)
//   exponential:  n = ln(v / min) / ln(max / min),    v = min (max / min)^n      (only when min > 0;
//                 with min <= 0 an exponential parameter maps linearly, as the page does)
//   max == min gives n = 0. n is clamped to 0..1 in both directions.
//
// Declaration (Init*, SetDisplayText, SetDisplayFunc) happens on the constructing thread and allocates.
// The value is an atomic: Value, Set, SetNormalized are safe on any thread and never allocate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

class IParam {
public:
    enum EParamType { kTypeNone = 0, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };
    enum EParamShape { kShapeLinear = 0, kShapeExp };
    enum EFlags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 1 << 0, // the host should not offer automation for it
    };

    // A value-to-text function; it replaces the built-in text for every value. One function may serve many
    // parameters: it receives the parameter it is asked for.
    using DisplayFunc = std::function<void(const IParam& param, double value, std::string& text)>;

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Declaration. Each sets the value to the (constrained) default.
    void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = 0, const char* group = "",
                  const char* offText = "off", const char* onText = "on");
    // Enum with one text per item: values 0 .. texts.size() - 1.
    void InitEnum(const char* name, int defaultValue, std::initializer_list<const char*> texts,
                  const char* label = "", int flags = 0, const char* group = "");
    // Enum of numItems values 0 .. numItems - 1 whose texts are set with SetDisplayText.
    void InitEnum(const char* name, int defaultValue, int numItems, const char* label = "", int flags = 0,
                  const char* group = "");
    void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "",
                 int flags = 0, const char* group = "");
    void InitDouble(const char* name, double defaultValue, double minValue, double maxValue, double step,
                    const char* label = "", int flags = 0, const char* group = "",
                    EParamShape shape = kShapeLinear);
    // A double in percent ("%"), step 1 unless given.
    void InitPercentage(const char* name, double defaultValue = 0.0, double minValue = 0.0,
                        double maxValue = 100.0, int flags = 0, const char* group = "", double step = 1.0);

    // Adds (or replaces) the text shown for exactly this value.
    void SetDisplayText(double value, const char* text);
    void SetDisplayFunc(DisplayFunc func) { mDisplayFunc = std::move(func); }
    void SetLabel(const char* label) { mLabel = label ? label : ""; }
    // The unit the value is in where the label is empty because the display function writes its own ("Hz" for a
    // cut shown as "6.0 kHz"): typed texts are read in it.
    void SetValueUnit(const char* unit) { mValueUnit = unit ? unit : ""; }
    void SetGroup(const char* group) { mGroup = group ? group : ""; }

    // The current value in its own units. Any thread.
    double Value() const { return mValueSlot->load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const;
    // Stores Constrain(value), then counts the write on the owner's counter. Any thread; no allocation.
    void Set(double value)
    {
        mValueSlot->store(Constrain(value), std::memory_order_relaxed);
        // Release: a reader that sees the count sees the value (IEditorDelegate::ParamWriteCount).
        if (mWriteCount != nullptr)
            mWriteCount->fetch_add(1, std::memory_order_release);
    }
    // The counter every Set adds one to; null counts nothing. Constructing thread.
    void SetWriteCounter(std::atomic<uint32_t>* counter) { mWriteCount = counter; }
    // Keeps the value in slot from now on (the value so far moves there), so that an owner can lay its
    // parameters' values side by side; the slot outlives the parameter. Constructing thread, before any other
    // thread reads the value.
    void SetValueSlot(std::atomic<double>* slot)
    {
        slot->store(Value(), std::memory_order_relaxed);
        mValueSlot = slot;
    }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(mDefault); }
    double GetNormalized() const { return ToNormalized(Value()); }

    // Clamp to the range; stepped types are first rounded to the nearest multiple of the step (halves away
    // from zero). A value that is not a number gives the default.
    double Constrain(double value) const;
    // Normalised value of a value in own units (mapping above), clamped to 0..1.
    double ToNormalized(double value) const;
    // Value in own units of a normalised value, constrained. A normalised value that is not a number gives
    // the default.
    double FromNormalized(double normalized) const;

    EParamType Type() const { return mType; }
    // "bool", "int", "enum" or "float", as the page names them.
    const char* GetTypeName() const;
    EParamShape GetShape() const { return mShape; }
    // True when the exponential mapping is in force (exponential shape and min > 0).
    bool IsExponential() const { return mShape == kShapeExp && mMin > 0.0; }
    bool GetStepped() const { return mType == kTypeBool || mType == kTypeInt || mType == kTypeEnum; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    int GetFlags() const { return mFlags; }

    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    // The label, else the unit set with SetValueUnit.
    const char* GetValueUnit() const { return mLabel.empty() ? mValueUnit.c_str() : mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    double GetStep() const { return mStep; }
    double GetDefault() const { return mDefault; }
    double GetDefaultNormalized() const { return ToNormalized(mDefault); }
    // Decimals the built-in text shows for a double: the fewest that represent the step (at most 6).
    int GetDisplayPrecision() const { return mDisplayPrecision; }

    // Display texts.
    int NDisplayTexts() const { return int(mDisplayTexts.size()); }
    // Text at index idx (order of declaration); value receives its value. Null when idx is out of range.
    const char* GetDisplayTextAtIdx(int idx, double* value = nullptr) const;
    // The text declared for exactly this value, or null.
    const char* GetDisplayText(double value) const;
    // The value whose text equals text exactly; false when none.
    bool MapDisplayText(std::string_view text, double& value) const;

    // Text for a value (the display function's when one is set, else the built-in one): for stepped types
    // the declared text of the rounded value or the rounded value as an integer; for doubles the declared
    // text of the value or the value with GetDisplayPrecision decimals. Never locale-dependent. UI thread
    // (the display function may allocate).
    std::string GetDisplay(double value, bool withDisplayFunc = true) const;
    std::string GetDisplay(bool withDisplayFunc = true) const { return GetDisplay(Value(), withDisplayFunc); }
    // GetDisplay followed by a space and the label when there is one.
    std::string GetDisplayWithLabel(double value) const;

    // Text to value, the reverse of every text GetDisplay and GetDisplayWithLabel give: a declared text (exactly,
    // else ignoring letter case and blanks), else a number in the value's unit or one of its kind, with notes in
    // parentheses (kit/ValueText.h), read without regard to locale; the result is constrained. False when the
    // text is none of these, and for texts over kMaxValueTextBytes.
    bool StringToValue(std::string_view text, double& value) const;

private:
    void InitCommon(EParamType type, const char* name, double defaultValue, double minValue, double maxValue,
                    double step, const char* label, int flags, const char* group, EParamShape shape);

    struct DisplayText {
        double value;
        std::string text;
    };

    EParamType mType = kTypeNone;
    EParamShape mShape = kShapeLinear;
    std::string mName;
    std::string mLabel;
    std::string mValueUnit;
    std::string mGroup;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 0.001;
    double mDefault = 0.0;
    int mFlags = 0;
    int mDisplayPrecision = 3;
    std::vector<DisplayText> mDisplayTexts;
    DisplayFunc mDisplayFunc;
    std::atomic<double> mValue{0.0};
    std::atomic<double>* mValueSlot = &mValue;
    std::atomic<uint32_t>* mWriteCount = nullptr;
};

} // namespace nuvel
