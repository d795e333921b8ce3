#pragma once
// NUVEL's own VST 3 extension for hosts that play a plug-in's web page themselves (the test host): instead of a
// panel, the plug-in evaluates its page calls into a sink the host passes, and it takes the page's messages from
// the host. A host finds the extension by asking the component for INuvelPageBridge (queryInterface); hosts that
// do not know the id never meet it, and the plug-in exports nothing for it.
//
//   host    --openPage(sink)---------->  plug-in attaches its line bridge (kit/LineBridgeWebView.h) and plays the
//                                        page's start: "params", then every parameter's value, into the sink
//   host    --deliverMessage(json)---->  the plug-in's page-message handler: {"msg":"SPVFUI",...}, "BPCFUI",
//                                        "EPCFUI", "SAMFUI" (base64 data), "SMMFUI", "SKPFUI"
//   host    --idle()------------------>  one idle tick: deferred host notices, then the plug-in's idle work
//   plug-in --evaluateScript(text)---->  the sink, once per script, in the order sent ("SPVFD(0, 0.500000)" ...)
//   host    --closePage()------------->  the line bridge is detached and the sink's reference released
//
// Every call is made on the plug-in's user-interface thread (the thread that created the instance) and runs to
// its end before returning; any other thread is refused with kResultFalse. The sink is called on that thread while
// the page side is open, from inside openPage, deliverMessage and idle and from any other call that makes the
// plug-in talk to its page (setParamNormalized, setState ...); while it runs, every bridge call is refused with
// kResultFalse. Texts are UTF-8 with an explicit byte count and no terminator; a text is valid only for the call
// that passes it.
#include "kit/vst3/Vst3Abi.h"

namespace nuvel::vst3 {

// The host's side: receives each script the plug-in evaluates in the page.
class INuvelPageSink : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xDE194296, 0x381B4358, 0x83A96AD8, 0x6F6BA1BF);
    virtual tresult NUVEL_VST3_CALL evaluateScript(const char8* text, int64 numBytes) = 0;
};

// The plug-in's side, answered by the component's queryInterface.
class INuvelPageBridge : public FUnknown {
public:
    static constexpr Uid iid = MakeUid(0xB0CC4670, 0xEFF24B2F, 0x8C341B9D, 0x4A36CB36);
    // kResultOk: the page side is open and the sink (one reference kept until closePage or terminate) has had the
    // page's start. kResultFalse: a page side or the plug-in's own editor is already open. kInvalidArgument: no
    // sink.
    virtual tresult NUVEL_VST3_CALL openPage(INuvelPageSink* sink) = 0;
    // One message as the page posts it, JSON text. kResultOk: understood and passed on. kResultFalse: dropped
    // (not JSON, an unknown "msg", wrong field types, an unknown parameter, bad base64, above 64 MiB, or no page
    // side open). kInvalidArgument: a negative count, or no text with a count above 0.
    virtual tresult NUVEL_VST3_CALL deliverMessage(const char8* json, int64 numBytes) = 0;
    // One idle tick, as the host's 20 ms timer gives it; open page side or not.
    virtual tresult NUVEL_VST3_CALL idle() = 0;
    // kResultOk: closed. kResultFalse: no page side was open.
    virtual tresult NUVEL_VST3_CALL closePage() = 0;
};

} // namespace nuvel::vst3
