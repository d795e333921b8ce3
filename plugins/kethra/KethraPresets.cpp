/*
 * Expands a compact table of rows into KETHRA's factory presets once, when the program's static
 * data is set up, and hands out the finished table by reference. MakePreset stores Drive and Soft
 * next to the macro values they follow, computing them from the same curves the macro engine is
 * given.
 */
#include "plugins/kethra/KethraPresets.h"

#include <iterator>

#include "plugins/kethra/KethraParams.h"

namespace nuvel::kethra {
namespace {

struct PresetRow {
    const char* name;
    double kethraPercent;
    int edge;
    double ceilingDb;
    double mixPercent;
};

constexpr PresetRow kPresetRows[] = {
    {"Default", 25, kEdgeFirm, -1, 100},
    {"A Bit Louder", 13, kEdgeSoft, -1, 100},
    {"Peak Shave Clean", 0, kEdgeFirm, -10, 100},
    {"Round The Tops", 0, kEdgeSoft, -9, 100},
    {"Kethra And Clean", 45, kEdgeSoft, -1, 100},
    {"Hook Push", 50, kEdgeFirm, -1, 100},
    {"Rap Vocal Kethra", 55, kEdgeFirm, -1, 100},
    {"Kethra And Hard", 60, kEdgeHard, -1, 100},
    {"A Lot Louder", 70, kEdgeFirm, -1, 100},
    {"Whisper Kethra", 60, kEdgeSoft, -1, 100},
    {"Trim Before Compression", 3, kEdgeSoft, -12, 100},
    {"Last In Chain Ceiling", 10, kEdgeFirm, -1, 100},
    {"Parallel Clip", 60, kEdgeHard, -1, 50},
    {"Gritty Kethra", 85, kEdgeHard, -1, 100},
};
// A row added or removed here needs kNumFactoryPresets changed with it, which Setup also reports
// as the preset count.
static_assert(std::size(kPresetRows) == kNumFactoryPresets);

FactoryPreset MakePreset(const PresetRow& row)
{
    const MacroTarget& drive = kKethraMacros[0].targets[0];
    const MacroTarget& soft = kKethraMacros[1].targets[0];
    FactoryPreset preset;
    preset.name = row.name;
    // Edge's index becomes a curve position by dividing by 2.0: Soft 0, Firm 0.5, Hard 1, so Hard
    // stores Soft as 0 %. A plain 2 would divide as integers and put Firm at 0.
    preset.params = {
        {kKethra, row.kethraPercent},
        {kDrive, MacroCurveValue(drive, row.kethraPercent / 100.0)},
        {kEdge, double(row.edge)},
        {kSoft, MacroCurveValue(soft, row.edge / 2.0)},
        {kCeiling, row.ceilingDb},
        {kMix, row.mixPercent},
        {kDelta, 0.0},
        {kLimit, 1.0},
        {kClipIn, 1.0},
        {kAutoLevel, 1.0},
    };
    return preset;
}

const FactoryPresetTable kFactoryPresets = FactoryPresetsFromRows(kPresetRows, MakePreset);

} // namespace

const FactoryPresetTable& FactoryPresets() { return kFactoryPresets; }

} // namespace nuvel::kethra
