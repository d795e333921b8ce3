#pragma once
// The configuration record a plug-in class hands to the kit at construction, and the channel I/O text.
//
// Channel I/O text: space-separated "IN-OUT" pairs of channel counts, one per supported layout, e.g.
// "1-1 1-2 2-2". The kit declares max(IN) input and max(OUT) output channels; a host connects any layout.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvel {

struct ChannelIOConfig {
    int numInputs = 0;
    int numOutputs = 0;
    bool operator==(const ChannelIOConfig&) const = default;
};

// Largest channel count one side of a layout may declare.
inline constexpr int kMaxChannelsPerSide = 64;

// Parses channel I/O text. Returns false (and leaves out empty) for empty text, a malformed pair, a count
// above kMaxChannelsPerSide, or a layout with no channels at all. Any thread; allocates.
bool ParseChannelIO(std::string_view text, std::vector<ChannelIOConfig>& out);

// Four-character code as the VST 3 / CLAP identifiers use it: "NvVa" -> 'N' << 24 | 'v' << 16 | 'V' << 8 | 'a'.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Version number as 0xMMMMmmpp: major in bits 16 and up, minor in bits 8..15, patch in bits 0..7.
constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF);
}

struct PluginConfig {
    int numParams = 0;
    int numPresets = 0;              // preset slots the kit keeps (at least the factory table's length)
    std::string channelIO = "2-2";   // e.g. "1-2 2-2"
    std::string pluginName;          // display name, "VASKO - NUVEL"
    std::string productName;
    std::string makerName;           // "NUVEL"
    uint32_t version = MakeVersion(1, 0, 0);
    uint32_t pluginCode = 0;         // FourCC("NvVa")
    uint32_t makerCode = 0;          // FourCC("Nvel")
    int latencySamples = 0;          // initial latency
    bool hasMidiIn = false;
    bool hasMidiOut = false;
    bool hasEditor = false;
    int editorWidth = 0;             // logical pixels
    int editorHeight = 0;
    int minEditorWidth = 0;
    int minEditorHeight = 0;
    int maxEditorWidth = 0;
    int maxEditorHeight = 0;
    bool hostResize = false;         // the host may resize the editor
};

} // namespace nuvel
