#pragma once
// Small types shared by every layer of the kit: the sample type, parameter-change sources, API identifiers,
// buses, host time information, and the key and MIDI records the page can send.
#include <cstdint>
#include <string>

namespace nuvel {

// Every processing path runs in double precision; 32-bit hosts are converted at the kit's edge.
using sample = double;

// Who changed a parameter. Hooks use it to ignore their own writes (presets, resets) or to react to edits.
enum EParamSource {
    kReset = 0,        // the kit reset parameters (defaults or a fresh start)
    kHost = 1,         // host automation or the host's generic editor
    kPresetRecall = 2, // state restore or a stored preset
    kUI = 3,           // the plug-in's page (or plug-in code acting as the user)
};

// Which binary interface the instance is driven through.
enum EAPI {
    kAPIUnknown = 0, // no binary interface (tests)
    kAPIVST3 = 1,
    kAPICLAP = 2,
};

enum ERoute { kInput = 0, kOutput = 1 };

// The host's musical time for the current block. Written by the API layer on the audio thread before each
// block; read by ProcessBlock on the same thread.
struct ITimeInfo {
    double tempo = 120.0;          // beats per minute
    double samplePos = 0.0;        // samples since the project start
    double ppqPos = 0.0;           // quarter notes since the project start
    double lastBar = 0.0;          // quarter-note position of the current bar's start
    int numerator = 4;
    int denominator = 4;
    bool transportIsRunning = false;
    bool transportLoopEnabled = false;
};

// A key event forwarded from the editor ("SKPFUI" page message, or the host's view).
struct IKeyPress {
    int keyCode = 0;      // the platform's virtual key code as sent by the editor
    std::string utf8;     // the text the key produces, may be empty
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// A three-byte MIDI message ("SMMFUI" page message).
struct IMidiMsg {
    int offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

} // namespace nuvel
