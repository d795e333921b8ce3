#pragma once
// The family's identity towards CLAP hosts: one row per plug-in with the texts of its CLAP descriptor. Hosts
// store projects by the id, so a row's id never changes once released; a new plug-in appends a row.
//
// Every id follows one pattern: "com.nuvel.", the class name without its "Nuvel" prefix in lower case, ".",
// the class name. Every name is the plug-in's display name in capitals followed by " - NUVEL" (the name its
// configuration gives, and the VST 3 class name). Feature lists hold standard CLAP feature names only, begin
// with "audio-effect", end with "stereo" and are null-terminated. The four-character plug-in codes are the
// ones the VST 3 build uses; a plug-in's CLAP build picks its row by its code.
#include <cstdint>
#include <iterator>

#include "kit/PluginConfig.h"

namespace nuvel::clap {

struct DescriptorText {
    uint32_t pluginCode;              // FourCC("NvVa")
    const char* className;            // "NuvelVasko"
    const char* id;                   // "com.nuvel.vasko.NuvelVasko"
    const char* name;                 // "VASKO - NUVEL"
    const char* description;          // one line
    const char* const* features;      // null-terminated
};

// The texts every descriptor shares.
inline constexpr char kDescriptorVendor[] = "NUVEL";
inline constexpr char kDescriptorVersion[] = "1.0.0";

namespace features {
inline constexpr const char* kEqualizer[] = {"audio-effect", "equalizer", "stereo", nullptr};
inline constexpr const char* kPitchCorrection[] = {"audio-effect", "pitch-correction", "pitch-shifter", "stereo", nullptr};
inline constexpr const char* kPitchShifter[] = {"audio-effect", "pitch-shifter", "stereo", nullptr};
inline constexpr const char* kDistortion[] = {"audio-effect", "distortion", "stereo", nullptr};
inline constexpr const char* kClipper[] = {"audio-effect", "limiter", "distortion", "mastering", "stereo", nullptr};
inline constexpr const char* kDynamicEqualizer[] = {"audio-effect", "equalizer", "compressor", "stereo", nullptr};
inline constexpr const char* kResonanceSuppressor[] = {"audio-effect", "restoration", "equalizer", "stereo", nullptr};
inline constexpr const char* kCompressor[] = {"audio-effect", "compressor", "stereo", nullptr};
inline constexpr const char* kDelay[] = {"audio-effect", "delay", "stereo", nullptr};
inline constexpr const char* kReverb[] = {"audio-effect", "reverb", "stereo", nullptr};
inline constexpr const char* kFetCompressor[] = {"audio-effect", "compressor", "limiter", "distortion", "stereo", nullptr};
inline constexpr const char* kDeEsser[] = {"audio-effect", "de-esser", "stereo", nullptr};
inline constexpr const char* kLevelingAmplifier[] = {"audio-effect", "compressor", "limiter", "stereo", nullptr};
inline constexpr const char* kRestoration[] = {"audio-effect", "restoration", "stereo", nullptr};
inline constexpr const char* kChorus[] = {"audio-effect", "chorus", "stereo", nullptr};
inline constexpr const char* kGate[] = {"audio-effect", "gate", "expander", "stereo", nullptr};
inline constexpr const char* kDoubler[] = {"audio-effect", "pitch-shifter", "chorus", "stereo", nullptr};
inline constexpr const char* kLevelRider[] = {"audio-effect", "mixing", "utility", "stereo", nullptr};
inline constexpr const char* kAnalyzer[] = {"audio-effect", "analyzer", "utility", "stereo", nullptr};
} // namespace features

// All 28 plug-ins, in the order the family lists them.
inline constexpr DescriptorText kFamilyDescriptors[] = {
    {FourCC("NvVa"), "NuvelVasko", "com.nuvel.vasko.NuvelVasko", "VASKO - NUVEL",
     "Vasko EQ - surgical 24-band parametric EQ (analog-matched, dynamic bands, linear phase)", features::kEqualizer},
    {FourCC("NvWe"), "NuvelWendal", "com.nuvel.wendal.NuvelWendal", "WENDAL - NUVEL",
     "Wendal Equalizer - the quick, visual five-band EQ: shape the curve by dragging numbered circles over the live "
     "spectrum",
     features::kEqualizer},
    {FourCC("NvMo"), "NuvelMorret", "com.nuvel.morret.NuvelMorret", "MORRET - NUVEL",
     "Morret Pitch Correction - pitch correction (hard tune)", features::kPitchCorrection},
    {FourCC("NvSa"), "NuvelSandil", "com.nuvel.sandil.NuvelSandil", "SANDIL - NUVEL",
     "Sandil Formant - formant shifter (pitch untouched)", features::kPitchShifter},
    {FourCC("NvOb"), "NuvelObrale", "com.nuvel.obrale.NuvelObrale", "OBRALE - NUVEL",
     "Obrale Distortion - guitar-pedal style distortion for vocals", features::kDistortion},
    {FourCC("NvKe"), "NuvelKethra", "com.nuvel.kethra.NuvelKethra", "KETHRA - NUVEL",
     "Kethra Clipper - vocal clipper", features::kClipper},
    {FourCC("NvLu"), "NuvelLuvian", "com.nuvel.luvian.NuvelLuvian", "LUVIAN - NUVEL",
     "Luvian Saturation - tape machine saturation", features::kDistortion},
    {FourCC("NvAr"), "NuvelArdish", "com.nuvel.ardish.NuvelArdish", "ARDISH - NUVEL",
     "Ardish Dynamic Bands - up to six zones of the voice, each held down or opened up only when it needs it",
     features::kDynamicEqualizer},
    {FourCC("NvTo"), "NuvelTolven", "com.nuvel.tolven.NuvelTolven", "TOLVEN - NUVEL",
     "Tolven Multiband Compressor - four bands side by side, each held down or lifted within its range",
     features::kDynamicEqualizer},
    {FourCC("NvEs"), "NuvelEskari", "com.nuvel.eskari.NuvelEskari", "ESKARI - NUVEL",
     "Eskari Tube EQ - passive program EQ with tube make-up amplifier", features::kEqualizer},
    {FourCC("NvBi"), "NuvelBirsel", "com.nuvel.birsel.NuvelBirsel", "BIRSEL - NUVEL",
     "Birsel Harshness Tamer - dynamic resonance suppressor", features::kResonanceSuppressor},
    {FourCC("NvFa"), "NuvelFarnic", "com.nuvel.farnic.NuvelFarnic", "FARNIC - NUVEL",
     "Farnic Compressor - three bands, each pushed down from above and lifted from below at once",
     features::kCompressor},
    {FourCC("NvNo"), "NuvelNolvea", "com.nuvel.nolvea.NuvelNolvea", "NOLVEA - NUVEL",
     "Nolvea Exciter - brightness without EQ: the shimmer on top of a vocal, harmonics added above two crossovers",
     features::kDistortion},
    {FourCC("NvHe"), "NuvelHembra", "com.nuvel.hembra.NuvelHembra", "HEMBRA - NUVEL",
     "Hembra Dynamic EQ - mark the spot that rings, set the line: it is cut only while it rises above the line",
     features::kDynamicEqualizer},
    {FourCC("NvGa"), "NuvelGastril", "com.nuvel.gastril.NuvelGastril", "GASTRIL - NUVEL",
     "Gastril Delay - vocal echo / tape-style delay", features::kDelay},
    {FourCC("NvIr"), "NuvelIrvolt", "com.nuvel.irvolt.NuvelIrvolt", "IRVOLT - NUVEL",
     "Irvolt Reverb - algorithmic vocal reverb", features::kReverb},
    {FourCC("NvJo"), "NuvelJossel", "com.nuvel.jossel.NuvelJossel", "JOSSEL - NUVEL",
     "Jossel Compressor - FET-style limiting amplifier", features::kFetCompressor},
    {FourCC("NvKa"), "NuvelKalvir", "com.nuvel.kalvir.NuvelKalvir", "KALVIR - NUVEL",
     "Kalvir De-esser - de-esser", features::kDeEsser},
    {FourCC("NvLo"), "NuvelLormen", "com.nuvel.lormen.NuvelLormen", "LORMEN - NUVEL",
     "Lormen Compressor - optical-style levelling amplifier", features::kLevelingAmplifier},
    {FourCC("NvMi"), "NuvelMirdas", "com.nuvel.mirdas.NuvelMirdas", "MIRDAS - NUVEL",
     "Mirdas Vocal Lift - one-stop vocal channel strip: shelves, body bell, two dynamic dips, two RMS compressors",
     features::kDynamicEqualizer},
    {FourCC("NvNs"), "NuvelNostel", "com.nuvel.nostel.NuvelNostel", "NOSTEL - NUVEL",
     "Nostel Multiband Compressor - holds the low, the middle and the top of the voice each at their own even level",
     features::kCompressor},
    {FourCC("NvOp"), "NuvelOphran", "com.nuvel.ophran.NuvelOphran", "OPHRAN - NUVEL",
     "Ophran Noise Cleaner - adaptive noise reduction for vocals: learns the noise from the gaps",
     features::kRestoration},
    {FourCC("NvPa"), "NuvelParvel", "com.nuvel.parvel.NuvelParvel", "PARVEL - NUVEL",
     "Parvel Compressor - clean VCA compressor", features::kCompressor},
    {FourCC("NvRu"), "NuvelRuskan", "com.nuvel.ruskan.NuvelRuskan", "RUSKAN - NUVEL",
     "Ruskan Chorus - analog-style vocal chorus", features::kChorus},
    {FourCC("NvSe"), "NuvelSeldro", "com.nuvel.seldro.NuvelSeldro", "SELDRO - NUVEL",
     "Seldro Gate - gate / expander", features::kGate},
    {FourCC("NvTi"), "NuvelTivarn", "com.nuvel.tivarn.NuvelTivarn", "TIVARN - NUVEL",
     "Tivarn Doubler - vocal doubler / widener", features::kDoubler},
    {FourCC("NvUr"), "NuvelUrvane", "com.nuvel.urvane.NuvelUrvane", "URVANE - NUVEL",
     "Urvane Level Rider - vocal level rider", features::kLevelRider},
    {FourCC("NvYo"), "NuvelYorvel", "com.nuvel.yorvel.NuvelYorvel", "YORVEL - NUVEL",
     "Yorvel Finder - finds the key and the tuning of a song", features::kAnalyzer},
};
static_assert(std::size(kFamilyDescriptors) == 28);

// The row with this code, or null.
constexpr const DescriptorText* FindFamilyDescriptor(uint32_t pluginCode) noexcept
{
    for (const DescriptorText& row : kFamilyDescriptors)
        if (row.pluginCode == pluginCode)
            return &row;
    return nullptr;
}

// The family row of a code, checked while compiling: a code outside the table does not build.
consteval DescriptorText FamilyDescriptor(const char (&code)[5])
{
    for (const DescriptorText& row : kFamilyDescriptors)
        if (row.pluginCode == FourCC(code))
            return row;
    throw "not a plug-in code of the family";
}

} // namespace nuvel::clap
