#pragma once
// The frame's block in the saved state, after the kit's parameter values:
//
//   parameter values (8 x n, doubles) | "NVPS" version payloadLength payload | bypass (VST 3 only, 4)
//
// It carries the current preset, the plug-in's text state, the indices a restore must leave alone and every
// parameter's value by name, so that a state survives parameters being added, reordered or renamed. All integers
// are 32-bit little-endian, doubles IEEE 754 binary64 little-endian, texts raw bytes after their byte length.
//
// The reader is bounded: every length is checked against the bytes left in 64-bit arithmetic before it is used,
// negative lengths are refused, and the named-entry count is capped. It parses into a temporary and commits only
// a good block. A damaged header or first five fields is no block; later damage loses only the fields from there.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvel {

struct StateChunkRecord {
    struct NamedValue {
        std::string name; // the parameter's declared name
        double value = 0.0; // in the parameter's own units
    };
    std::string name;           // the current preset's name
    int32_t kind = 0;           // 0 none, 1 factory preset, 2 user preset
    int32_t index = -1;         // the factory preset's index
    bool modified = false;
    bool hasValues = false;
    std::vector<double> values; // the current preset's saved values (the reference of the modified check)
    std::string extra;          // the plug-in's own text state
    std::vector<int32_t> kept;  // parameter indices a restore leaves unchanged
    int32_t namedVersion = 1;
    std::vector<NamedValue> named;
};

inline constexpr char kStateChunkMagic[4] = {'N', 'V', 'P', 'S'};
inline constexpr char kNamedSectionMagic[4] = {'N', 'V', 'S', 'V'};
inline constexpr int32_t kStateChunkVersion = 2;
inline constexpr int64_t kMaxNamedEntries = 1048576;

// The block's bytes. Any thread; allocates.
std::string WriteStateChunk(const StateChunkRecord& record);

struct StateChunkRead {
    uint64_t size = 0;       // bytes the block occupies (12 + payloadLength); 0 when no valid block starts there
    const char* reason = ""; // short English reason when size is 0
    explicit operator bool() const noexcept { return size != 0; }
};

// Reads a block at bytes[0, available). On success fills out (replacing it whole); on failure out is untouched.
// The name is cleaned as a preset name. Any thread; allocates, never more than a small multiple of available.
StateChunkRead ReadStateChunk(const uint8_t* bytes, uint64_t available, StateChunkRecord& out) noexcept;

// Where the block sits in a saved state whose parameter values begin at start.
struct StateChunkLocation {
    uint64_t numValues = 0; // saved parameter values in front of the block; may exceed the current parameter count
    bool isFound = false;   // a valid block starts at start + 8 x numValues
    uint64_t chunkEnd = 0;  // when found: the position just after the block (where the VST 3 bypass word begins)
};

// The block is looked for at start + 8 x i for i = 0, 1, ... up to the current parameter count numParams (a state
// saved with fewer parameters); the first i with fewer than 8 bytes left, or with a valid block, stops the search.
// A state saved by a version with more parameters has its block further on: beyond numParams a block is accepted
// only where it ends the data or is followed by exactly the 4-byte bypass word, so that parameter values that
// happen to look like a block header are not taken for one. Without a block numValues is numParams (or fewer
// when the data end first). Any thread; no allocation.
StateChunkLocation FindStateChunk(const uint8_t* data, uint64_t size, uint64_t start, int numParams) noexcept;

} // namespace nuvel
