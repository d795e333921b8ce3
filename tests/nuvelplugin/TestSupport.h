/*
 * Drives a TestPlugin as a host would and builds the bytes its state is checked against. HostBlock
 * passes audio through on a second thread; MemoryStream carries state through the component's
 * getState and setState; Bytes and ParamBlock lay out expected data by hand; RecordingHandler logs
 * parameter edits. The stream and the handler do not count references: the test owns them and must
 * keep them alive for as long as the plug-in may use them.
 */
#pragma once
// Helpers for the frame tests: host buffers, a VST 3 memory stream, and little-endian byte building.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/vst3/Vst3Abi.h"
#include "tests/nuvelplugin/TestPlugin.h"

namespace nuvel::test {

inline std::unique_ptr<TestPlugin> MakePlugin(TestPluginSetup setup = {})
{
    return std::make_unique<TestPlugin>(std::move(setup));
}

// Host channels of one block; the host's own buffers as a 64-bit host passes them. Run processes them on a thread
// of its own, as hosts do: the test's thread is the plug-in's user-interface thread.
struct HostBlock {
    // The pointer lists point into the channel vectors, so resizing a channel or copying the block
    // leaves pointers to the old storage.
    HostBlock(int numIn, int numOut, int numFrames)
        : in(size_t(numIn), std::vector<double>(size_t(numFrames), 0.0)),
          out(size_t(numOut), std::vector<double>(size_t(numFrames), 0.0))
    {
        for (auto& ch : in)
            inPtrs.push_back(ch.data());
        for (auto& ch : out)
            outPtrs.push_back(ch.data());
    }
    bool Run(TestPlugin& plugin)
    {
        // The first input sets the length, or the first output if there are no inputs, so all
        // channels must be equally long.
        const int frames = in.empty() ? int(out.empty() ? 0 : out[0].size()) : int(in[0].size());
        bool isProcessed = false;
        std::thread audio([&] {
            isProcessed =
                plugin.ProcessBuffers(inPtrs.data(), int(inPtrs.size()), outPtrs.data(), int(outPtrs.size()), frames);
        });
        // Waiting here makes the captures by reference valid and lets the test read the outputs
        // without a lock.
        audio.join();
        return isProcessed;
    }
    std::vector<std::vector<double>> in, out;
    std::vector<double*> inPtrs, outPtrs;
};

// Runs one block of numFrames frames of silence (stereo in and out).
inline void RunBlock(TestPlugin& plugin, int numFrames, int numIn = 2)
{
    HostBlock block(numIn, 2, numFrames);
    block.Run(plugin);
}

// A VST 3 stream over a byte vector.
class MemoryStream final : public vst3::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : bytes(std::move(bytes)) {}

    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return 1; }
    vst3::uint32 NUVEL_VST3_CALL release() override { return 1; }
    vst3::tresult NUVEL_VST3_CALL read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override
    {
        // Clips the request to what is left: with 10 bytes and pos 8, asking for 4 copies 2. The
        // result is still kResultOk, so a caller sees the end only in numBytesRead. pos must not
        // pass the size, or the subtraction wraps.
        const size_t n = std::min(size_t(std::max(numBytes, 0)), bytes.size() - pos);
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (numBytesRead != nullptr)
            *numBytesRead = vst3::int32(n);
        return vst3::kResultOk;
    }
    vst3::tresult NUVEL_VST3_CALL write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override
    {
        // Appends whatever pos is and leaves pos alone, so a stream just written reads from its
        // start.
        bytes.append(static_cast<const char*>(buffer), size_t(numBytes));
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return vst3::kResultOk;
    }
    // Without seeking, state code has to read and write strictly front to back.
    vst3::tresult NUVEL_VST3_CALL seek(vst3::int64, vst3::int32, vst3::int64*) override { return vst3::kNotImplemented; }
    vst3::tresult NUVEL_VST3_CALL tell(vst3::int64* position) override
    {
        *position = vst3::int64(pos);
        return vst3::kResultOk;
    }

    std::string bytes;
    size_t pos = 0;
};

// The host's view of the state: IComponent::getState and setState.
inline std::string SaveHostState(IPlugVST3& plugin)
{
    MemoryStream stream;
    // A failure is noted but does not stop the test; the bytes written so far are still returned.
    EXPECT_EQ(plugin.GetVst3Component()->getState(&stream), vst3::kResultOk);
    return stream.bytes;
}

// Returns the outcome instead of expecting success, so that tests can also feed it bytes that
// should be refused.
inline bool LoadHostState(IPlugVST3& plugin, const std::string& bytes)
{
    MemoryStream stream(bytes);
    return plugin.GetVst3Component()->setState(&stream) == vst3::kResultOk;
}

inline IByteChunk ToChunk(const std::string& bytes)
{
    IByteChunk chunk;
    chunk.PutBytes(bytes.data(), int(bytes.size()));
    return chunk;
}

inline std::string FromChunk(const IByteChunk& chunk)
{
    // The explicit size keeps zero bytes inside the data.
    return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

// Little-endian bytes, written out by hand.
struct Bytes {
    std::string data;
    // Adds the characters alone, with neither length nor terminator; Sized puts the length first.
    Bytes& Text(const std::string& text)
    {
        data += text;
        return *this;
    }
    // 258 becomes 02 01 00 00. The unsigned cast makes negative values shift predictably: -1 gives
    // four FF bytes.
    Bytes& I32(int32_t v)
    {
        for (int k = 0; k < 4; ++k)
            data += char((uint32_t(v) >> (8 * k)) & 0xFF);
        return *this;
    }
    Bytes& F64(double v)
    {
        uint64_t bits = 0;
        // Copies the bit pattern, so the value is stored exactly; 1.0 ends in F0 3F.
        std::memcpy(&bits, &v, 8);
        for (int k = 0; k < 8; ++k)
            data += char((bits >> (8 * k)) & 0xFF);
        return *this;
    }
    Bytes& Sized(const std::string& text) { return I32(int32_t(text.size())).Text(text); }
};

// A host's component handler that writes down the edits the plug-in reports.
class RecordingHandler final : public vst3::IComponentHandler {
public:
    vst3::tresult NUVEL_VST3_CALL queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 NUVEL_VST3_CALL addRef() override { return 1; }
    vst3::uint32 NUVEL_VST3_CALL release() override { return 1; }
    vst3::tresult NUVEL_VST3_CALL beginEdit(vst3::ParamID id) override
    {
        edits.push_back("begin " + std::to_string(id));
        return vst3::kResultOk;
    }
    vst3::tresult NUVEL_VST3_CALL performEdit(vst3::ParamID id, vst3::ParamValue value) override
    {
        char text[64];
        // Three decimals make the text easy to compare: id 0 at one half reads "perform 0 0.500".
        std::snprintf(text, sizeof(text), "perform %u %.3f", unsigned(id), value);
        edits.push_back(text);
        return vst3::kResultOk;
    }
    vst3::tresult NUVEL_VST3_CALL endEdit(vst3::ParamID id) override
    {
        edits.push_back("end " + std::to_string(id));
        return vst3::kResultOk;
    }
    // Accepted but not logged, so restart requests never show up in edits.
    vst3::tresult NUVEL_VST3_CALL restartComponent(vst3::int32) override { return vst3::kResultOk; }

    // Installs this handler as the plug-in's host; the handler must outlive the plug-in.
    void AttachTo(IPlugVST3& plugin)
    {
        void* controller = nullptr;
        // A failed ASSERT leaves only this method; the caller goes on without a handler installed.
        ASSERT_EQ(plugin.GetVst3Unknown()->queryInterface(vst3::IEditController::iid.bytes, &controller),
                  vst3::kResultOk);
        static_cast<vst3::IEditController*>(controller)->setComponentHandler(this);
        // Gives back the reference that queryInterface added.
        static_cast<vst3::IEditController*>(controller)->release();
    }

    // In call order, so a test can check that begin, perform and end come in sequence.
    std::vector<std::string> edits;
};

// Eight bytes per value in the order given, with no count in front; an empty list gives an empty
// string.
inline std::string ParamBlock(const std::vector<double>& values)
{
    Bytes b;
    for (double v : values)
        b.F64(v);
    return b.data;
}

} // namespace nuvel::test
