// Arbitrary bytes as a key file's text, as MORRET's text in a saved state and as the page's closed-offer message.
// An accepted record holds what the reader promises; whatever the offer state took writes back (the JSON writer
// throws on malformed UTF-8) and reads again to the same.
#include "frame/KeyLinkFile.h"
#include "frame/Utf8Text.h"
#include "plugins/morret/MorretKeyLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckWritesBack(const nuvel::morret::MorretKeyLink& link)
{
    Check(link.Closed().size() <= nuvel::morret::MorretKeyLink::kMaxClosedBytes);
    Check(nuvel::IsValidUtf8(link.Closed()));
    const std::string saved = link.SerializeExtra();
    Check(saved.empty() == (link.Ack() <= 0 && link.Closed().empty()));
    nuvel::morret::MorretKeyLink again;
    if (!saved.empty())
        again.UnserializeExtra(saved);
    Check(again.Closed() == link.Closed());
    Check(again.Ack() == (link.Ack() > 0 ? link.Ack() : 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    nuvel::KeyLinkRecord record;
    if (nuvel::readKeyLink(text, record)) {
        Check(std::any_of(std::begin(nuvel::kKeyNoteNames), std::end(nuvel::kKeyNoteNames),
                          [&](const char* name) { return record.root == name; }));
        Check(record.mode == "major" || record.mode == "minor");
        Check(record.a4Hz > 400.0 && record.a4Hz < 480.0);
    } else {
        Check(record.root == "C" && record.mode == "major" && record.a4Hz == 440.0);
    }

    nuvel::morret::MorretKeyLink restored;
    restored.UnserializeExtra(text);
    CheckWritesBack(restored);

    nuvel::morret::MorretKeyLink closed;
    const bool isTaken = closed.OnPageMessage(nuvel::morret::MorretKeyLink::kClosedMsgTag, int(size), data);
    Check(isTaken == (size <= nuvel::morret::MorretKeyLink::kMaxClosedBytes && nuvel::IsValidUtf8(text)));
    Check(closed.Closed() == (isTaken ? std::string(text) : std::string()));
    CheckWritesBack(closed);
    return 0;
}
