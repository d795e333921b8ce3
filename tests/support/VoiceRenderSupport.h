#pragma once
// What the voice plug-ins' render suites share: a synthetic vowel written as the host's input file, and the
// fundamental of a rendered output measured over its last second.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/HostRender.h"
#include "tests/support/VoiceTestSupport.h"
#include "tools/nuvel-host/AudioFile.h"

namespace nuvel::test {

// A mono vowel at hz of two seconds as a 32-bit WAV file, for the host to read.
inline std::filesystem::path VowelFile(const std::string& name, double hz, double rate = 48000.0)
{
    const std::vector<double> samples = vowel(rate, int(2 * rate), hz);
    const std::filesystem::path file = RenderTempPath(name + "-in.wav");
    std::string error;
    auto writer = host::WavWriter::Open(file, 1, rate, host::WavSampleFormat::kFloat32, error);
    EXPECT_TRUE(writer) << error;
    if (writer) {
        EXPECT_TRUE(writer->Write(samples.data(), int64_t(samples.size())));
        EXPECT_TRUE(writer->Close(error)) << error;
    }
    return file;
}

// Median fundamental of the output's last second, in 40 ms windows; the output must be voiced.
inline double OutputF0(const std::vector<double>& out, double rate = 48000.0)
{
    std::vector<double> found;
    const int window = int(0.04 * rate);
    for (int start = int(rate); start + 2 * window < int(out.size()); start += window)
        if (const double f0 = measureF0(out, start, window, rate); f0 > 0.0)
            found.push_back(f0);
    EXPECT_GT(found.size(), 15u) << "the output is voiced";
    return median(found);
}

} // namespace nuvel::test
