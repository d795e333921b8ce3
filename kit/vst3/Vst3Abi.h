/*
 * Sets out, with the standard headers alone, the calls and data a VST 3 host and plug-in exchange
 * across the module boundary. A host looks up the factory export, asks the factory for an object
 * by class id and interface id, and reaches further interfaces through queryInterface, so the
 * 16-byte ids built by MakeUid are what ties the interfaces together. Audio then travels as one
 * ProcessData per block, which points at buses, parameter queues, events and transport data owned
 * by the caller. Ids and constants are compile-time values and there is no shared state. A wrong
 * size or offset in a pinned structure stops the build, but a wrong slot order in an interface
 * does not.
 */
#pragma once
// Our own declarations of the VST 3 binary interface for x86-64 Windows (mingw-w64) and Linux (g++).
// Used by both sides: the plug-in wrapper implements the plug-in interfaces, the test host the host ones.
//
// Layout rules that keep these classes binary-compatible with hosts built by other compilers:
// - an interface has only pure virtual functions, in the host's slot order, no destructor, no overloads,
//   and exactly one base (FUnknown or another interface); only implementation classes inherit from several;
// - structures use natural alignment (no packing pragma); the static_asserts below pin every size, alignment
//   and offset the host relies on;
// - text shown to users is UTF-16 (char16_t, never wchar_t, which is 4 bytes on Linux);
// - identifiers are 16 bytes whose order depends on the platform (see MakeUid).
// Method names follow the interface's usual names; only slot order and signatures matter to the host.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
// Defined on both platforms, as 1 or 0, so it has to be tested with #if; an #ifdef would also be
// true on Linux.
#define NUVEL_VST3_WINDOWS 1
#else
#define NUVEL_VST3_WINDOWS 0
#endif

// Every interface method and module export. On x86-64 both platforms have a single calling convention, and
// mingw-w64 ignores __stdcall there; it is spelled out on Windows to match the host's declarations.
#if NUVEL_VST3_WINDOWS
#define NUVEL_VST3_CALL __stdcall
#else
#define NUVEL_VST3_CALL
#endif

// Module exports: C linkage, undecorated, visible even when the rest of the library is built hidden.
#if NUVEL_VST3_WINDOWS
#define NUVEL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define NUVEL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace nuvel::vst3 {

// ---------------------------------------------------------------------------------------------------------
// Fundamental types

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];
using FIDString = const char8*;
using CString = const char8*;
using TUID = char[16];
using TSize = int64;

using ParamID = uint32;
using ParamValue = double;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using KnobMode = int32;
using ColorSpec = uint32;
using FileDescriptor = int;
using TimerInterval = uint64;
using AttrID = const char8*;

// A String128 is 128 UTF-16 units but 256 bytes, so writers must count units and keep one for the
// terminating zero. As a function parameter it decays to a pointer, as TUID does, and sizeof then
// gives 8 instead of the array size.
static_assert(sizeof(char16) == 2 && sizeof(String128) == 256 && sizeof(TUID) == 16);
// A bool of one byte matters because the module entry and exit functions return one across the
// boundary.
static_assert(sizeof(TBool) == 1 && sizeof(tresult) == 4 && sizeof(bool) == 1);

// All bits set, outside the range left to plug-ins, so it cannot collide with a plug-in's own
// parameter.
constexpr ParamID kNoParamId = 0xFFFFFFFFu;
// The bypass id in IPlugVST3.h, 0x7FFF0000, lies 0xFFFF below this limit.
constexpr ParamID kMaxPluginParamId = 0x7FFFFFFFu; // above this, ids belong to hosts
// The root unit is 0 and its parent is -1, so a zeroed ParameterInfo already places its parameter
// in the root unit.
constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// ---------------------------------------------------------------------------------------------------------
// Result codes: COM values on Windows, small integers elsewhere. Success and "yes" are both 0.

constexpr tresult kResultOk = 0;
// Yes is 0 and no is 1, so a result must be compared by name: a plain if (result) takes the branch
// on no and on errors.
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
#if NUVEL_VST3_WINDOWS
// These are the COM codes E_NOINTERFACE, E_INVALIDARG, E_NOTIMPL, E_FAIL, E_UNEXPECTED and
// E_OUTOFMEMORY. The cast keeps the bit pattern and turns the value negative: 0x80004002 becomes
// -2147467262. kResultFalse stays positive, so a test on the sign alone would take it for success.
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// Here the failures have mixed signs, -1 for this one and 2 to 6 for the rest, so neither result <
// 0 nor result > 0 finds them all. Code shared by both platforms has to compare with the named
// constants.
constexpr tresult kNoInterface = -1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// ---------------------------------------------------------------------------------------------------------
// Identifiers. An id is written as four 32-bit words {l1, l2, l3, l4}. Linux stores each word big-endian in
// order; Windows stores it as a COM GUID (Data1 = l1, Data2/Data3 = halves of l2, all three little-endian;
// l3 and l4 big-endian). Hosts print ids as l1 l2 l3 l4 in hex, so one quadruple gives one identity on both
// platforms only when each build uses its own order.

enum class UidOrder { BigEndianWords, ComGuid };

#if NUVEL_VST3_WINDOWS
// Used by MakeUid and as the default of WordsOfUid, so ids are built and read back in the same
// order within one build.
constexpr UidOrder kPlatformUidOrder = UidOrder::ComGuid;
#else
constexpr UidOrder kPlatformUidOrder = UidOrder::BigEndianWords;
#endif

// A struct around the bytes because a plain TUID array cannot be returned, assigned or compared by
// value, which the constexpr functions below need.
struct Uid {
    char bytes[16];

    // Compares against 16 raw bytes as a host passes them (a TUID or the FIDString of createInstance).
    bool Matches(const void* raw) const noexcept { return raw != nullptr && std::memcmp(bytes, raw, 16) == 0; }
    // Written as a loop because std::memcmp is not usable in constant expressions, and the
    // static_asserts below compare ids at compile time.
    friend constexpr bool operator==(const Uid& a, const Uid& b) noexcept {
        for (int i = 0; i < 16; ++i)
            if (a.bytes[i] != b.bytes[i]) return false;
        return true;
    }
};
// Sixteen bytes with no padding, so bytes can be handed over wherever the interface takes a TUID.
static_assert(sizeof(Uid) == 16);

namespace detail {
// Bytes 0-3 reversed, 4-5 and 6-7 swapped: turns one layout into the other (its own inverse).
constexpr Uid SwapGuidFields(Uid u) noexcept {
    // Works on the by-value parameter, so the caller's id stays as it was. Bytes 8 to 15 are not
    // touched: l3 and l4 are big-endian in both layouts.
    auto swap = [&u](int a, int b) {
        const char t = u.bytes[a];
        u.bytes[a] = u.bytes[b];
        u.bytes[b] = t;
    };
    swap(0, 3);
    swap(1, 2);
    swap(4, 5);
    swap(6, 7);
    return u;
}
} // namespace detail

// Writes the words big-endian first, then rearranges them if a GUID is wanted. For l1 = 0xE831FF31
// the shifts 24, 16, 8 and 0 give E8 31 FF 31, and the swap turns that into 31 FF 31 E8. The order
// is an argument, not a platform switch, so that both layouts are checked in every build,
// whichever platform it targets.
constexpr Uid MakeUidInOrder(UidOrder order, uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
    Uid u{};
    const uint32 words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            u.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    // The big-endian form is the common starting point, so SwapGuidFields is the one place that
    // knows how a GUID differs.
    return order == UidOrder::ComGuid ? detail::SwapGuidFields(u) : u;
}

// The id in this platform's byte order.
constexpr Uid MakeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
    return MakeUidInOrder(kPlatformUidOrder, l1, l2, l3, l4);
}

// The four words back from 16 bytes (what a host prints as 32 hex digits).
struct UidWords {
    // Holds values rather than bytes, so two ids read with their own orders compare equal when
    // they name the same identity.
    uint32 l1, l2, l3, l4;
    friend constexpr bool operator==(const UidWords&, const UidWords&) noexcept = default;
};
// Reverses MakeUidInOrder; the same swap serves because applying it twice restores the bytes. The
// order must be the one the bytes were stored in: a GUID starting 31 FF 31 E8 gives 0xE831FF31 as
// ComGuid but 0x31FF31E8 as BigEndianWords.
constexpr UidWords WordsOfUid(const Uid& id, UidOrder order = kPlatformUidOrder) noexcept {
    const Uid b = order == UidOrder::ComGuid ? detail::SwapGuidFields(id) : id;
    // Must start at zero, since each step shifts the word left by 8 and ors in the next byte. The
    // cast to uint8 in the loop matters as well: plain char is signed on these targets, so byte E8
    // would otherwise widen to 0xFFFFFFE8 and overwrite the higher bits.
    uint32 w[4] = {};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            w[i] = (w[i] << 8) | static_cast<uint8>(b.bytes[i * 4 + k]);
    return UidWords{w[0], w[1], w[2], w[3]};
}

// The interface sheet's worked example (IComponent), pinned in both layouts.
static_assert(MakeUidInOrder(UidOrder::BigEndianWords, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802) ==
              Uid{{'\xE8', '\x31', '\xFF', '\x31', '\xF2', '\xD5', '\x43', '\x01',
                   '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02'}});
// The last eight bytes equal those of the layout above; the first eight hold the same values in
// another order.
static_assert(MakeUidInOrder(UidOrder::ComGuid, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802) ==
              Uid{{'\x31', '\xFF', '\x31', '\xE8', '\xD5', '\xF2', '\x01', '\x43',
                   '\x92', '\x8E', '\xBB', '\xEE', '\x25', '\x69', '\x78', '\x02'}});

// ---------------------------------------------------------------------------------------------------------
// Structures (natural alignment on both x86-64 targets)

struct PFactoryInfo {
    // The text fields are fixed arrays inside the structure, so longer text has to be cut to fit
    // with its terminating zero, here 63 characters plus the zero.
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    // A combination of FactoryFlags bits.
    int32 flags;
};

// The oldest class description. The newer ones repeat its fields first and append to them.
struct PClassInfo {
    // Raw bytes in the platform's order. The host passes the same 16 bytes back to createInstance,
    // so both places must use one Uid.
    TUID cid;
    // kManyInstances when the host may create as many objects as it likes.
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

// The first 116 bytes match PClassInfo field for field, and the additions start at classFlags.
struct PClassInfo2 {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    // ComponentFlags bits.
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

// Only name, vendor, version and sdkVersion become UTF-16; category and subCategories stay 8-bit.
// The wider name takes 128 bytes, which moves classFlags from 116 to 180, so beyond name this
// structure cannot be read as a PClassInfo2.
struct PClassInfoW {
    TUID cid;
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    // BusFlags bits. A main bus normally carries kDefaultActive.
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel; // -1 = all channels
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper bound, not the size of each block: ProcessData::numSamples may be smaller and may
    // change from call to call. Buffers sized once from this value are then large enough for the
    // later process calls.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// One bus of a block. The pointer arrays and the sample memory belong to the host, so they must
// not be kept after the process call.
struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, bit 0 for the first: on a stereo bus, 3 marks both channels as silent.
    // The output side has to set or clear it to match what was written.
    uint64 silenceFlags;
    // Both names are the same pointer at offset 16. ProcessData::symbolicSampleSize tells which
    // one applies; taking the other would read floats as doubles or the reverse.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags; // kPullDownRate = 1, kDropRate = 2
};

// Many fields count only when their bit in state is set. sampleRate and projectTimeSamples have no
// such bit in ProcessContextFlags.
struct ProcessContext {
    uint32 state;
    SampleRate sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    // Musical times are in quarter notes: in 4/4 the second bar starts at 4.0, in 6/8 at 3.0.
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108; the doubles and 64-bit integers above force an alignment of 8, so the
    // structure is padded to 112.
    int32 samplesToNextClock;
};

class IParameterChanges;
class IEventList;

// One process call. The five integers take 20 bytes and padding brings the first pointer to 24;
// seven pointers then end at 80. inputs and outputs point at numInputs and numOuts-style counted
// arrays, with the count in numInputs or numOutputs.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // may be 0: apply parameter changes only
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // This and the pointers below may be null when the host has nothing to pass, so each needs a
    // test before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The id and three 256-byte texts end at 772, so stepCount fills the gap that brings the double to
// a multiple of 8 at 776.
struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The steps are spread evenly over the normalized range: with stepCount 3 the four values lie
    // at 0, 1/3, 2/3 and 1. A stepCount equal to the number of values would add one too many.
    int32 stepCount; // 0 continuous, 1 toggle, N: N + 1 values
    // Between 0 and 1, as with the other normalized values, not in the parameter's own units.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Edges, not a size: the width is right - left and the height is bottom - top, and left and top
// need not be 0.
struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// Only the common header is read; the host copies all 48 bytes, so the payload is reserved whole.
struct Event {
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // Declared as 64-bit words so that it starts at a multiple of 8. The header ends at byte 20,
    // and a byte array would begin there instead of at 24, where the host puts the event's own
    // data.
    uint64 payload[3];
};

// Size and alignment alone miss a swap of two fields of equal size, so the offsets are pinned too.
// The macros are undefined after the last check, so they do not reach files that include this one.
#define NUVEL_VST3_LAYOUT(T, size, align) \
    static_assert(sizeof(T) == (size) && alignof(T) == (align), #T " layout")
#define NUVEL_VST3_AT(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "." #field)

NUVEL_VST3_LAYOUT(PFactoryInfo, 452, 4);
NUVEL_VST3_AT(PFactoryInfo, url, 64);
NUVEL_VST3_AT(PFactoryInfo, email, 320);
NUVEL_VST3_AT(PFactoryInfo, flags, 448);

NUVEL_VST3_LAYOUT(PClassInfo, 116, 4);
NUVEL_VST3_AT(PClassInfo, cardinality, 16);
NUVEL_VST3_AT(PClassInfo, category, 20);
NUVEL_VST3_AT(PClassInfo, name, 52);

// After classFlags at 116 the offsets follow from the array lengths: 120 + 128 = 248, then steps
// of 64 up to 376 and the end at 440.
NUVEL_VST3_LAYOUT(PClassInfo2, 440, 4);
NUVEL_VST3_AT(PClassInfo2, classFlags, 116);
NUVEL_VST3_AT(PClassInfo2, subCategories, 120);
NUVEL_VST3_AT(PClassInfo2, vendor, 248);
NUVEL_VST3_AT(PClassInfo2, version, 312);
NUVEL_VST3_AT(PClassInfo2, sdkVersion, 376);

// The same fields as above with doubled texts: 184 + 128 = 312, then steps of 128 up to 568 and
// the end at 696.
NUVEL_VST3_LAYOUT(PClassInfoW, 696, 4);
NUVEL_VST3_AT(PClassInfoW, name, 52);
NUVEL_VST3_AT(PClassInfoW, classFlags, 180);
NUVEL_VST3_AT(PClassInfoW, subCategories, 184);
NUVEL_VST3_AT(PClassInfoW, vendor, 312);
NUVEL_VST3_AT(PClassInfoW, version, 440);
NUVEL_VST3_AT(PClassInfoW, sdkVersion, 568);

NUVEL_VST3_LAYOUT(BusInfo, 276, 4);
NUVEL_VST3_AT(BusInfo, channelCount, 8);
NUVEL_VST3_AT(BusInfo, name, 12);
NUVEL_VST3_AT(BusInfo, busType, 268);
NUVEL_VST3_AT(BusInfo, flags, 272);

NUVEL_VST3_LAYOUT(RoutingInfo, 12, 4);
NUVEL_VST3_AT(RoutingInfo, channel, 8);

NUVEL_VST3_LAYOUT(ProcessSetup, 24, 8);
NUVEL_VST3_AT(ProcessSetup, maxSamplesPerBlock, 8);
NUVEL_VST3_AT(ProcessSetup, sampleRate, 16);

NUVEL_VST3_LAYOUT(AudioBusBuffers, 24, 8);
NUVEL_VST3_AT(AudioBusBuffers, silenceFlags, 8);
// Both members are checked, so splitting the union into two fields would stop the build.
NUVEL_VST3_AT(AudioBusBuffers, channelBuffers32, 16);
NUVEL_VST3_AT(AudioBusBuffers, channelBuffers64, 16);

NUVEL_VST3_LAYOUT(ProcessData, 80, 8);
NUVEL_VST3_AT(ProcessData, numSamples, 8);
NUVEL_VST3_AT(ProcessData, numInputs, 12);
NUVEL_VST3_AT(ProcessData, numOutputs, 16);
NUVEL_VST3_AT(ProcessData, inputs, 24);
NUVEL_VST3_AT(ProcessData, outputs, 32);
NUVEL_VST3_AT(ProcessData, inputParameterChanges, 40);
NUVEL_VST3_AT(ProcessData, outputParameterChanges, 48);
NUVEL_VST3_AT(ProcessData, inputEvents, 56);
NUVEL_VST3_AT(ProcessData, outputEvents, 64);
NUVEL_VST3_AT(ProcessData, processContext, 72);

NUVEL_VST3_LAYOUT(Chord, 4, 2);
NUVEL_VST3_LAYOUT(FrameRate, 8, 4);
// Includes 4 bytes of padding after state and 4 at the end, because the structure is aligned to 8.
NUVEL_VST3_LAYOUT(ProcessContext, 112, 8);
NUVEL_VST3_AT(ProcessContext, sampleRate, 8);
NUVEL_VST3_AT(ProcessContext, projectTimeSamples, 16);
NUVEL_VST3_AT(ProcessContext, systemTime, 24);
NUVEL_VST3_AT(ProcessContext, continousTimeSamples, 32);
NUVEL_VST3_AT(ProcessContext, projectTimeMusic, 40);
NUVEL_VST3_AT(ProcessContext, barPositionMusic, 48);
NUVEL_VST3_AT(ProcessContext, cycleStartMusic, 56);
NUVEL_VST3_AT(ProcessContext, cycleEndMusic, 64);
NUVEL_VST3_AT(ProcessContext, tempo, 72);
NUVEL_VST3_AT(ProcessContext, timeSigNumerator, 80);
NUVEL_VST3_AT(ProcessContext, timeSigDenominator, 84);
NUVEL_VST3_AT(ProcessContext, chord, 88);
NUVEL_VST3_AT(ProcessContext, smpteOffsetSubframes, 92);
NUVEL_VST3_AT(ProcessContext, frameRate, 96);
NUVEL_VST3_AT(ProcessContext, samplesToNextClock, 104);

NUVEL_VST3_LAYOUT(ParameterInfo, 792, 8);
NUVEL_VST3_AT(ParameterInfo, title, 4);
NUVEL_VST3_AT(ParameterInfo, shortTitle, 260);
NUVEL_VST3_AT(ParameterInfo, units, 516);
NUVEL_VST3_AT(ParameterInfo, stepCount, 772);
NUVEL_VST3_AT(ParameterInfo, defaultNormalizedValue, 776);
NUVEL_VST3_AT(ParameterInfo, unitId, 784);
NUVEL_VST3_AT(ParameterInfo, flags, 788);

NUVEL_VST3_LAYOUT(ViewRect, 16, 4);
NUVEL_VST3_AT(ViewRect, bottom, 12);

NUVEL_VST3_LAYOUT(Event, 48, 8);
NUVEL_VST3_AT(Event, sampleOffset, 4);
NUVEL_VST3_AT(Event, ppqPosition, 8);
NUVEL_VST3_AT(Event, flags, 16);
NUVEL_VST3_AT(Event, type, 18);
NUVEL_VST3_AT(Event, payload, 24);

#undef NUVEL_VST3_LAYOUT
#undef NUVEL_VST3_AT

// ---------------------------------------------------------------------------------------------------------
// Interfaces. Each carries its id as `iid` in this platform's byte order.

class FUnknown {
public:
    // In GUID order this is COM's IUnknown. Its first two words are zero, so the field swap
    // changes nothing and the bytes are the same on both platforms. Derived interfaces hide this
    // iid with their own; one that left it out would silently answer to its base's id.
    static constexpr Uid iid = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // Follows the COM rule: on success obj receives a pointer that already carries a reference for
    // the caller, who must release it.
    virtual tresult NUVEL_VST3_CALL queryInterface(const TUID iid, void** obj) = 0;
    // These three methods fill the first three slots of every interface here, which is why a
    // pointer to one of them can be used as an FUnknown.
    virtual uint32 NUVEL_VST3_CALL addRef() = 0;
    // The way to let go of an object. With no virtual destructor in the interface, deleting
    // through such a pointer would not run the implementation's destructor.
    virtual uint32 NUVEL_VST3_CALL release() = 0;
};

// Base of both IComponent and IEditController, so an object that implements both contains it
// twice. A direct cast to FUnknown is then ambiguous, and Vst3Component::Unknown goes through
// IComponent to get one fixed address.
class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    // Comes before other use of the object, with terminate as its counterpart at the end. The
    // context is the host's own object, to be queried for what the host offers.
    virtual tresult NUVEL_VST3_CALL initialize(FUnknown* context) = 0;
    virtual tresult NUVEL_VST3_CALL terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult NUVEL_VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 NUVEL_VST3_CALL countClasses() = 0;
    // The index runs from 0 to countClasses() - 1.
    virtual tresult NUVEL_VST3_CALL getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both arguments point at 16 raw id bytes, not at text.
    virtual tresult NUVEL_VST3_CALL createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// The factory versions form a single chain, so a later factory keeps the earlier slots:
// getClassInfo2 is slot 7, counting from 0, after three from FUnknown and four from
// IPluginFactory. A host still asks for each version by its own id, so queryInterface has to know
// all of them.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult NUVEL_VST3_CALL getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult NUVEL_VST3_CALL getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult NUVEL_VST3_CALL setHostContext(FUnknown* context) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult NUVEL_VST3_CALL getName(char16* name /* String128 */) = 0;
    // Takes pointers to writable bytes, while the iid constants are const, so the caller needs a
    // copy of the Uid to pass.
    virtual tresult NUVEL_VST3_CALL createInstance(char* cid /* TUID */, char* iid /* TUID */, void** obj) = 0;
};

class IPlugInterfaceSupport : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
    virtual tresult NUVEL_VST3_CALL isPlugInterfaceSupported(const TUID iid) = 0;
};

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // A read shorter than asked means the end of the data; numBytesRead may be null.
    virtual tresult NUVEL_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    // The buffer is not const although it is only a source, so const data needs a cast. The count
    // is a signed 32-bit value; longer data has to be written in several calls, and
    // numBytesWritten tells how much was accepted.
    virtual tresult NUVEL_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    // The mode is one of SeekModes and decides what pos counts from. The new position is returned
    // through result, which may be null.
    virtual tresult NUVEL_VST3_CALL seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult NUVEL_VST3_CALL tell(int64* pos) = 0;
};

// An extra that a stream may or may not have; ask for it with queryInterface and be ready to go on
// without it.
class ISizeableStream : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
    virtual tresult NUVEL_VST3_CALL getStreamSize(int64& size) = 0;
    virtual tresult NUVEL_VST3_CALL setStreamSize(int64 size) = 0;
};

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult NUVEL_VST3_CALL getControllerClassId(char* classId /* TUID, out */) = 0;
    virtual tresult NUVEL_VST3_CALL setIoMode(IoMode mode) = 0;
    // A count with no room for an error code, so a type or direction without buses is answered
    // with 0.
    virtual int32 NUVEL_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult NUVEL_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult NUVEL_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult NUVEL_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // Separates setup from audio work: sample rate and block size are set with setupProcessing
    // while inactive, then come setActive(1), setProcessing(1) and the process calls, and the way
    // back runs in reverse.
    virtual tresult NUVEL_VST3_CALL setActive(TBool state) = 0;
    virtual tresult NUVEL_VST3_CALL setState(IBStream* state) = 0;
    virtual tresult NUVEL_VST3_CALL getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // A proposal for all buses at once, one entry per bus. A plug-in that cannot take it answers
    // kResultFalse, and the host can then read what it uses instead through getBusArrangement.
    virtual tresult NUVEL_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult NUVEL_VST3_CALL getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // kResultTrue, which is 0, means the size is supported.
    virtual tresult NUVEL_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 NUVEL_VST3_CALL getLatencySamples() = 0;
    virtual tresult NUVEL_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult NUVEL_VST3_CALL setProcessing(TBool state) = 0;
    // Runs on the audio thread, so it must not block, allocate or wait for the UI thread.
    virtual tresult NUVEL_VST3_CALL process(ProcessData& data) = 0;
    virtual uint32 NUVEL_VST3_CALL getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // Returns ContextRequirements bits. The host may leave out what is not asked for, so a field
    // used in process should be asked for here.
    virtual uint32 NUVEL_VST3_CALL getProcessContextRequirements() = 0;
};

class IAudioPresentationLatency : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
    virtual tresult NUVEL_VST3_CALL setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                                       uint32 latencyInSamples) = 0;
};

class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // A user's edit is bracketed: beginEdit, then performEdit for each new value, then endEdit
    // with the same id. The host uses the bracket to record automation as one gesture, so a
    // missing endEdit leaves the parameter held.
    virtual tresult NUVEL_VST3_CALL beginEdit(ParamID id) = 0;
    virtual tresult NUVEL_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult NUVEL_VST3_CALL endEdit(ParamID id) = 0;
    // Takes RestartFlags, which may be combined: kParamValuesChanged | kLatencyChanged is 4 + 8 =
    // 12. The host may call back into the plug-in before this returns.
    virtual tresult NUVEL_VST3_CALL restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
    virtual tresult NUVEL_VST3_CALL setDirty(TBool state) = 0;
    virtual tresult NUVEL_VST3_CALL requestOpenEditor(FIDString name) = 0;
    virtual tresult NUVEL_VST3_CALL startGroupEdit() = 0;
    virtual tresult NUVEL_VST3_CALL finishGroupEdit() = 0;
};

class IPlugView;

// The controller's own state pair shares its name and signature with IComponent's in the usual
// declarations, which would merge the two roles in a single-component object. Renamed here so the two can
// be implemented apart; the slots are the same.
class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the bytes the component wrote in its getState, so that the controller shows the
    // same values. The pair below carries the controller's own data.
    virtual tresult NUVEL_VST3_CALL setComponentState(IBStream* state) = 0;
    virtual tresult NUVEL_VST3_CALL setControllerState(IBStream* state) = 0;
    virtual tresult NUVEL_VST3_CALL getControllerState(IBStream* state) = 0;
    virtual int32 NUVEL_VST3_CALL getParameterCount() = 0;
    // paramIndex is a position from 0 to getParameterCount() - 1, while the other methods take the
    // id found in info. The two can differ: an id such as 0x7FFF0000 is no usable position.
    virtual tresult NUVEL_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The buffer holds 128 units, terminating zero included, and its length is not passed, so the
    // writer has to keep to it.
    virtual tresult NUVEL_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                          char16* string /* String128 */) = 0;
    virtual tresult NUVEL_VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                          ParamValue& valueNormalized) = 0;
    // Converts without changing the parameter: for a linear range from 20 to 120, the normalized
    // value 0.5 is 70 and plainParamToNormalized leads back.
    virtual ParamValue NUVEL_VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue NUVEL_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue NUVEL_VST3_CALL getParamNormalized(ParamID id) = 0;
    // Updates what the controller shows. It must not answer with performEdit, or the host's own
    // change would come back to it as a user's edit.
    virtual tresult NUVEL_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult NUVEL_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* NUVEL_VST3_CALL createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult NUVEL_VST3_CALL setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set the host merely asks whether this is available, so nothing may be opened.
    virtual tresult NUVEL_VST3_CALL openHelp(TBool onlyCheck) = 0;
    virtual tresult NUVEL_VST3_CALL openAboutBox(TBool onlyCheck) = 0;
};

class IEditControllerHostEditing : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E);
    virtual tresult NUVEL_VST3_CALL beginEditFromHost(ParamID id) = 0;
    virtual tresult NUVEL_VST3_CALL endEditFromHost(ParamID id) = 0;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    virtual tresult NUVEL_VST3_CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

// Not implemented by our plug-ins; its id is needed to refuse it.
constexpr Uid kUnitInfoIid = MakeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

class IAttributeList : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    virtual tresult NUVEL_VST3_CALL setInt(AttrID id, int64 value) = 0;
    virtual tresult NUVEL_VST3_CALL getInt(AttrID id, int64& value) = 0;
    virtual tresult NUVEL_VST3_CALL setFloat(AttrID id, double value) = 0;
    virtual tresult NUVEL_VST3_CALL getFloat(AttrID id, double& value) = 0;
    virtual tresult NUVEL_VST3_CALL setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes: for a String128 pass 256, since 128 would allow only 64 units.
    virtual tresult NUVEL_VST3_CALL getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult NUVEL_VST3_CALL setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Hands back a pointer instead of filling a buffer, so the data stays with the list and must
    // not be freed by the caller.
    virtual tresult NUVEL_VST3_CALL getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString NUVEL_VST3_CALL getMessageID() = 0;
    virtual void NUVEL_VST3_CALL setMessageID(FIDString id) = 0;
    virtual IAttributeList* NUVEL_VST3_CALL getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    virtual tresult NUVEL_VST3_CALL connect(IConnectionPoint* other) = 0;
    virtual tresult NUVEL_VST3_CALL disconnect(IConnectionPoint* other) = 0;
    virtual tresult NUVEL_VST3_CALL notify(IMessage* message) = 0;
};

// The changes of one parameter within one block, ordered by sample offset. Values are normalized,
// and offsets count from the start of the block.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID NUVEL_VST3_CALL getParameterId() = 0;
    virtual int32 NUVEL_VST3_CALL getPointCount() = 0;
    virtual tresult NUVEL_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult NUVEL_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    // Counts the parameters that have a queue in this block, unlike IEditController's method of
    // the same name, which counts those that exist.
    virtual int32 NUVEL_VST3_CALL getParameterCount() = 0;
    // No reference is added; the queue lives for the process call.
    virtual IParamValueQueue* NUVEL_VST3_CALL getParameterData(int32 index) = 0;
    // The reference is a pointer in the binary interface, so passing the id by value instead would
    // break the call even though the source still compiled.
    virtual IParamValueQueue* NUVEL_VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 NUVEL_VST3_CALL getEventCount() = 0;
    // Fills the caller's Event, which is why that structure must have its full 48 bytes even when
    // only the header is read.
    virtual tresult NUVEL_VST3_CALL getEvent(int32 index, Event& e) = 0;
    virtual tresult NUVEL_VST3_CALL addEvent(Event& e) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    // Here the argument is text, one of the kPlatformType names, unlike the raw bytes in
    // createInstance. Compare the characters, not the pointers, since the host has its own copy of
    // the string.
    virtual tresult NUVEL_VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
    // Windows: parent is the HWND. Linux: parent is the X11 window id itself, cast to a pointer.
    virtual tresult NUVEL_VST3_CALL attached(void* parent, FIDString type) = 0;
    // The counterpart of attached: the parent window may be gone once this returns, so child
    // windows and timers have to be taken down before that.
    virtual tresult NUVEL_VST3_CALL removed() = 0;
    virtual tresult NUVEL_VST3_CALL onWheel(float distance) = 0;
    virtual tresult NUVEL_VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult NUVEL_VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult NUVEL_VST3_CALL getSize(ViewRect* size) = 0;
    virtual tresult NUVEL_VST3_CALL onSize(ViewRect* newSize) = 0;
    virtual tresult NUVEL_VST3_CALL onFocus(TBool state) = 0;
    virtual tresult NUVEL_VST3_CALL setFrame(IPlugFrame* frame) = 0;
    virtual tresult NUVEL_VST3_CALL canResize() = 0;
    // The rectangle is changed in place to the nearest size the view accepts.
    virtual tresult NUVEL_VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // Asks the host to resize the view's window. The host answers with onSize on the view,
    // possibly before this call returns.
    virtual tresult NUVEL_VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    // 1.0 stands for 100 percent, 1.5 for 150 percent.
    virtual tresult NUVEL_VST3_CALL setContentScaleFactor(float factor) = 0;
};

class IParameterFinder : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x0F618302, 0x215D4587, 0xA512073C, 0x77B9D383);
    virtual tresult NUVEL_VST3_CALL findParameter(int32 xPos, int32 yPos, ParamID& resultTag) = 0;
};

// Linux: the host lends its user-interface loop through these.
class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void NUVEL_VST3_CALL onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    // Has no argument, so a handler registered for several timers cannot tell them apart.
    virtual void NUVEL_VST3_CALL onTimer() = 0;
};

// The handlers run on the host's UI thread, so work there holds up the host's interface.
class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult NUVEL_VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult NUVEL_VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
    // The interval is in milliseconds. unregisterTimer needs the same handler pointer and has to
    // come before the handler goes away, or the loop would call a dead object.
    virtual tresult NUVEL_VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult NUVEL_VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;
};

// Module exports, as the host looks them up by name.
using GetPluginFactoryFn = IPluginFactory* (NUVEL_VST3_CALL*)();
#if NUVEL_VST3_WINDOWS
using InitDllFn = bool (NUVEL_VST3_CALL*)();
using ExitDllFn = bool (NUVEL_VST3_CALL*)();
#else
using ModuleEntryFn = bool (NUVEL_VST3_CALL*)(void* sharedLibraryHandle);
using ModuleExitFn = bool (NUVEL_VST3_CALL*)();
#endif

// ---------------------------------------------------------------------------------------------------------
// Constants

struct FactoryFlags {
    // Bits to be combined; the value 4 is not used here.
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kClassesDiscardable = 1;
    static constexpr int32 kLicenseCheck = 2; // deprecated, ignored
    static constexpr int32 kComponentNonDiscardable = 8;
    static constexpr int32 kUnicode = 16;
};

constexpr int32 kManyInstances = 0x7FFFFFFF;
// Class categories are matched as text by the host, so the spelling and the spaces matter.
constexpr const char* kVstAudioEffectClass = "Audio Module Class";
constexpr const char* kVstComponentControllerClass = "Component Controller Class";
constexpr const char* kEditorViewType = "editor";
constexpr const char* kPlatformTypeHwnd = "HWND";
constexpr const char* kPlatformTypeX11EmbedWindowId = "X11EmbedWindowID";

struct ComponentFlags {
    // Tells the host that component and controller may run apart, even in different processes. An
    // object that is both in one cannot offer that.
    static constexpr uint32 kDistributable = 1;
    static constexpr uint32 kSimpleModeSupported = 2;
};

struct MediaTypes {
    static constexpr MediaType kAudio = 0;
    static constexpr MediaType kEvent = 1;
};

struct BusDirections {
    static constexpr BusDirection kInput = 0;
    static constexpr BusDirection kOutput = 1;
};

struct BusTypes {
    static constexpr BusType kMain = 0;
    static constexpr BusType kAux = 1;
};

struct BusFlags {
    static constexpr uint32 kDefaultActive = 1;
    static constexpr uint32 kIsControlVoltage = 2;
};

struct IoModes {
    static constexpr IoMode kSimple = 0;
    static constexpr IoMode kAdvanced = 1;
    static constexpr IoMode kOfflineProcessing = 2;
};

struct SymbolicSampleSizes {
    static constexpr int32 kSample32 = 0;
    static constexpr int32 kSample64 = 1;
};

struct ProcessModes {
    static constexpr int32 kRealtime = 0;
    static constexpr int32 kPrefetch = 1;
    static constexpr int32 kOffline = 2;
};

constexpr uint32 kNoTail = 0;
// A marker, not a length: adding samples to it would wrap round to a small number, so test for it
// before doing arithmetic.
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct SpeakerArr {
    static constexpr SpeakerArrangement kEmpty = 0;
    static constexpr Speaker kSpeakerL = 1ull << 0;
    static constexpr Speaker kSpeakerR = 1ull << 1;
    static constexpr Speaker kSpeakerC = 1ull << 2;
    static constexpr Speaker kSpeakerLfe = 1ull << 3;
    static constexpr Speaker kSpeakerM = 1ull << 19;
    // Mono has its own speaker at bit 19, value 0x80000, and is neither the left nor the centre
    // speaker. An arrangement of kSpeakerL alone also has one channel but does not equal kMono, so
    // compare channel counts where any single channel will do.
    static constexpr SpeakerArrangement kMono = kSpeakerM;
    static constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
};

// Channels of an arrangement: the number of speakers set.
constexpr int32 ChannelCountOf(SpeakerArrangement arr) noexcept {
    // arr &= arr - 1 clears the lowest set bit, so the loop runs once per speaker: stereo goes 3,
    // 2, 0 and gives 2, and kMono gives 1. For kEmpty it does not run and the result is 0.
    int32 n = 0;
    for (; arr != 0; arr &= arr - 1) ++n;
    return n;
}

struct KnobModes {
    static constexpr KnobMode kCircularMode = 0;
    static constexpr KnobMode kRelativCircularMode = 1;
    static constexpr KnobMode kLinearMode = 2;
};

struct ParameterFlags {
    static constexpr int32 kNoFlags = 0;
    static constexpr int32 kCanAutomate = 1 << 0;
    static constexpr int32 kIsReadOnly = 1 << 1;
    static constexpr int32 kIsWrapAround = 1 << 2;
    static constexpr int32 kIsList = 1 << 3;
    static constexpr int32 kIsHidden = 1 << 4;
    static constexpr int32 kIsProgramChange = 1 << 15;
    // Marks the one parameter that the host ties to its own bypass control.
    static constexpr int32 kIsBypass = 1 << 16;
};

struct RestartFlags {
    // Separate bits, so requests raised at different times can be merged with | and sent in one
    // call.
    static constexpr int32 kReloadComponent = 1 << 0;
    static constexpr int32 kIoChanged = 1 << 1;
    static constexpr int32 kParamValuesChanged = 1 << 2;
    static constexpr int32 kLatencyChanged = 1 << 3;
    static constexpr int32 kParamTitlesChanged = 1 << 4;
    static constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
    static constexpr int32 kNoteExpressionChanged = 1 << 6;
    static constexpr int32 kIoTitlesChanged = 1 << 7;
    static constexpr int32 kPrefetchableSupportChanged = 1 << 8;
    static constexpr int32 kRoutingInfoChanged = 1 << 9;
    static constexpr int32 kKeyswitchChanged = 1 << 10;
    static constexpr int32 kParamIDMappingChanged = 1 << 11;
};

// ProcessContext::state. Playing is bit 1, not bit 0.
struct ProcessContextFlags {
    // The first three bits describe the transport; those ending in Valid tell whether a field may
    // be read. With state 0x402 the host is playing (0x2) and tempo is valid (0x400), but the time
    // signature fields must be ignored.
    static constexpr uint32 kPlaying = 1u << 1;
    static constexpr uint32 kCycleActive = 1u << 2;
    static constexpr uint32 kRecording = 1u << 3;
    static constexpr uint32 kSystemTimeValid = 1u << 8;
    static constexpr uint32 kProjectTimeMusicValid = 1u << 9;
    static constexpr uint32 kTempoValid = 1u << 10;
    static constexpr uint32 kBarPositionValid = 1u << 11;
    static constexpr uint32 kCycleValid = 1u << 12;
    static constexpr uint32 kTimeSigValid = 1u << 13;
    static constexpr uint32 kSmpteValid = 1u << 14;
    static constexpr uint32 kClockValid = 1u << 15;
    static constexpr uint32 kContTimeValid = 1u << 17;
    static constexpr uint32 kChordValid = 1u << 18;
};

struct FrameRateFlags {
    // Slows the nominal rate by 1000/1001: framesPerSecond 30 with this flag is 29.97. Both flags
    // together, 3, give 29.97 drop-frame.
    static constexpr uint32 kPullDownRate = 1;
    static constexpr uint32 kDropRate = 2;
};

// IProcessContextRequirements::getProcessContextRequirements.
struct ContextRequirements {
    // Not the same positions as in ProcessContextFlags: tempo is bit 6 here and bit 10 there, so
    // the two sets must not be mixed.
    static constexpr uint32 kNeedSystemTime = 1u << 0;
    static constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
    static constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
    static constexpr uint32 kNeedBarPositionMusic = 1u << 3;
    static constexpr uint32 kNeedCycleMusic = 1u << 4;
    static constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
    static constexpr uint32 kNeedTempo = 1u << 6;
    static constexpr uint32 kNeedTimeSignature = 1u << 7;
    static constexpr uint32 kNeedChord = 1u << 8;
    static constexpr uint32 kNeedFrameRate = 1u << 9;
    static constexpr uint32 kNeedTransportState = 1u << 10;
};

struct EventTypes {
    // The value of Event::type, which decides how the payload is laid out; test it before reading
    // any of the payload.
    static constexpr uint16 kNoteOnEvent = 0;
    static constexpr uint16 kNoteOffEvent = 1;
    static constexpr uint16 kDataEvent = 2;
    static constexpr uint16 kPolyPressureEvent = 3;
    static constexpr uint16 kNoteExpressionValueEvent = 4;
    static constexpr uint16 kNoteExpressionTextEvent = 5;
    static constexpr uint16 kChordEvent = 6;
    static constexpr uint16 kScaleEvent = 7;
    static constexpr uint16 kLegacyMIDICCOutEvent = 65535;
};

struct EventFlags {
    static constexpr uint16 kIsLive = 1;
    static constexpr uint16 kUserReserved1 = 0x4000;
    static constexpr uint16 kUserReserved2 = 0x8000;
};

struct SeekModes {
    // The same numbers as SEEK_SET, SEEK_CUR and SEEK_END in C. Seeking to 0 with kIBSeekEnd
    // returns the stream's length as the new position.
    static constexpr int32 kIBSeekSet = 0;
    static constexpr int32 kIBSeekCur = 1;
    static constexpr int32 kIBSeekEnd = 2;
};

} // namespace nuvel::vst3
