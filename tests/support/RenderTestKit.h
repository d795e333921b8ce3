#pragma once
// What the render suites share: `nuvel-host render` run in process on a built bundle, and its output file read
// back as channels.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tools/nuvel-host/AudioFile.h"
#include "tools/nuvel-host/CommandLine.h"
#include "tools/nuvel-host/Commands.h"
#include "tests/support/HostRender.h"

namespace nuvel::rendertest {

// A file in the temporary folder, unique to this process: <prefix>-<process id>-<name>.
inline std::filesystem::path TempPath(const std::string& prefix, const std::string& name)
{
    return platform::TempFolder() / (prefix + "-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
}

// Writes the channels (of one length) as a 32-bit float file at the rate.
inline bool WriteWav(const std::filesystem::path& file, const std::vector<std::vector<double>>& channels, double rate)
{
    std::string error;
    auto writer = host::WavWriter::Open(file, int(channels.size()), rate, host::WavSampleFormat::kFloat32, error);
    EXPECT_TRUE(writer) << error;
    if (!writer || channels.empty())
        return false;
    std::vector<double> interleaved;
    interleaved.reserve(channels.size() * channels[0].size());
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const std::vector<double>& channel : channels)
            interleaved.push_back(channel[i]);
    const bool isWritten = writer->Write(interleaved.data(), int64_t(channels[0].size()));
    EXPECT_TRUE(writer->Close(error)) << error;
    return isWritten;
}

// A stereo file of silence of the given length with one full-scale sample on both channels at impulseAt, written
// as <prefix>-<pid>-<name>; its path.
inline std::string ImpulseFile(const std::string& prefix, const std::string& name, double seconds, size_t impulseAt,
                               double rate)
{
    std::vector<double> channel(size_t(seconds * rate), 0.0);
    channel.at(impulseAt) = 1.0;
    const std::filesystem::path path = TempPath(prefix, name);
    WriteWav(path, {channel, channel}, rate);
    return path.string();
}

// Runs "render BUNDLE <inputArgs...> OUT" with a --param per setting, reads OUT back and removes it. The output's
// channels, or nothing when the render failed.
inline std::vector<std::vector<double>> Render(const std::string& bundle, const std::vector<std::string>& inputArgs,
                                               const std::filesystem::path& out,
                                               const std::vector<std::string>& params)
{
    return test::RenderToChannels(bundle, inputArgs, out, params);
}

// Renders the channels, written to a file of their own at the rate, through the bundle with the given settings;
// the output's channels, or nothing when the render failed.
inline std::vector<std::vector<double>> RenderSignal(const std::string& bundle, const std::string& prefix,
                                                     const std::string& name,
                                                     const std::vector<std::vector<double>>& channels, double rate,
                                                     const std::vector<std::string>& params)
{
    const std::filesystem::path in = TempPath(prefix, name + "-in.wav");
    if (!WriteWav(in, channels, rate))
        return {};
    auto out = Render(bundle, {in.string()}, TempPath(prefix, name + ".wav"), params);
    std::filesystem::remove(in);
    return out;
}

// Writes the mono signal as a 32-bit float file at the rate, renders it with the given parameters and removes it.
// The output's first channel, or nothing when the render failed. Files are named <prefix>-<pid>-<name>*.wav.
inline std::vector<double> RenderMono(const std::string& bundle, const std::string& prefix, const std::string& name,
                                      const std::vector<double>& input, double rate,
                                      const std::vector<std::string>& params)
{
    auto channels = RenderSignal(bundle, prefix, name, {input}, rate, params);
    return channels.empty() ? std::vector<double>{} : channels[0];
}

// The settings followed by more of them.
inline std::vector<std::string> With(std::vector<std::string> params, const std::vector<std::string>& more)
{
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

// The render drops the reported latency: under the dry settings, with Track off and on, a 440 Hz sine of 0.5 comes
// back sample for sample (as the 32-bit float file holds it). A latency reported one sample wrong would leave
// errors of the size of the sine's sample-to-sample steps (about 3e-2 at 48 kHz). render(name, input, params)
// gives the first output channel.
template <class RenderFn>
void ExpectDryRendersAligned(RenderFn render, double rate, const std::vector<std::string>& dry)
{
    std::vector<double> input(size_t(rate / 2));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / rate);
    for (const char* track : {"off", "on"}) {
        SCOPED_TRACE(testing::Message() << "Track " << track);
        const auto out = render(std::string("dry-") + track, input, With(dry, {std::string("Track=") + track}));
        ASSERT_EQ(out.size(), input.size());
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(float(out[i]), float(input[i])) << "frame " << i;
    }
}

// A parameter's text typed into the host (`--param "NAME=TEXT"`) sets the value it shows: the render with the text
// is the render with the value as a plain number in the parameter's unit, sample for sample, and audibly not the
// render with `other` (what a reader that drops the text's unit would set). render(name, params) gives the
// output's channels.
template <class RenderFn>
void ExpectTypedTextSetsItsValue(RenderFn render, const std::vector<std::string>& base, const std::string& name,
                                 const std::string& text, const std::string& plain, const std::string& other)
{
    const auto typed = render("typed", With(base, {name + "=" + text}));
    const auto numbered = render("numbered", With(base, {name + "=" + plain}));
    const auto different = render("other", With(base, {name + "=" + other}));
    ASSERT_FALSE(typed.empty());
    ASSERT_EQ(typed, numbered) << name << " = \"" << text << "\" is not " << plain;
    ASSERT_EQ(different.size(), typed.size());
    double energy = 0.0, difference = 0.0;
    for (size_t ch = 0; ch < typed.size(); ++ch)
        for (size_t i = 0; i < typed[ch].size() && i < different[ch].size(); ++i) {
            energy += typed[ch][i] * typed[ch][i];
            difference += (typed[ch][i] - different[ch][i]) * (typed[ch][i] - different[ch][i]);
        }
    // The two settings part by more than -40 dB of the output's energy.
    EXPECT_GT(difference, 1e-4 * energy) << name << " = " << other << " sounds as " << text;
}

} // namespace nuvel::rendertest
