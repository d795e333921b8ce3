#pragma once
// The page messages a recording web view caught, decoded: each "SCMFD(ctrl, msg, bytes, 'base64')" call as its
// tags and little-endian floats.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Base64.h"
#include "kit/IWebView.h"

namespace nuvel::test {

struct ControlMessage {
    int ctrlTag = 0;
    int msgTag = 0;
    int numBytes = 0;
    std::vector<float> floats;
};

inline std::vector<ControlMessage> ControlMessages(const RecordingWebView& view)
{
    std::vector<ControlMessage> messages;
    for (const std::string& script : view.scripts) {
        ControlMessage m;
        int textStart = 0;
        if (std::sscanf(script.c_str(), "SCMFD(%d, %d, %d, '%n", &m.ctrlTag, &m.msgTag, &m.numBytes, &textStart) != 3 ||
            textStart == 0)
            continue;
        const size_t textEnd = script.rfind('\'');
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Base64Decode(std::string_view(script).substr(size_t(textStart), textEnd - size_t(textStart)), bytes));
        EXPECT_EQ(bytes.size(), size_t(m.numBytes));
        m.floats.resize(bytes.size() / sizeof(float));
        std::memcpy(m.floats.data(), bytes.data(), m.floats.size() * sizeof(float));
        messages.push_back(std::move(m));
    }
    return messages;
}

// The messages of one control tag, oldest first.
inline std::vector<ControlMessage> WithTag(const std::vector<ControlMessage>& all, int ctrlTag)
{
    std::vector<ControlMessage> out;
    for (const ControlMessage& m : all)
        if (m.ctrlTag == ctrlTag)
            out.push_back(m);
    return out;
}

} // namespace nuvel::test
