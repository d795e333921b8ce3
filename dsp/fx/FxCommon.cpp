/*
 * Holds the note tables and converts beats to milliseconds at a bounded tempo.
 */
#include "dsp/fx/FxCommon.h"

namespace nuvel {

// Dotted notes last 1.5 times the plain length and triplets two thirds, so entries are not sorted
// by length: 1/32D (0.1875) precedes 1/16T (0.1667).
const NoteValue kPreDelayNotes[kNumPreDelayNotes] = {
    {"1/64", 0.0625}, {"1/32T", 1.0 / 12.0}, {"1/32", 0.125}, {"1/32D", 0.1875},
    {"1/16T", 1.0 / 6.0}, {"1/16", 0.25}, {"1/16D", 0.375}, {"1/8T", 1.0 / 3.0},
    {"1/8", 0.5}, {"1/8D", 0.75}, {"1/4", 1.0},
};

const NoteValue kDelayNotes[kNumDelayNotes] = {
    {"1/32T", 1.0 / 12.0}, {"1/32", 0.125}, {"1/32D", 0.1875}, {"1/16T", 1.0 / 6.0}, {"1/16", 0.25},
    {"1/16D", 0.375}, {"1/8T", 1.0 / 3.0}, {"1/8", 0.5}, {"1/8D", 0.75}, {"1/4T", 2.0 / 3.0},
    {"1/4", 1.0}, {"1/4D", 1.5}, {"1/2T", 4.0 / 3.0}, {"1/2", 2.0}, {"1/2D", 3.0},
    {"1/1T", 8.0 / 3.0}, {"1/1", 4.0}, {"1/1D", 6.0},
};

double syncTempoBpm(double tempoBpm) noexcept {
    if (!(tempoBpm > 0.0)) return 120.0;
    if (tempoBpm < 20.0) return 20.0;
    return tempoBpm > 999.0 ? 999.0 : tempoBpm;
}

// At 120 BPM, 0.75 beats give 375 ms; at 10 BPM, counted as 20, 2250 ms.
double noteLengthMs(double beats, double tempoBpm) noexcept { return beats * 60000.0 / syncTempoBpm(tempoBpm); }

}  // namespace nuvel
