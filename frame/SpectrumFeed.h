#pragma once
// The spectrum a page draws, from the (pre, post) pairs an engine leaves in its analyser ring.
//
//   audio thread: engine ring of (pre, post) --> idle tick: Drain --> SpectrumAnalyzer rings (8192 each)
//   Send: Analyze both --> SpectrumBlock [512, 10, 30000, pre x 512, post x 512] --> control tag 3, message tag 4
//
// A feed of one signal (SpectrumFeed{1}) drains single samples and sends [512, 10, 30000, spectrum x 512].
//
// The user-interface thread owns it; Drain and Send allocate nothing (the analyser and the block are members).
// The engine fills its ring only while the editor is open (NuvelPlugin::GateWithEditor), so a closed editor
// costs the idle tick nothing.
#include "dsp/spectral/SpectrumAnalyzer.h"

namespace nuvel {

class SpectrumFeed {
public:
    // numSpectra 1 (one signal) or 2 (pre and post).
    explicit SpectrumFeed(int numSpectra = 2) noexcept : mBlock(numSpectra) {}

    // Moves every pair pop gives into the analyser: pop(float& pre, float& post) returns false once the engine's
    // ring is empty. Returns the number of pairs taken.
    template <class Pop>
    int Drain(Pop&& pop) noexcept
    {
        int count = 0;
        float pre = 0.0f;
        float post = 0.0f;
        while (pop(pre, post)) {
            mAnalyzer.Push(pre, post);
            ++count;
        }
        return count;
    }

    // Moves every sample pop gives into the analyser: pop(float& x) returns false once the engine's ring is empty.
    template <class Pop>
    int DrainOne(Pop&& pop) noexcept
    {
        int count = 0;
        float x = 0.0f;
        while (pop(x)) {
            mAnalyzer.Push(x, 0.0f);
            ++count;
        }
        return count;
    }

    // Analyses the last 8192 pairs at sampleRate (0 or less: 48000) with bands resolutionOctaves wide and sends
    // both spectra through the sender's SendControlMsgFromDelegate, which sends only on the user-interface thread.
    template <class Sender>
    void Send(Sender& sender, double sampleRate, double resolutionOctaves) noexcept
    {
        mAnalyzer.Analyze(mAnalyzer.ringA, sampleRate, resolutionOctaves, mBlock.Spectrum(0));
        if (mBlock.numSpectra > 1)
            mAnalyzer.Analyze(mAnalyzer.ringB, sampleRate, resolutionOctaves, mBlock.Spectrum(1));
        sender.SendControlMsgFromDelegate(SpectrumBlock::kCtrlTag, SpectrumBlock::kMsgTag,
                                          mBlock.NumBytes(), mBlock.Data());
    }

private:
    SpectrumAnalyzer mAnalyzer;
    SpectrumBlock mBlock;
};

} // namespace nuvel
