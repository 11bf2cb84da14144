// The requests of the Modbus connection and their outcomes. Every request
// carries a key: the place its reply is stored under (KeyConfigRead, the
// monitor's images, ...). The reply dispatcher stores a reply under its
// request's key and turns the key into KeyDone ("0"), KeyErrorReply ("-1")
// for a refused reply, or leaves it when the reply matches none of its rules;
// a waiting sender reads its own request's outcome from that (ClassifyKey).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/ModbusFrame.h"
#include "link/RequestGate.h"

namespace rt {
class WinsockControl;
}
struct DispatchResult;

inline constexpr const char* KeyDone = "0";
inline constexpr const char* KeyErrorReply = "-1";
inline constexpr const char* KeyMonitorImage = "1";    // 16-bit and bit images; HART request
inline constexpr const char* KeyMonitorImage32 = "2";  // 32-bit images
inline constexpr const char* KeyIomStatus = "3";
inline constexpr const char* KeyMcuStatus = "4";       // also the watchdog's keep-alive
inline constexpr const char* KeyIomCommand = "32768";  // function 16 to the module command register
inline constexpr const char* KeyMcuCommand =
    "36864";  // function 16 to the controller command register

// Key of a configuration read: its start address in decimal ("33024").
std::string KeyConfigRead(uint16_t start);
// Key of the HART reply-area read of slot 0..7: "10".."17".
std::string KeyHartReply(int slot);

// The numeric value of a key: a decimal integer written without blanks or
// leading zeros ("0", "-1", "33024"); nullopt for any other text (the empty
// start value included).
std::optional<long> KeyNumber(std::string_view key);

inline constexpr uint32_t CommandReplyTimeoutMs = 500;  // configuration reads, commands
inline constexpr uint32_t StatusReplyTimeoutMs = 100;   // status reads, keep-alive

enum class ReplyOutcome {
    Done,      // key "0": the reply was stored
    TimedOut,  // the key still names a request: "Response Timeout"
    Refused,   // key "-1": "Receive Error Messages"
    Failed,    // any other key, or the request could not be sent: no text
};

inline constexpr const char* kTextResponseTimeout = "Response Timeout";
inline constexpr const char* kTextReceiveError = "Receive Error Messages";

// Outcome of a key read after a wait.
ReplyOutcome ClassifyKey(std::string_view key);
// "Response Timeout", "Receive Error Messages", or "" for done and failed.
const char* OutcomeText(ReplyOutcome outcome);

// Number of SendRequestAndWait calls in progress (nested ones count); the
// watchdog sends its keep-alive only when it is 0, so that it never comes
// between a routine's steps.
int ModbusWaitsInProgress();

// ---- The one request outstanding ------------------------------------------
// Every sender on the Modbus connection goes through the connection's gate
// (link/RequestGate.h holds its order rules). A send waits in the gate's
// queue, first come, first served, until the request before it was answered
// or given up and no reply of it could be taken for an unresolved one; the
// gate itself sends it then (and any order mark it needs first), from
// whatever runs at that moment (the arrival of a reply, a give-up time, a
// later sender). A read that cannot go within the link's give-up time
// (kJudgedGateWaitMs at least for a judged one) after the request in flight
// was answered or given up is dropped unsent; a write waits while the
// connection is connected.
namespace nxlink {

// The gate of a Modbus connection (made on first use, gone with the control).
RequestGate& GateOf(rt::WinsockControl& ws);

// True while a request on `ws` is outstanding (sent, not answered nor given
// up, or holding a reply the order decides) or a send waits in the gate's
// queue; false for a connection that is not connected (whatever it still
// holds goes with ResetModbusGate, or with the next send).
bool ModbusGateBusy(rt::WinsockControl& ws);
// Forgets the requests on the wire and drops the sends in the queue (the
// connection was opened or closed): a keyless write sends nothing and
// reports nothing, a waiting sender gets the run-time error of a send on a
// closed connection.
void ResetModbusGate(rt::WinsockControl& ws);

// The ticket the next send on `ws` gets: a sequence's steps sent from now
// on have this one or a later one.
uint64_t NextTicket(rt::WinsockControl& ws);
// The judged steps sent from `fromTicket` on whose reply the order showed
// may have been another request's (RequestGate::StepsOpen): while one is
// still open, an order mark goes and its reply is awaited (up to timeoutMs,
// or the link's give-up time when longer), in which a step's own reply,
// displaced, would have come. Returns the tickets of the steps revoked; a
// sequence fails those steps.
std::vector<uint64_t> RevokedSteps(rt::WinsockControl& ws, uint64_t fromTicket, uint32_t timeoutMs);

// A judged request that is a step of its own: SendRequestAndWait, and a
// reply the order then shows may have been another's (RevokedSteps) fails
// it as TimedOut.
ReplyOutcome SendStepAndWait(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame,
                             uint32_t timeoutMs);

// Takes every complete reply queued on `ws` (TakeNextReply), in order, as
// the answer of the request it fits (RequestGate::Take), and dispatches the
// ones that are answers of keyed requests with `dispatch` under the
// request's own key: the request outstanding, and a polled read given up
// (stored in its own place). The others are dropped with a debug line.
// A waiting sender gets its own request's outcome. Then lets the next send
// of the queue go. `dispatch` is DispatchModbusReply in the program.
using ReplyDispatch = DispatchResult (*)(std::span<const uint8_t> reply, std::string& key);
void TakeModbusReplies(rt::WinsockControl& ws, ReplyDispatch dispatch);

}  // namespace nxlink

// Writes the frame to the "nx.link.frames" log when its debug lines are on.
void LogSentFrame(const ModbusFrame& frame, uint64_t id);

// A keyless write (table writes, module commands from the tables): queued at
// the gate, returns at once. A write that finds a
// write of the same output still waiting in the queue takes its place (the
// newer value is the one asked for). A send that fails at once raises its
// run-time error; one that fails later, or never goes, is dropped silently.
void SendModbusRequest(rt::WinsockControl& ws, ModbusFrame frame);

// A keyed request whose outcome nobody judges (monitor image polls, the HART
// mailbox write): queued at the gate, returns at once. Its reply is stored
// under `key` also when it comes after the request was given up.
void SendKeyedRequest(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame);

// A keyed request whose sender waits up to timeoutMs from the moment it went
// on the wire (after it waited at the gate) and gets its own request's
// outcome: Done, Refused, TimedOut (no accepted reply, or dropped unsent).
// A judged request is given up when the wait ends and a later reply is
// dropped; a polled one (RequestRole::Polled: monitor status reads, the
// keep-alive) stays outstanding for the link's give-up time and its reply is
// stored whenever it comes. Does not test the connection beforehand; a send
// that fails, or a connection that closed while the request waited at the
// gate, raises the socket's run-time error.
ReplyOutcome SendRequestAndWait(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame,
                                uint32_t timeoutMs,
                                nxlink::RequestRole role = nxlink::RequestRole::Judged);
