// Restores arbitrary bytes as a saved state of a plug-in on the frame, over and over in one instance: parameter
// values, the frame's block, named values, kept parameters and the current preset. Whatever is accepted must leave
// every parameter inside its range, a position inside the data, and an instance that still saves its state.
#include "tests/nuvelplugin/TestPlugin.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static nuvel::test::TestPlugin* plugin = new nuvel::test::TestPlugin();
    nuvel::IByteChunk chunk;
    if (chunk.PutBytes(data, int(std::min<size_t>(size, 1 << 24))) < 0)
        return 0;
    const int pos = plugin->UnserializeState(chunk, 0);
    Check(pos <= chunk.Size());
    for (int i = 0; i < plugin->NParams(); ++i) {
        const nuvel::IParam& param = *plugin->GetParam(i);
        Check(param.Value() >= param.GetMin() && param.Value() <= param.GetMax());
    }
    plugin->OnIdle();
    nuvel::IByteChunk again;
    Check(plugin->SerializeState(again));
    Check(plugin->UnserializeState(again, 0) == again.Size());
    return 0;
}
