#pragma once
// NUVEL's own CLAP plug-in extension "nuvel.page-bridge", for hosts that play a plug-in's web page themselves
// (the test host): the CLAP form of the VST 3 INuvelPageBridge (kit/vst3/Vst3PageBridge.h), with the same four
// operations. A host asks clap_plugin.get_extension for the id; hosts that do not know it never meet it.
//
//   open_page(sink)        the plug-in attaches its line bridge (kit/LineBridgeWebView.h) and plays the page's
//                          start into the sink: "params", then every parameter's value
//   deliver_message(json)  one message as the page posts it ({"msg":"SPVFUI",...}, "BPCFUI", "EPCFUI", "SAMFUI" ...)
//   idle                   one idle tick, exactly what the timer-support tick does
//   close_page             the line bridge is detached, OnUIClose runs, the sink is forgotten
//
// Every entry is [main]: the plug-in's user-interface thread (the thread that created it); any other thread is
// refused. The sink is the host's: not reference counted, it must stay valid until close_page or destroy, and it
// is called on that thread while the page side is open, from inside open_page, deliver_message and idle and from
// any other entry that makes the plug-in talk to its page. While the sink runs, every bridge entry is refused.
// Texts are UTF-8 with a byte count and no terminator; a text is valid only during the call that passes it.
#include <cstddef>
#include <cstdint>

#include "kit/clap/ClapAbi.h"

namespace nuvel::clap {

inline constexpr char NUVEL_EXT_PAGE_BRIDGE[] = "nuvel.page-bridge";

extern "C" {

struct nuvel_page_sink {
    void* host_data; // the host's own, not read by the plug-in
    void(NUVEL_CLAP_ABI* evaluate_script)(const nuvel_page_sink* sink, const char* text, uint64_t size);
};

struct nuvel_plugin_page_bridge {
    // true: open, and the sink has had the page's start. false: no sink (or no evaluate_script), a page side or
    // the plug-in's own editor is already open, or not the main thread.
    bool(NUVEL_CLAP_ABI* open_page)(const clap_plugin* plugin, const nuvel_page_sink* sink);
    // true: understood and passed on. false: dropped (not JSON, an unknown "msg", wrong field types, an unknown
    // parameter, bad base64, above 64 MiB, null text with a size above 0, no page side open, not the main thread).
    bool(NUVEL_CLAP_ABI* deliver_message)(const clap_plugin* plugin, const char* json, uint64_t size);
    // Open page side or not.
    void(NUVEL_CLAP_ABI* idle)(const clap_plugin* plugin);
    // false: no page side was open, or not the main thread.
    bool(NUVEL_CLAP_ABI* close_page)(const clap_plugin* plugin);
};

} // extern "C"

static_assert(sizeof(nuvel_page_sink) == 16 && alignof(nuvel_page_sink) == 8, "nuvel_page_sink layout");
static_assert(offsetof(nuvel_page_sink, evaluate_script) == 8, "nuvel_page_sink.evaluate_script");
static_assert(sizeof(nuvel_plugin_page_bridge) == 32 && alignof(nuvel_plugin_page_bridge) == 8,
              "nuvel_plugin_page_bridge layout");
static_assert(offsetof(nuvel_plugin_page_bridge, deliver_message) == 8 &&
                  offsetof(nuvel_plugin_page_bridge, idle) == 16 && offsetof(nuvel_plugin_page_bridge, close_page) == 24,
              "nuvel_plugin_page_bridge entries");

} // namespace nuvel::clap
