#pragma once
// The test host's page traffic, shared by `page` and `bridge`: a plug-in's page side opened through its page
// bridge (PluginInstance::OpenPage), page messages delivered to it, the host's 20 ms timer ticked, and every script
// the plug-in evaluates taken down.
//
// `page` writes a transcript, one line per script, decoded for people and tests (DescribeScript), between comment
// lines that begin with "#":
//   # open                              the page side opens: "params" and every value, then the ticks' scripts
//   # message 1: {"msg":"SPVFUI",...}   each message in order, then the scripts it and the following ticks caused
//   # dropped                           after a message the plug-in did not take
//   # close
//
// `bridge` is the line protocol a browser test drives:
//   stdin   one page message per line, JSON text exactly as the page posts it, delivered unchanged (malformed lines
//           too: dropping them is the plug-in's job); or {"tick":N} (an object with "tick" and no "msg"), which runs
//           N ticks at once. Blank lines are skipped; end of input closes the page side and ends the program.
//   stdout  one line "JS <script>" per script the plug-in evaluates, in order, flushed at once; a script that holds a
//           line break goes as "JS eval(<the script as a JSON string>)", which evaluates to the same.
//   stderr  notes: messages the plug-in dropped, bad tick lines, lines over the size cap, audio that stopped.
// Ticks also run every 20 ms by themselves, and audio, when given, plays block by block (BridgeAudio.h). Paced
// (`--clock steps`), nothing runs by itself: {"play":MS} (an object with "play" and no "msg") plays whole blocks
// until MS milliseconds more of audio have played (without audio, the time passes alone), with a tick after every
// 20 ms of it, then answers "PLAYED <milliseconds played in all>" on stdout, so that a test's waits count audio
// played, not the machine's time. Everything that touches the plug-in runs on the calling thread (the
// plug-in's user-interface thread); a second thread only reads the input.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tools/nuvel-host/PluginInstance.h"

namespace nuvel::host {

constexpr int kCommandMsgTag = 7001;  // the page's command messages (presets, low latency, macros)
constexpr int kDefaultPageTicks = 3;
constexpr int kMaxPageTicks = 100000; // per message or per tick line
constexpr int kBridgeTickMs = 20;
constexpr int kMaxPlayMs = 600000; // per play line
constexpr size_t kMaxPageLineBytes = size_t(64) << 20; // the plug-in drops larger page messages unread

// One script call, decoded. SAMFD and SCMFD show their number fields, the payload's byte count and the payload: the
// JSON text on one line when it is a JSON object or array, else "hex" and its first 32 bytes; a size field that
// disagrees with the payload is pointed out. Other calls are shown as they are; a SAMFD or SCMFD that cannot be
// read is shown after "unreadable: ".
std::string DescribeScript(std::string_view script);

// A command object's text wrapped as the page sends a command: {"msg":"SAMFUI","msgTag":7001,"ctrlTag":-1,
// "data":<base64 of the text>}. The text is taken as it is, unchecked, so malformed commands can be tried too.
std::string MakeCommandMessage(std::string_view commandText);

// Standard base64 with "=" padding (the page's encoding), the host's own, independent of the plug-in's.
std::string EncodeBase64(std::string_view bytes);
// False for any character outside the alphabet, padding anywhere but the end, or a length that is no whole number
// of groups (the plug-in always pads).
bool DecodeBase64(std::string_view text, std::string& bytes);

// The output line of `bridge` for one script (without its line feed).
std::string BridgeLine(std::string_view script);

// `page` on an instance: opens the page side, runs `ticks` ticks after opening and after each message, closes it.
// False with a reason when the page side cannot be opened.
bool RunPageSession(PluginInstance& plugin, const std::vector<std::string>& messages, int ticks, std::ostream& out,
                    std::string& error);

class BridgeAudio;

// `bridge` on an instance, until `in` ends; with `audio`, its source plays through the instance from when the page
// side is open. False with a reason when the page side cannot be opened or the audio cannot start.
// Paced, audio and ticks advance only by the input's "play" lines.
bool RunBridgeLoop(PluginInstance& plugin, std::istream& in, std::ostream& out, std::ostream& log, std::string& error,
                   BridgeAudio* audio = nullptr, bool isPaced = false);

} // namespace nuvel::host
