/*
 * Defines the function tables and data records that a plug-in and its host exchange through CLAP,
 * then checks their byte layout at compile time. A host starts at the entry, asks it for the
 * factory by id, reads descriptors there and creates an instance; further abilities are fetched as
 * tables by string id, in both directions. Each audio block travels through clap_process, which
 * joins port buffers, transport and the two event lists. Nothing here holds state. Fields must not
 * be reordered, and one without its own offset check has to be kept in place by hand.
 */
#pragma once
// Our own declarations of the CLAP binary interface (x86-64 Windows and Linux), as far as an audio effect
// with parameters, state, audio ports, latency, tail and an editor needs it.
//
// CLAP is plain C: structures of data and of function pointers whose field order is the binary contract.
// Names follow the interface's own so that a reader can match them to its documentation. Every structure
// uses natural C alignment; the static_asserts below pin each size, alignment and the offsets that matter,
// so a mistake shows up when compiling, on both platforms.
//
// Thread tags in comments: [main] the host's main thread, [audio] the audio thread, [any] any thread.
#include <cstddef>
#include <cstdint>

// On x86-64 both platforms have a single calling convention, so the interface's convention macro is empty.
#define NUVEL_CLAP_ABI

#if defined(_WIN32)
// Puts the marked symbol in the DLL's export table, where a host can look it up by name.
#define NUVEL_CLAP_EXPORT __declspec(dllexport)
#else
// Keeps the marked symbol visible in the shared object even when the rest is built with hidden
// visibility.
#define NUVEL_CLAP_EXPORT __attribute__((visibility("default")))
#endif

namespace nuvel::clap {

extern "C" {

// ---- Basic types ---------------------------------------------------------------------------------------

using clap_id = uint32_t;
using clap_process_status = int32_t;
using clap_beattime = int64_t;
using clap_sectime = int64_t;
using clap_log_severity = int32_t;
using clap_plugin_render_mode = int32_t;
using clap_param_info_flags = uint32_t;
using clap_param_rescan_flags = uint32_t;
using clap_param_clear_flags = uint32_t;
using clap_hwnd = void*;
using clap_xwnd = unsigned long; // 8 bytes on Linux, 4 on Windows

// Stands for "no id", so a real parameter, port or configuration must not use this value.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Beat positions are fixed point with 31 fractional bits: 1.5 beats is stored as 1.5 * 2147483648
// = 3221225472. The cast comes before the shift because the result does not fit a 32-bit int.
inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;
// Includes the terminating zero. The arrays lie inside the structures, so another size would move
// every later field: in clap_param_info the name starts at 16 and the module therefore at 16 + 256
// = 272.
inline constexpr size_t CLAP_NAME_SIZE = 256;
inline constexpr size_t CLAP_PATH_SIZE = 1024;

// Three 32-bit numbers make 12 bytes. Where a pointer follows, the compiler adds 4 bytes of
// padding and the pointer starts at offset 16.
struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

// ---- Entry and factory ---------------------------------------------------------------------------------

struct clap_plugin_entry {
    // The member bears the name of its type, so the struct keyword is kept to mark the first word
    // as the type.
    struct clap_version clap_version;
    // Runs before any factory is asked for; when it returns false the host must not go on to use
    // the library.
    bool(NUVEL_CLAP_ABI* init)(const char* plugin_path);
    void(NUVEL_CLAP_ABI* deinit)(void);
    // The result is untyped because the id decides what it points to: the caller casts it to the
    // factory type belonging to that id. An unknown id gives null.
    const void*(NUVEL_CLAP_ABI* get_factory)(const char* factory_id);
};

// Ids are compared by content, as with strcmp. Host and plug-in each hold their own copy of the
// text, so comparing addresses would fail.
inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// The tables refer to each other only through pointers, so these incomplete types are enough until
// the definitions follow.
struct clap_plugin_descriptor;
struct clap_plugin;
struct clap_host;

// The host walks the indices 0 to count - 1, reads each descriptor, and hands the id it finds
// there to create_plugin.
struct clap_plugin_factory {
    uint32_t(NUVEL_CLAP_ABI* get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor*(NUVEL_CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                                         uint32_t index);
    // Gives null when the id is unknown. A new instance is not ready yet: the host must still call
    // its init, and the plug-in should leave the host's functions alone until then.
    const clap_plugin*(NUVEL_CLAP_ABI* create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                                      const char* plugin_id);
};

// ---- Descriptor, plug-in, host -------------------------------------------------------------------------

struct clap_plugin_descriptor {
    struct clap_version clap_version;
    // This text is the key for create_plugin and is what hosts store in their projects, so
    // changing it makes the plug-in a different one to them.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // There is no count field, so the reader stops at the null pointer: {"audio-effect", "stereo",
    // nullptr} yields two features.
    const char* const* features; // null-terminated
};

struct clap_process;

// One instance, written as a C object: each function receives the structure's own address as its
// first argument. The usual order is init, activate, start_processing, many process calls,
// stop_processing, deactivate, destroy.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    // Belongs to the plug-in. Plain C functions have no "this", so the callbacks use this pointer
    // to get back to their own object.
    void* plugin_data;
    bool(NUVEL_CLAP_ABI* init)(const clap_plugin* plugin);                                    // [main]
    void(NUVEL_CLAP_ABI* destroy)(const clap_plugin* plugin);                                 // [main]
    // The sample rate and frame range hold until deactivate, so this is the place to allocate for
    // max_frames_count. With a range of 1 to 512, process may receive 37 or 512 frames but not
    // 513.
    bool(NUVEL_CLAP_ABI* activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                                   uint32_t max_frames_count);                                // [main]
    void(NUVEL_CLAP_ABI* deactivate)(const clap_plugin* plugin);                              // [main]
    bool(NUVEL_CLAP_ABI* start_processing)(const clap_plugin* plugin);                        // [audio]
    void(NUVEL_CLAP_ABI* stop_processing)(const clap_plugin* plugin);                         // [audio]
    // Clears signal history such as filter memory and delay lines; parameter values stay as they
    // are.
    void(NUVEL_CLAP_ABI* reset)(const clap_plugin* plugin);                                   // [audio]
    clap_process_status(NUVEL_CLAP_ABI* process)(const clap_plugin* plugin, const clap_process* process); // [audio]
    // Returns one of the clap_plugin_* tables below, or null when the extension is not offered.
    // The type is lost in the void pointer, so the table must be exactly the one its id stands
    // for.
    const void*(NUVEL_CLAP_ABI* get_extension)(const clap_plugin* plugin, const char* id);    // [any]
    // The answer to clap_host::request_callback. Work found on another thread can be moved to the
    // main thread this way.
    void(NUVEL_CLAP_ABI* on_main_thread)(const clap_plugin* plugin);                          // [main]
};

// The host's counterpart of clap_plugin: the plug-in passes this pointer back with each call, and
// host_data is for the host alone.
struct clap_host {
    struct clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The same id names a different table on each side: "clap.params" gives a clap_host_params
    // here, but a clap_plugin_params from the plug-in's get_extension. Null means the host lacks
    // the extension.
    const void*(NUVEL_CLAP_ABI* get_extension)(const clap_host* host, const char* extension_id); // [any]
    // Asks for a later deactivate and activate, for changes that are not allowed while active,
    // such as a new port layout.
    void(NUVEL_CLAP_ABI* request_restart)(const clap_host* host);                               // [any]
    // Wakes a plug-in that has gone to sleep, for instance when something other than its audio
    // input gives it work.
    void(NUVEL_CLAP_ABI* request_process)(const clap_host* host);                               // [any]
    void(NUVEL_CLAP_ABI* request_callback)(const clap_host* host);                              // [any]
};

// ---- Processing ----------------------------------------------------------------------------------------

inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
// Zero is the error code, so a status left at zero reports a failure rather than success.
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
// Leaves the decision to the host, which may stop calling once the output has become quiet.
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
// The host uses the length given by the tail extension to decide how long to keep calling.
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
// No more calls are needed until an event arrives or the input changes.
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

struct clap_event_transport;
struct clap_input_events;
struct clap_output_events;

// One port's channels, stored separately: data32[1][10] is sample 10 of channel 1. Only the array
// for the sample size in use is filled in, so the code must choose between data32 and data64
// before it reads.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n says that channel n holds one value for the whole block: 2 means channel 1 is constant
    // and channel 0 is not. It is a hint, so the samples must still be written; a silent stereo
    // output is all zeros with mask 3.
    uint64_t constant_mask;
};

struct clap_process {
    // A sample counter that keeps rising across calls, independent of the song position; -1 when
    // the host has none.
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host runs without a transport, so it must be tested before it is read.
    const clap_event_transport* transport;
    // One element per port, in the order in which the audio-ports extension lists them. An output
    // may share memory with its input when the ports are an in-place pair, so input samples must
    // be read before they are overwritten.
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    // Ordered by sample time, which lets process handle the block in slices: with events at 0 and
    // 100 in 256 frames, it renders 0 to 99, applies the second event, then renders 100 to 255.
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// ---- Events --------------------------------------------------------------------------------------------

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
inline constexpr uint32_t CLAP_EVENT_IS_LIVE = 1;
inline constexpr uint32_t CLAP_EVENT_DONT_RECORD = 2;

// These numbers have a meaning only when the header's space_id is CLAP_CORE_EVENT_SPACE_ID. The
// same number in another space is a different event, so the space must be checked first.
enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Stands first in every event, so a list can hand out header pointers that are cast to the full
// event once space_id and type are known. The size lets a reader copy or skip types it does not
// know.
struct clap_event_header {
    uint32_t size; // of the whole event
    uint32_t time; // sample offset in the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    // The pointer the plug-in gave for this parameter in clap_param_info, sent back to save a
    // lookup. It may be null, and param_id then has to be used.
    void* cookie;
    int32_t note_id;    // -1: all
    int16_t port_index; // -1: all
    int16_t channel;    // -1: all
    int16_t key;        // -1: all
    double value;       // plain
};

// An offset in plain units on top of the parameter's value, which itself stays unchanged. Offsets
// do not add up: with value 0.5, amounts 0.2 and then 0.1 give 0.7 and then 0.6.
struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

// Begin and end share this record and differ only in header.type. They bracket the value changes
// of one user movement, so each begin needs its end.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

// The HAS bits tell which fields of clap_event_transport are filled in; a field whose bit is clear
// must not be used.
enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 2,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 4,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 8,
    CLAP_TRANSPORT_IS_PLAYING = 16,
    CLAP_TRANSPORT_IS_RECORDING = 32,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 64,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 128,
};

struct clap_event_transport {
    clap_event_header header;
    uint32_t flags;
    // Fixed point, as are the other beat and second fields: divide by CLAP_BEATTIME_FACTOR or
    // CLAP_SECTIME_FACTOR as a double to get beats or seconds.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    // Tempo change per sample, which lasts until the next transport event.
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // Also in beats, so song_pos_beats - bar_start is the position within the bar: in 4/4, at beat
    // 9.5 with the bar starting at 8, that is 1.5 beats.
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// Only recognised and skipped by an effect.
struct clap_event_note {
    clap_event_header header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};

// Has one 32-bit field more than clap_event_note, yet the same size: the fields before the double
// end at 30 instead of 26, and both are padded to 32.
struct clap_event_note_expression {
    clap_event_header header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_midi {
    clap_event_header header;
    uint16_t port_index;
    uint8_t data[3];
};

struct clap_event_midi_sysex {
    clap_event_header header;
    uint16_t port_index;
    // Borrowed memory, valid only during the call that delivers the event. header.size covers this
    // structure and not the bytes behind the pointer, so keeping the event for later means copying
    // those bytes too.
    const uint8_t* buffer;
    uint32_t size;
};

struct clap_event_midi2 {
    clap_event_header header;
    uint16_t port_index;
    uint32_t data[4];
};

// Read with indices 0 to size - 1. The headers returned remain the list's property.
struct clap_input_events {
    void* ctx;
    uint32_t(NUVEL_CLAP_ABI* size)(const clap_input_events* list);
    const clap_event_header*(NUVEL_CLAP_ABI* get)(const clap_input_events* list, uint32_t index);
};

// The list copies the event, so it can be built on the stack. Events must be pushed in order of
// time, and false means the event was not taken.
struct clap_output_events {
    void* ctx;
    bool(NUVEL_CLAP_ABI* try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- Streams -------------------------------------------------------------------------------------------

struct clap_istream {
    // Belongs to the stream's provider. A read may return less than was asked for, so the caller
    // loops: a request for 1000 bytes may give 600 and then 400.
    void* ctx;
    // Bytes read, 0 at the end, -1 on error.
    int64_t(NUVEL_CLAP_ABI* read)(const clap_istream* stream, void* buffer, uint64_t size);
};

// As with reading, one call may take only part of the data; the writer advances by the returned
// count and calls again until nothing is left.
struct clap_ostream {
    void* ctx;
    // Bytes written, -1 on error.
    int64_t(NUVEL_CLAP_ABI* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

// ---- Extension ids -------------------------------------------------------------------------------------

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
// On Linux a plug-in has no event loop of its own on the main thread, so it lets the host watch
// its descriptors, such as the X11 connection.
inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
inline constexpr char CLAP_EXT_LOG[] = "clap.log";
inline constexpr char CLAP_EXT_RENDER[] = "clap.render";
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// ---- params --------------------------------------------------------------------------------------------

enum : uint32_t {
    // Values still travel as doubles but stand for whole numbers, obtained by a cast to integer.
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    // Joins the plug-in's bypass with the host's own button: 0 is off and 1 is on.
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    // Changes to such a parameter have to arrive through process, so flush is not enough for it.
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    // Goes together with CLAP_PARAM_IS_STEPPED: each whole number is a named choice, and its text
    // comes from value_to_text.
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    // A bit of its own (8), not the sum of the three above (7). It drops all the host knows about
    // the parameters and may be used only while the plug-in is deactivated.
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

enum : uint32_t {
    CLAP_PARAM_CLEAR_ALL = 1u << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};

struct clap_param_info {
    // Automation and projects refer to this number, so it has to stay the same between releases,
    // while the index passed to get_info is just a position in the list.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // A path that groups parameters, with "/" between the levels, such as "filter/envelope".
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    uint32_t(NUVEL_CLAP_ABI* count)(const clap_plugin* plugin);                                         // [main]
    // Takes an index from 0 to count - 1, unlike the functions after it, which take the id
    // reported here.
    bool(NUVEL_CLAP_ABI* get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* param_info);
    bool(NUVEL_CLAP_ABI* get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminating zero, so a buffer of 8 holds 7 characters.
    bool(NUVEL_CLAP_ABI* value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                                        uint32_t out_buffer_capacity);
    bool(NUVEL_CLAP_ABI* text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                                        double* out_value);
    // [audio] while active, else [main]; never concurrent with process.
    void(NUVEL_CLAP_ABI* flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void(NUVEL_CLAP_ABI* rescan)(const clap_host* host, clap_param_rescan_flags flags);           // [main]
    void(NUVEL_CLAP_ABI* clear)(const clap_host* host, clap_id param_id, clap_param_clear_flags flags); // [main]
    // For changes made while process is not running: the host later calls flush or process, where
    // the plug-in can push its events. During process this is pointless, as the output list is
    // already at hand.
    void(NUVEL_CLAP_ABI* request_flush)(const clap_host* host);                                  // [any], not [audio]
};

// ---- state ---------------------------------------------------------------------------------------------

struct clap_plugin_state {
    bool(NUVEL_CLAP_ABI* save)(const clap_plugin* plugin, const clap_ostream* stream); // [main]
    bool(NUVEL_CLAP_ABI* load)(const clap_plugin* plugin, const clap_istream* stream); // [main]
};

struct clap_host_state {
    // For state the host cannot see changing. A parameter change sent as an event already marks
    // the project as changed.
    void(NUVEL_CLAP_ABI* mark_dirty)(const clap_host* host); // [main]
};

// ---- audio-ports ---------------------------------------------------------------------------------------

inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

enum : uint32_t {
    // Marks the main port, which belongs at index 0, with at most one for inputs and one for
    // outputs.
    CLAP_AUDIO_PORT_IS_MAIN = 1,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 2,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 4,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 8,
};

enum : uint32_t {
    // Names can be read again at once; the other changes below require the plug-in to be
    // deactivated first.
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 2,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 4,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 8,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 16,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 32,
};

// The name follows the id directly at offset 4 because characters need no alignment. It ends at
// 260, and 4 bytes of padding after channel_count bring the port_type pointer to 272.
struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port in the other direction that may share this port's buffers, or
    // CLAP_INVALID_ID when there is none.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    uint32_t(NUVEL_CLAP_ABI* count)(const clap_plugin* plugin, bool is_input); // [main]
    bool(NUVEL_CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_audio_port_info* info);
};

struct clap_host_audio_ports {
    bool(NUVEL_CLAP_ABI* is_rescan_flag_supported)(const clap_host* host, uint32_t flag); // [main]
    void(NUVEL_CLAP_ABI* rescan)(const clap_host* host, uint32_t flags);                 // [main]
};

// ---- audio-ports-config ---------------------------------------------------------------------------------

struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    // A bool takes one byte at 268; 3 bytes of padding follow, so the channel count starts at 272.
    // The output half below is laid out the same way.
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config {
    uint32_t(NUVEL_CLAP_ABI* count)(const clap_plugin* plugin); // [main]
    bool(NUVEL_CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, clap_audio_ports_config* config);
    // Replaces the whole port layout at once, so the list given by clap_plugin_audio_ports has to
    // match the chosen configuration afterwards.
    bool(NUVEL_CLAP_ABI* select)(const clap_plugin* plugin, clap_id config_id); // only while deactivated
};

struct clap_host_audio_ports_config {
    void(NUVEL_CLAP_ABI* rescan)(const clap_host* host); // [main], only while deactivated
};

// ---- latency, tail -------------------------------------------------------------------------------------

struct clap_plugin_latency {
    // Counted in samples, which the host uses to line this track up with the others.
    uint32_t(NUVEL_CLAP_ABI* get)(const clap_plugin* plugin); // [main], while activating or active
};

struct clap_host_latency {
    void(NUVEL_CLAP_ABI* changed)(const clap_host* host); // [main], only during activate
};

struct clap_plugin_tail {
    uint32_t(NUVEL_CLAP_ABI* get)(const clap_plugin* plugin); // [main] and [audio]; >= INT32_MAX: infinite
};

struct clap_host_tail {
    void(NUVEL_CLAP_ABI* changed)(const clap_host* host); // [audio]
};

// ---- gui -----------------------------------------------------------------------------------------------

inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

struct clap_window {
    // Tells which member of the union is valid; compare the text before reading one.
    const char* api;
    union {
        clap_hwnd win32;
        clap_xwnd x11;
        void* cocoa;
        void* uikit;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    // The two ratio fields count only when this is true, for example 16 and 9. The three flags
    // take 3 bytes, so the ratio starts at 4 after one byte of padding.
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

// An embedded editor is normally opened with create, set_scale, the size calls, set_parent and
// show, and closed with hide and destroy. A floating window uses set_transient and suggest_title
// in place of set_parent.
struct clap_plugin_gui { // all [main]
    bool(NUVEL_CLAP_ABI* is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool(NUVEL_CLAP_ABI* get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool(NUVEL_CLAP_ABI* create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void(NUVEL_CLAP_ABI* destroy)(const clap_plugin* plugin);
    bool(NUVEL_CLAP_ABI* set_scale)(const clap_plugin* plugin, double scale);
    bool(NUVEL_CLAP_ABI* get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool(NUVEL_CLAP_ABI* can_resize)(const clap_plugin* plugin);
    bool(NUVEL_CLAP_ABI* get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    // Changes the proposed size in place to the nearest usable one, without resizing yet; the host
    // then passes the result to set_size. With a fixed 2:1 shape, 805 by 400 could become 800 by
    // 400.
    bool(NUVEL_CLAP_ABI* adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool(NUVEL_CLAP_ABI* set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
    bool(NUVEL_CLAP_ABI* set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool(NUVEL_CLAP_ABI* set_transient)(const clap_plugin* plugin, const clap_window* window);
    void(NUVEL_CLAP_ABI* suggest_title)(const clap_plugin* plugin, const char* title);
    bool(NUVEL_CLAP_ABI* show)(const clap_plugin* plugin);
    bool(NUVEL_CLAP_ABI* hide)(const clap_plugin* plugin);
};

struct clap_host_gui { // all [any]
    void(NUVEL_CLAP_ABI* resize_hints_changed)(const clap_host* host);
    // Off the main thread, true means only that the request was received. If it cannot be met
    // later, the host calls set_size to restore the size.
    bool(NUVEL_CLAP_ABI* request_resize)(const clap_host* host, uint32_t width, uint32_t height);
    bool(NUVEL_CLAP_ABI* request_show)(const clap_host* host);
    bool(NUVEL_CLAP_ABI* request_hide)(const clap_host* host);
    // When was_destroyed is true the window is already gone, and the host still calls the
    // plug-in's gui destroy so that it can release the rest.
    void(NUVEL_CLAP_ABI* closed)(const clap_host* host, bool was_destroyed);
};

// ---- timer-support, posix-fd-support -------------------------------------------------------------------

struct clap_plugin_timer_support {
    // One function serves all timers, so timer_id has to be compared with the ids that
    // register_timer wrote.
    void(NUVEL_CLAP_ABI* on_timer)(const clap_plugin* plugin, clap_id timer_id); // [main]
};

struct clap_host_timer_support { // [main]
    // The host chooses the id and writes it to timer_id; it must be kept for unregister_timer. The
    // host may use a longer period than the one asked for.
    bool(NUVEL_CLAP_ABI* register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
    bool(NUVEL_CLAP_ABI* unregister_timer)(const clap_host* host, clap_id timer_id);
};

enum : uint32_t { CLAP_POSIX_FD_READ = 1, CLAP_POSIX_FD_WRITE = 2, CLAP_POSIX_FD_ERROR = 4 };

struct clap_plugin_posix_fd_support {
    void(NUVEL_CLAP_ABI* on_fd)(const clap_plugin* plugin, int fd, uint32_t flags); // [main]
};

struct clap_host_posix_fd_support { // [main]
    bool(NUVEL_CLAP_ABI* register_fd)(const clap_host* host, int fd, uint32_t flags);
    // A descriptor that stays ready keeps causing on_fd calls, so write interest should be removed
    // here once there is nothing left to send.
    bool(NUVEL_CLAP_ABI* modify_fd)(const clap_host* host, int fd, uint32_t flags);
    bool(NUVEL_CLAP_ABI* unregister_fd)(const clap_host* host, int fd);
};

// ---- thread-check, log ---------------------------------------------------------------------------------

struct clap_host_thread_check { // [any]
    bool(NUVEL_CLAP_ABI* is_main_thread)(const clap_host* host);
    bool(NUVEL_CLAP_ABI* is_audio_thread)(const clap_host* host);
};

enum : int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

struct clap_host_log {
    void(NUVEL_CLAP_ABI* log)(const clap_host* host, clap_log_severity severity, const char* msg); // [any]
};

// ---- render --------------------------------------------------------------------------------------------

enum : int32_t { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };

struct clap_plugin_render { // [main]
    // True for a plug-in that cannot run faster than real time, for example because it drives
    // hardware.
    bool(NUVEL_CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin* plugin);
    bool(NUVEL_CLAP_ABI* set)(const clap_plugin* plugin, clap_plugin_render_mode mode);
};

// ---- note-ports ----------------------------------------------------------------------------------------

enum : uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1,
    CLAP_NOTE_DIALECT_MIDI = 2,
    CLAP_NOTE_DIALECT_MIDI_MPE = 4,
    CLAP_NOTE_DIALECT_MIDI2 = 8,
};

// supported_dialects combines bits, so CLAP and MIDI together are 1 + 2 = 3, while
// preferred_dialect holds a single one of them.
struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports { // [main]
    uint32_t(NUVEL_CLAP_ABI* count)(const clap_plugin* plugin, bool is_input);
    bool(NUVEL_CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_note_port_info* info);
};

} // extern "C"

// ---- Layout checks (sizes, alignments and offsets from the interface's fact sheet) ---------------------

#define NUVEL_CLAP_LAYOUT(type, size, align)                                                                 \
    static_assert(sizeof(type) == (size), #type " size");                                                    \
    static_assert(alignof(type) == (align), #type " alignment")
// Turns the names into the message text, so a wrong offset is reported as, for example,
// "clap_process.transport".
#define NUVEL_CLAP_OFFSET(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

NUVEL_CLAP_LAYOUT(clap_version, 12, 4);
NUVEL_CLAP_OFFSET(clap_version, revision, 8);

// The 12-byte version is padded to 16, and three 8-byte pointers bring the total to 40.
NUVEL_CLAP_LAYOUT(clap_plugin_entry, 40, 8);
NUVEL_CLAP_OFFSET(clap_plugin_entry, init, 16);
NUVEL_CLAP_OFFSET(clap_plugin_entry, deinit, 24);
NUVEL_CLAP_OFFSET(clap_plugin_entry, get_factory, 32);

NUVEL_CLAP_LAYOUT(clap_plugin_factory, 24, 8);
NUVEL_CLAP_OFFSET(clap_plugin_factory, create_plugin, 16);

NUVEL_CLAP_LAYOUT(clap_plugin_descriptor, 88, 8);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, id, 16);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, name, 24);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, vendor, 32);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, url, 40);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, manual_url, 48);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, support_url, 56);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, version, 64);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, description, 72);
NUVEL_CLAP_OFFSET(clap_plugin_descriptor, features, 80);

// Twelve pointers of 8 bytes. The size alone would not notice two swapped functions, which is why
// the offsets are checked one by one.
NUVEL_CLAP_LAYOUT(clap_plugin, 96, 8);
NUVEL_CLAP_OFFSET(clap_plugin, plugin_data, 8);
NUVEL_CLAP_OFFSET(clap_plugin, init, 16);
NUVEL_CLAP_OFFSET(clap_plugin, destroy, 24);
NUVEL_CLAP_OFFSET(clap_plugin, activate, 32);
NUVEL_CLAP_OFFSET(clap_plugin, deactivate, 40);
NUVEL_CLAP_OFFSET(clap_plugin, start_processing, 48);
NUVEL_CLAP_OFFSET(clap_plugin, stop_processing, 56);
NUVEL_CLAP_OFFSET(clap_plugin, reset, 64);
NUVEL_CLAP_OFFSET(clap_plugin, process, 72);
NUVEL_CLAP_OFFSET(clap_plugin, get_extension, 80);
NUVEL_CLAP_OFFSET(clap_plugin, on_main_thread, 88);

NUVEL_CLAP_LAYOUT(clap_host, 88, 8);
NUVEL_CLAP_OFFSET(clap_host, host_data, 16);
NUVEL_CLAP_OFFSET(clap_host, name, 24);
NUVEL_CLAP_OFFSET(clap_host, vendor, 32);
NUVEL_CLAP_OFFSET(clap_host, url, 40);
NUVEL_CLAP_OFFSET(clap_host, version, 48);
NUVEL_CLAP_OFFSET(clap_host, get_extension, 56);
NUVEL_CLAP_OFFSET(clap_host, request_restart, 64);
NUVEL_CLAP_OFFSET(clap_host, request_process, 72);
NUVEL_CLAP_OFFSET(clap_host, request_callback, 80);

// frames_count ends at 12 and is padded to 16 for the transport pointer; the two port counts share
// the 8 bytes at 40.
NUVEL_CLAP_LAYOUT(clap_process, 64, 8);
NUVEL_CLAP_OFFSET(clap_process, frames_count, 8);
NUVEL_CLAP_OFFSET(clap_process, transport, 16);
NUVEL_CLAP_OFFSET(clap_process, audio_inputs, 24);
NUVEL_CLAP_OFFSET(clap_process, audio_outputs, 32);
NUVEL_CLAP_OFFSET(clap_process, audio_inputs_count, 40);
NUVEL_CLAP_OFFSET(clap_process, audio_outputs_count, 44);
NUVEL_CLAP_OFFSET(clap_process, in_events, 48);
NUVEL_CLAP_OFFSET(clap_process, out_events, 56);

NUVEL_CLAP_LAYOUT(clap_audio_buffer, 32, 8);
NUVEL_CLAP_OFFSET(clap_audio_buffer, data64, 8);
NUVEL_CLAP_OFFSET(clap_audio_buffer, channel_count, 16);
NUVEL_CLAP_OFFSET(clap_audio_buffer, latency, 20);
NUVEL_CLAP_OFFSET(clap_audio_buffer, constant_mask, 24);

NUVEL_CLAP_LAYOUT(clap_event_header, 16, 4);
NUVEL_CLAP_OFFSET(clap_event_header, time, 4);
NUVEL_CLAP_OFFSET(clap_event_header, space_id, 8);
NUVEL_CLAP_OFFSET(clap_event_header, type, 10);
NUVEL_CLAP_OFFSET(clap_event_header, flags, 12);

// The key ends at 42, and 6 bytes of padding bring the double to 48. A second gap, from 20 to 24,
// lies before the cookie.
NUVEL_CLAP_LAYOUT(clap_event_param_value, 56, 8);
NUVEL_CLAP_OFFSET(clap_event_param_value, param_id, 16);
NUVEL_CLAP_OFFSET(clap_event_param_value, cookie, 24);
NUVEL_CLAP_OFFSET(clap_event_param_value, note_id, 32);
NUVEL_CLAP_OFFSET(clap_event_param_value, port_index, 36);
NUVEL_CLAP_OFFSET(clap_event_param_value, channel, 38);
NUVEL_CLAP_OFFSET(clap_event_param_value, key, 40);
NUVEL_CLAP_OFFSET(clap_event_param_value, value, 48);

NUVEL_CLAP_LAYOUT(clap_event_param_mod, 56, 8);
NUVEL_CLAP_OFFSET(clap_event_param_mod, amount, 48);

// With neither a pointer nor a double inside, the alignment stays 4 and the size 16 + 4 = 20,
// without padding at the end.
NUVEL_CLAP_LAYOUT(clap_event_param_gesture, 20, 4);
NUVEL_CLAP_OFFSET(clap_event_param_gesture, param_id, 16);

NUVEL_CLAP_LAYOUT(clap_event_transport, 104, 8);
NUVEL_CLAP_OFFSET(clap_event_transport, flags, 16);
NUVEL_CLAP_OFFSET(clap_event_transport, song_pos_beats, 24);
NUVEL_CLAP_OFFSET(clap_event_transport, song_pos_seconds, 32);
NUVEL_CLAP_OFFSET(clap_event_transport, tempo, 40);
NUVEL_CLAP_OFFSET(clap_event_transport, tempo_inc, 48);
NUVEL_CLAP_OFFSET(clap_event_transport, loop_start_beats, 56);
NUVEL_CLAP_OFFSET(clap_event_transport, loop_end_beats, 64);
NUVEL_CLAP_OFFSET(clap_event_transport, loop_start_seconds, 72);
NUVEL_CLAP_OFFSET(clap_event_transport, loop_end_seconds, 80);
NUVEL_CLAP_OFFSET(clap_event_transport, bar_start, 88);
NUVEL_CLAP_OFFSET(clap_event_transport, bar_number, 96);
NUVEL_CLAP_OFFSET(clap_event_transport, tsig_num, 100);
NUVEL_CLAP_OFFSET(clap_event_transport, tsig_denom, 102);

NUVEL_CLAP_LAYOUT(clap_event_note, 40, 8);
NUVEL_CLAP_OFFSET(clap_event_note, velocity, 32);
NUVEL_CLAP_LAYOUT(clap_event_note_expression, 40, 8);
NUVEL_CLAP_OFFSET(clap_event_note_expression, value, 32);
// The data starts at 16 + 2 = 18 and ends at 21; the header's 4-byte alignment rounds the size up
// to 24.
NUVEL_CLAP_LAYOUT(clap_event_midi, 24, 4);
NUVEL_CLAP_OFFSET(clap_event_midi, data, 18);
NUVEL_CLAP_LAYOUT(clap_event_midi_sysex, 40, 8);
NUVEL_CLAP_OFFSET(clap_event_midi_sysex, buffer, 24);
NUVEL_CLAP_OFFSET(clap_event_midi_sysex, size, 32);
NUVEL_CLAP_LAYOUT(clap_event_midi2, 36, 4);
NUVEL_CLAP_OFFSET(clap_event_midi2, data, 20);

NUVEL_CLAP_LAYOUT(clap_input_events, 24, 8);
NUVEL_CLAP_OFFSET(clap_input_events, size, 8);
NUVEL_CLAP_OFFSET(clap_input_events, get, 16);
NUVEL_CLAP_LAYOUT(clap_output_events, 16, 8);
NUVEL_CLAP_OFFSET(clap_output_events, try_push, 8);

NUVEL_CLAP_LAYOUT(clap_istream, 16, 8);
NUVEL_CLAP_OFFSET(clap_istream, read, 8);
NUVEL_CLAP_LAYOUT(clap_ostream, 16, 8);
NUVEL_CLAP_OFFSET(clap_ostream, write, 8);

// The sum is 4 + 4 + 8 + 256 + 1024 + 3 * 8 = 1320, with no padding anywhere.
NUVEL_CLAP_LAYOUT(clap_param_info, 1320, 8);
NUVEL_CLAP_OFFSET(clap_param_info, flags, 4);
NUVEL_CLAP_OFFSET(clap_param_info, cookie, 8);
NUVEL_CLAP_OFFSET(clap_param_info, name, 16);
NUVEL_CLAP_OFFSET(clap_param_info, module, 272);
NUVEL_CLAP_OFFSET(clap_param_info, min_value, 1296);
NUVEL_CLAP_OFFSET(clap_param_info, max_value, 1304);
NUVEL_CLAP_OFFSET(clap_param_info, default_value, 1312);

NUVEL_CLAP_LAYOUT(clap_plugin_params, 48, 8);
NUVEL_CLAP_OFFSET(clap_plugin_params, get_info, 8);
NUVEL_CLAP_OFFSET(clap_plugin_params, get_value, 16);
NUVEL_CLAP_OFFSET(clap_plugin_params, value_to_text, 24);
NUVEL_CLAP_OFFSET(clap_plugin_params, text_to_value, 32);
NUVEL_CLAP_OFFSET(clap_plugin_params, flush, 40);
NUVEL_CLAP_LAYOUT(clap_host_params, 24, 8);
NUVEL_CLAP_OFFSET(clap_host_params, clear, 8);
NUVEL_CLAP_OFFSET(clap_host_params, request_flush, 16);

NUVEL_CLAP_LAYOUT(clap_plugin_state, 16, 8);
NUVEL_CLAP_OFFSET(clap_plugin_state, load, 8);
NUVEL_CLAP_LAYOUT(clap_host_state, 8, 8);

NUVEL_CLAP_LAYOUT(clap_audio_port_info, 288, 8);
NUVEL_CLAP_OFFSET(clap_audio_port_info, name, 4);
NUVEL_CLAP_OFFSET(clap_audio_port_info, flags, 260);
NUVEL_CLAP_OFFSET(clap_audio_port_info, channel_count, 264);
NUVEL_CLAP_OFFSET(clap_audio_port_info, port_type, 272);
NUVEL_CLAP_OFFSET(clap_audio_port_info, in_place_pair, 280);
NUVEL_CLAP_LAYOUT(clap_plugin_audio_ports, 16, 8);
NUVEL_CLAP_OFFSET(clap_plugin_audio_ports, get, 8);
NUVEL_CLAP_LAYOUT(clap_host_audio_ports, 16, 8);
NUVEL_CLAP_OFFSET(clap_host_audio_ports, rescan, 8);
NUVEL_CLAP_LAYOUT(clap_audio_ports_config, 304, 8);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, name, 4);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, input_port_count, 260);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, output_port_count, 264);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, has_main_input, 268);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, main_input_channel_count, 272);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, main_input_port_type, 280);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, has_main_output, 288);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, main_output_channel_count, 292);
NUVEL_CLAP_OFFSET(clap_audio_ports_config, main_output_port_type, 296);
NUVEL_CLAP_LAYOUT(clap_plugin_audio_ports_config, 24, 8);
NUVEL_CLAP_OFFSET(clap_plugin_audio_ports_config, get, 8);
NUVEL_CLAP_OFFSET(clap_plugin_audio_ports_config, select, 16);
NUVEL_CLAP_LAYOUT(clap_host_audio_ports_config, 8, 8);

NUVEL_CLAP_LAYOUT(clap_plugin_latency, 8, 8);
NUVEL_CLAP_LAYOUT(clap_host_latency, 8, 8);
NUVEL_CLAP_LAYOUT(clap_plugin_tail, 8, 8);
NUVEL_CLAP_LAYOUT(clap_host_tail, 8, 8);

// The size is 16 on both platforms, since the pointers in the union take 8 bytes even where the
// X11 id takes 4.
NUVEL_CLAP_LAYOUT(clap_window, 16, 8);
NUVEL_CLAP_OFFSET(clap_window, win32, 8);
NUVEL_CLAP_OFFSET(clap_window, x11, 8);
#if defined(_WIN32)
// unsigned long has 32 bits on 64-bit Windows but 64 on 64-bit Linux, so the two platforms need
// separate checks.
static_assert(sizeof(clap_xwnd) == 4, "X11 window ids are 4 bytes on Windows");
#else
static_assert(sizeof(clap_xwnd) == 8, "X11 window ids are 8 bytes on Linux");
#endif
NUVEL_CLAP_LAYOUT(clap_gui_resize_hints, 12, 4);
NUVEL_CLAP_OFFSET(clap_gui_resize_hints, preserve_aspect_ratio, 2);
NUVEL_CLAP_OFFSET(clap_gui_resize_hints, aspect_ratio_width, 4);
NUVEL_CLAP_OFFSET(clap_gui_resize_hints, aspect_ratio_height, 8);
// Fifteen function pointers of 8 bytes; a function added or left out changes the total and stops
// the build.
NUVEL_CLAP_LAYOUT(clap_plugin_gui, 120, 8);
NUVEL_CLAP_OFFSET(clap_plugin_gui, create, 16);
NUVEL_CLAP_OFFSET(clap_plugin_gui, set_scale, 32);
NUVEL_CLAP_OFFSET(clap_plugin_gui, adjust_size, 64);
NUVEL_CLAP_OFFSET(clap_plugin_gui, set_size, 72);
NUVEL_CLAP_OFFSET(clap_plugin_gui, set_parent, 80);
NUVEL_CLAP_OFFSET(clap_plugin_gui, show, 104);
NUVEL_CLAP_OFFSET(clap_plugin_gui, hide, 112);
NUVEL_CLAP_LAYOUT(clap_host_gui, 40, 8);
NUVEL_CLAP_OFFSET(clap_host_gui, request_resize, 8);
NUVEL_CLAP_OFFSET(clap_host_gui, closed, 32);

NUVEL_CLAP_LAYOUT(clap_plugin_timer_support, 8, 8);
NUVEL_CLAP_LAYOUT(clap_host_timer_support, 16, 8);
NUVEL_CLAP_OFFSET(clap_host_timer_support, unregister_timer, 8);
NUVEL_CLAP_LAYOUT(clap_plugin_posix_fd_support, 8, 8);
NUVEL_CLAP_LAYOUT(clap_host_posix_fd_support, 24, 8);
NUVEL_CLAP_OFFSET(clap_host_posix_fd_support, unregister_fd, 16);
NUVEL_CLAP_LAYOUT(clap_host_thread_check, 16, 8);
NUVEL_CLAP_LAYOUT(clap_host_log, 8, 8);
NUVEL_CLAP_LAYOUT(clap_plugin_render, 16, 8);
NUVEL_CLAP_OFFSET(clap_plugin_render, set, 8);
NUVEL_CLAP_LAYOUT(clap_plugin_note_ports, 16, 8);
// Three 32-bit fields and the 256-byte name give 268, a multiple of 4, so nothing is added at the
// end.
NUVEL_CLAP_LAYOUT(clap_note_port_info, 268, 4);
NUVEL_CLAP_OFFSET(clap_note_port_info, name, 12);

#undef NUVEL_CLAP_LAYOUT
#undef NUVEL_CLAP_OFFSET

// The version this binding implements and announces in its entry and descriptors. Hosts accept any 1.x.
inline constexpr clap_version kClapVersion{1, 2, 11};

} // namespace nuvel::clap
