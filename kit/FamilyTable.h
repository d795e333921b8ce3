#pragma once
// The family table: one row per plug-in with everything its libraries show hosts and everything the frame needs
// to know of it before the plug-in class runs. The VST 3 class identities (kit/vst3/Vst3ClassIds.h), the CLAP
// descriptors (clap/ClapDescriptors.h), the editor's layouts and limits (editor/EditorSize.h) and each plug-in's
// configuration (frame/PluginSetup.h) are read from it; nothing else lists the plug-ins.
//
// Hosts store projects by the VST 3 class id (built from the code) and the CLAP id, and show the names: a row's
// code, names and ids never change once released; a new plug-in appends a row. Every row follows one pattern,
// checked below while compiling: class name "Nuvel" + the display name capitalised, name display name +
// " - NUVEL", CLAP id "com.nuvel." + the lower-case display name + "." + class name. Feature lists hold standard
// CLAP feature names only, begin with "audio-effect", end with "stereo" and are null-terminated.
#include <cstdint>
#include <iterator>
#include <string_view>

#include "kit/PluginConfig.h"

namespace nuvel {

// An editor's layouts: every page is laid out for a design width W and a few fixed heights (simple view,
// Advanced view, for YORVEL a third one). A design width of 0: the plug-in has no editor.
struct EditorSizeTable {
    int32_t designWidth = 720;  // W
    int32_t simpleHeight = 420; // H1
    int32_t advancedHeight = 0; // H2, 0 when the plug-in has no Advanced view
    int32_t thirdHeight = 0;    // H3, 0 when none
};

inline constexpr EditorSizeTable kEditorSizes420{720, 420, 520, 0};
inline constexpr EditorSizeTable kEditorSizes470{720, 470, 570, 0};
inline constexpr EditorSizeTable kEditorSizes540{720, 540, 640, 0};
inline constexpr EditorSizeTable kEditorSizesYorvel{720, 420, 520, 540};
inline constexpr EditorSizeTable kNoEditor{0, 0, 0, 0};

// The sizes a host may give the editor (logical pixels): widths round(0.7 W) .. 2 W, each layout's height
// scaled with the width, so the smallest size has the shortest layout and the largest the tallest.
struct EditorLimits {
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

constexpr EditorLimits EditorLimitsOf(const EditorSizeTable& sizes) noexcept
{
    const int32_t w = sizes.designWidth;
    if (w <= 0)
        return {};
    int32_t lowest = sizes.simpleHeight;
    int32_t highest = sizes.simpleHeight;
    for (int32_t h : {sizes.advancedHeight, sizes.thirdHeight}) {
        if (h > 0 && h < lowest)
            lowest = h;
        if (h > highest)
            highest = h;
    }
    // Halves away from zero, as the editor's snapping rounds: round(0.7 W) and round(width x H / W).
    const int32_t minWidth = (7 * w + 5) / 10;
    return {minWidth, (2 * minWidth * lowest + w) / (2 * w), 2 * w, 2 * highest};
}

// CLAP feature lists of the rows.
namespace features {
inline constexpr const char* kEqualizer[] = {"audio-effect", "equalizer", "stereo", nullptr};
inline constexpr const char* kPitchCorrection[] = {"audio-effect", "pitch-correction", "pitch-shifter", "stereo",
                                                   nullptr};
inline constexpr const char* kPitchShifter[] = {"audio-effect", "pitch-shifter", "stereo", nullptr};
inline constexpr const char* kDistortion[] = {"audio-effect", "distortion", "stereo", nullptr};
inline constexpr const char* kClipper[] = {"audio-effect", "limiter", "distortion", "mastering", "stereo", nullptr};
inline constexpr const char* kDynamicEqualizer[] = {"audio-effect", "equalizer", "compressor", "stereo", nullptr};
inline constexpr const char* kResonanceSuppressor[] = {"audio-effect", "restoration", "equalizer", "stereo", nullptr};
inline constexpr const char* kCompressor[] = {"audio-effect", "compressor", "stereo", nullptr};
inline constexpr const char* kDelay[] = {"audio-effect", "delay", "stereo", nullptr};
inline constexpr const char* kReverb[] = {"audio-effect", "reverb", "stereo", nullptr};
inline constexpr const char* kFetCompressor[] = {"audio-effect", "compressor", "limiter", "distortion", "stereo",
                                                 nullptr};
inline constexpr const char* kDeEsser[] = {"audio-effect", "de-esser", "stereo", nullptr};
inline constexpr const char* kLevelingAmplifier[] = {"audio-effect", "compressor", "limiter", "stereo", nullptr};
inline constexpr const char* kRestoration[] = {"audio-effect", "restoration", "stereo", nullptr};
inline constexpr const char* kChorus[] = {"audio-effect", "chorus", "stereo", nullptr};
inline constexpr const char* kGate[] = {"audio-effect", "gate", "expander", "stereo", nullptr};
inline constexpr const char* kDoubler[] = {"audio-effect", "pitch-shifter", "chorus", "stereo", nullptr};
inline constexpr const char* kLevelRider[] = {"audio-effect", "mixing", "utility", "stereo", nullptr};
inline constexpr const char* kAnalyzer[] = {"audio-effect", "analyzer", "utility", "stereo", nullptr};
} // namespace features

struct FamilyRow {
    uint32_t pluginCode;         // FourCC("NvVa"); the VST 3 class id and the CLAP build pick their row by it
    const char* displayName;     // "VASKO"
    const char* className;       // "NuvelVasko": the plug-in class, its libraries and its preset folder
    const char* name;            // "VASKO - NUVEL": the VST 3 class name, the CLAP name, the window title
    const char* clapId;          // "com.nuvel.vasko.NuvelVasko"
    const char* subCategories;   // VST 3: "Fx|EQ"
    const char* const* features; // CLAP, null-terminated
    EditorSizeTable editorSizes;
    const char* description;     // CLAP, one line
};

// All 28 plug-ins of the family, in the order the family lists them.
inline constexpr FamilyRow kFamilyTable[] = {
    {FourCC("NvVa"), "VASKO", "NuvelVasko", "VASKO - NUVEL", "com.nuvel.vasko.NuvelVasko",
     "Fx|EQ", features::kEqualizer, kEditorSizes420,
     "Vasko EQ - surgical 24-band parametric EQ (analog-matched, dynamic bands, linear phase)"},
    {FourCC("NvWe"), "WENDAL", "NuvelWendal", "WENDAL - NUVEL", "com.nuvel.wendal.NuvelWendal",
     "Fx|EQ", features::kEqualizer, kEditorSizes540,
     "Wendal Equalizer - the quick, visual five-band EQ: shape the curve by dragging numbered circles over the live "
     "spectrum"},
    {FourCC("NvEs"), "ESKARI", "NuvelEskari", "ESKARI - NUVEL", "com.nuvel.eskari.NuvelEskari",
     "Fx|EQ", features::kEqualizer, kEditorSizes420,
     "Eskari Tube EQ - passive program EQ with tube make-up amplifier"},
    {FourCC("NvMo"), "MORRET", "NuvelMorret", "MORRET - NUVEL", "com.nuvel.morret.NuvelMorret",
     "Fx|Pitch Shift", features::kPitchCorrection, kEditorSizes470,
     "Morret Pitch Correction - pitch correction (hard tune)"},
    {FourCC("NvSa"), "SANDIL", "NuvelSandil", "SANDIL - NUVEL", "com.nuvel.sandil.NuvelSandil",
     "Fx|Pitch Shift", features::kPitchShifter, kEditorSizes420,
     "Sandil Formant - formant shifter (notes kept, or moved by up to an octave)"},
    {FourCC("NvOb"), "OBRALE", "NuvelObrale", "OBRALE - NUVEL", "com.nuvel.obrale.NuvelObrale",
     "Fx|Distortion", features::kDistortion, kEditorSizes470,
     "Obrale Distortion - guitar-pedal style distortion for vocals"},
    {FourCC("NvLu"), "LUVIAN", "NuvelLuvian", "LUVIAN - NUVEL", "com.nuvel.luvian.NuvelLuvian",
     "Fx|Distortion", features::kDistortion, kEditorSizes420,
     "Luvian Saturation - tape machine saturation"},
    {FourCC("NvNo"), "NOLVEA", "NuvelNolvea", "NOLVEA - NUVEL", "com.nuvel.nolvea.NuvelNolvea",
     "Fx|Distortion", features::kDistortion, kEditorSizes420,
     "Nolvea Exciter - brightness without EQ: the shimmer on top of a vocal, harmonics added above two crossovers"},
    {FourCC("NvKe"), "KETHRA", "NuvelKethra", "KETHRA - NUVEL", "com.nuvel.kethra.NuvelKethra",
     "Fx|Dynamics", features::kClipper, kEditorSizes420,
     "Kethra Clipper - vocal clipper"},
    {FourCC("NvFa"), "FARNIC", "NuvelFarnic", "FARNIC - NUVEL", "com.nuvel.farnic.NuvelFarnic",
     "Fx|Dynamics", features::kCompressor, kEditorSizes420,
     "Farnic Compressor - three bands, each pushed down from above and lifted from below at once"},
    {FourCC("NvJo"), "JOSSEL", "NuvelJossel", "JOSSEL - NUVEL", "com.nuvel.jossel.NuvelJossel",
     "Fx|Dynamics", features::kFetCompressor, kEditorSizes420,
     "Jossel Compressor - FET-style limiting amplifier"},
    {FourCC("NvKa"), "KALVIR", "NuvelKalvir", "KALVIR - NUVEL", "com.nuvel.kalvir.NuvelKalvir",
     "Fx|Dynamics", features::kDeEsser, kEditorSizes420,
     "Kalvir De-esser - de-esser"},
    {FourCC("NvLo"), "LORMEN", "NuvelLormen", "LORMEN - NUVEL", "com.nuvel.lormen.NuvelLormen",
     "Fx|Dynamics", features::kLevelingAmplifier, kEditorSizes420,
     "Lormen Compressor - optical-style levelling amplifier"},
    {FourCC("NvNs"), "NOSTEL", "NuvelNostel", "NOSTEL - NUVEL", "com.nuvel.nostel.NuvelNostel",
     "Fx|Dynamics", features::kCompressor, kEditorSizes420,
     "Nostel Multiband Compressor - holds the low, the middle and the top of the voice each at their own even level"},
    {FourCC("NvPa"), "PARVEL", "NuvelParvel", "PARVEL - NUVEL", "com.nuvel.parvel.NuvelParvel",
     "Fx|Dynamics", features::kCompressor, kEditorSizes420,
     "Parvel Compressor - clean VCA compressor"},
    {FourCC("NvSe"), "SELDRO", "NuvelSeldro", "SELDRO - NUVEL", "com.nuvel.seldro.NuvelSeldro",
     "Fx|Dynamics", features::kGate, kEditorSizes420,
     "Seldro Gate - gate / expander"},
    {FourCC("NvUr"), "URVANE", "NuvelUrvane", "URVANE - NUVEL", "com.nuvel.urvane.NuvelUrvane",
     "Fx|Dynamics", features::kLevelRider, kEditorSizes420,
     "Urvane Level Rider - vocal level rider"},
    {FourCC("NvAr"), "ARDISH", "NuvelArdish", "ARDISH - NUVEL", "com.nuvel.ardish.NuvelArdish",
     "Fx|EQ|Dynamics", features::kDynamicEqualizer, kEditorSizes540,
     "Ardish Dynamic Bands - up to six zones of the voice, each held down or opened up only when it needs it"},
    {FourCC("NvTo"), "TOLVEN", "NuvelTolven", "TOLVEN - NUVEL", "com.nuvel.tolven.NuvelTolven",
     "Fx|EQ|Dynamics", features::kDynamicEqualizer, kEditorSizes540,
     "Tolven Multiband Compressor - four bands side by side, each held down or lifted within its range"},
    {FourCC("NvHe"), "HEMBRA", "NuvelHembra", "HEMBRA - NUVEL", "com.nuvel.hembra.NuvelHembra",
     "Fx|EQ|Dynamics", features::kDynamicEqualizer, kEditorSizes540,
     "Hembra Dynamic EQ - mark the spot that rings, set the line: it is cut only while it rises above the line"},
    {FourCC("NvMi"), "MIRDAS", "NuvelMirdas", "MIRDAS - NUVEL", "com.nuvel.mirdas.NuvelMirdas",
     "Fx|EQ|Dynamics", features::kDynamicEqualizer, kEditorSizes420,
     "Mirdas Vocal Lift - one-stop vocal channel strip: shelves, body bell, two dynamic dips, two RMS compressors"},
    {FourCC("NvBi"), "BIRSEL", "NuvelBirsel", "BIRSEL - NUVEL", "com.nuvel.birsel.NuvelBirsel",
     "Fx|Restoration", features::kResonanceSuppressor, kEditorSizes420,
     "Birsel Harshness Tamer - dynamic resonance suppressor"},
    {FourCC("NvOp"), "OPHRAN", "NuvelOphran", "OPHRAN - NUVEL", "com.nuvel.ophran.NuvelOphran",
     "Fx|Restoration", features::kRestoration, kEditorSizes420,
     "Ophran Noise Cleaner - adaptive noise reduction for vocals: learns the noise from the gaps"},
    {FourCC("NvGa"), "GASTRIL", "NuvelGastril", "GASTRIL - NUVEL", "com.nuvel.gastril.NuvelGastril",
     "Fx|Delay", features::kDelay, kEditorSizes470,
     "Gastril Delay - vocal echo / tape-style delay"},
    {FourCC("NvIr"), "IRVOLT", "NuvelIrvolt", "IRVOLT - NUVEL", "com.nuvel.irvolt.NuvelIrvolt",
     "Fx|Reverb", features::kReverb, kEditorSizes420,
     "Irvolt Reverb - algorithmic vocal reverb"},
    {FourCC("NvRu"), "RUSKAN", "NuvelRuskan", "RUSKAN - NUVEL", "com.nuvel.ruskan.NuvelRuskan",
     "Fx|Modulation", features::kChorus, kEditorSizes420,
     "Ruskan Chorus - analog-style vocal chorus"},
    {FourCC("NvTi"), "TIVARN", "NuvelTivarn", "TIVARN - NUVEL", "com.nuvel.tivarn.NuvelTivarn",
     "Fx|Spatial", features::kDoubler, kEditorSizes420,
     "Tivarn Doubler - vocal doubler / widener"},
    {FourCC("NvYo"), "YORVEL", "NuvelYorvel", "YORVEL - NUVEL", "com.nuvel.yorvel.NuvelYorvel",
     "Fx|Analyzer", features::kAnalyzer, kEditorSizesYorvel,
     "Yorvel Finder - finds the key and the tuning of a song"},
};
static_assert(std::size(kFamilyTable) == 28);

// The row with this code, or null.
constexpr const FamilyRow* FindFamilyRow(uint32_t pluginCode) noexcept
{
    for (const FamilyRow& row : kFamilyTable)
        if (row.pluginCode == pluginCode)
            return &row;
    return nullptr;
}

// The family row of a code, checked while compiling: a code outside the table does not build.
consteval const FamilyRow& FamilyRowOf(const char (&code)[5])
{
    for (const FamilyRow& row : kFamilyTable)
        if (row.pluginCode == FourCC(code))
            return row;
    throw "not a plug-in code of the family";
}

// The pattern every row's texts follow (see the top of this file).
constexpr bool FollowsFamilyPattern(const FamilyRow& row) noexcept
{
    const std::string_view display = row.displayName;
    const std::string_view className = row.className;
    const std::string_view name = row.name;
    const std::string_view id = row.clapId;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    constexpr std::string_view kPrefix = "Nuvel";
    constexpr std::string_view kSuffix = " - NUVEL";
    constexpr std::string_view kIdPrefix = "com.nuvel.";
    if (display.empty() || className.size() != kPrefix.size() + display.size() ||
        className.substr(0, kPrefix.size()) != kPrefix || className[kPrefix.size()] != display[0])
        return false;
    for (size_t i = 1; i < display.size(); ++i)
        if (className[kPrefix.size() + i] != lower(display[i]))
            return false;
    if (name.size() != display.size() + kSuffix.size() || name.substr(0, display.size()) != display ||
        name.substr(display.size()) != kSuffix)
        return false;
    if (id.size() != kIdPrefix.size() + display.size() + 1 + className.size() ||
        id.substr(0, kIdPrefix.size()) != kIdPrefix || id[kIdPrefix.size() + display.size()] != '.' ||
        id.substr(id.size() - className.size()) != className)
        return false;
    for (size_t i = 0; i < display.size(); ++i)
        if (id[kIdPrefix.size() + i] != lower(display[i]))
            return false;
    return true;
}

constexpr bool EveryRowFollowsThePattern() noexcept
{
    for (const FamilyRow& row : kFamilyTable)
        if (!FollowsFamilyPattern(row))
            return false;
    return true;
}
static_assert(EveryRowFollowsThePattern());

} // namespace nuvel
