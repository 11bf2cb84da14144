// A model of the station's side of one Modbus connection for properties of
// the link's order rules: it answers requests in order, each reply delayed,
// lost, copied, split or preceded by junk as a schedule says, sometimes
// silent for a while (swallowing what comes, or holding it back to its end)
// and, in one mode, never answering requests outside the program's own set.
// Every byte it sends carries its origin, so that a check can tell which
// request's reply (or which copy, or junk) the link took for which request.
#pragma once

#include <rapidcheck.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "link/ModbusFrame.h"
#include "link/RequestGate.h"

namespace model {

using Bytes = std::vector<uint8_t>;

// The program's requests: the monitor's polls, the keep-alive, Upload reads,
// HART mailbox write and reply read, output clicks, Download commands.
enum class Ask : uint8_t {
    DiPoll,
    DoPoll,
    AiPoll,
    AoPoll,
    PiPoll,
    PoPoll,
    IomStatus,
    McuStatus,
    KeepAlive,
    ConfigRead,
    ChannelList,
    HartWrite,
    HartRead,
    DoClick,
    AoClick,
    Command,
    Count
};

struct Request {
    Ask What = Ask::DiPoll;
    ModbusFrame Frame;
    nxlink::RequestRole Role = nxlink::RequestRole::Polled;
    std::string Key;
    uint32_t WaitMs = 0;  // a judged sender's wait
};
// The request of kind `ask`; `param` picks the slot, output or length.
Request MakeRequest(Ask ask, uint16_t param);
const char* Name(Ask ask);

// What the station does with the n-th request it receives.
struct Fault {
    uint32_t DelayMs = 0;
    bool Lose = false;
    bool Refuse = false;        // an exception reply (commands only)
    bool Copy = false;          // the reply again...
    uint32_t CopyGapMs = 0;     // ...this long after it
    bool Split = false;         // the reply in two pieces...
    uint16_t SplitAt = 0;       // ...cut here...
    uint32_t SplitPauseMs = 0;  // ...this far apart
    uint8_t Junk = 0;           // 0 none, 1 random bytes, 2 a header nothing can fit
    uint8_t ListRegisters = 8;  // registers in a channel list's reply
};

struct Action {
    uint32_t GapMs = 0;  // after the previous action
    Ask What = Ask::DiPoll;
    uint16_t Param = 0;
};

struct Silence {
    uint32_t FromMs = 0;
    uint32_t ForMs = 0;
    bool Hold = false;  // answered at its end, in order; else swallowed
};

struct Schedule {
    std::vector<Action> Actions{};
    std::vector<Fault> Faults{};  // by request, cycled
    std::vector<Silence> Silences{};
    bool SwallowMarks = false;  // requests outside the program's set are never answered
    bool ChangeValues = false;  // register values change with every action
};

std::ostream& operator<<(std::ostream& os, const Action& a);
std::ostream& operator<<(std::ostream& os, const Fault& f);
std::ostream& operator<<(std::ostream& os, const Silence& s);
std::ostream& operator<<(std::ostream& os, const Schedule& s);

// Random schedules; `hours` lets silences and gaps run for up to an hour.
rc::Gen<Schedule> GenSchedule(bool hours);
// Short schedules to play in real time (a second or two): 3 to 10 actions at
// most 300 ms apart; losses, copies, splits and junk, pauses of at most 300 ms
// but for a few delays past the give-up time (late replies); no silences.
rc::Gen<Schedule> GenShortSchedule();

// Where a byte came from.
struct Origin {
    enum Kind { Genuine, Copy, Junk, Mixed } What = Junk;
    uint64_t Request = 0;  // the link's id of the request it answers
    bool operator==(const Origin&) const = default;
};

struct Delivery {
    uint32_t AtMs = 0;
    Bytes Data;
    Origin From;
    bool Rest = false;                 // the second piece of a reply...
    uint32_t FirstAtMs = 0;            // ...whose first piece came then
    std::optional<uint32_t> RestAtMs;  // a first piece: its rest comes then
};

class Station {
  public:
    explicit Station(const Schedule& s) : schedule_(s) {}
    // A request reaches the station at `now` with the link's id; `program`:
    // one of the program's requests (not a mark).
    void Receive(const ModbusFrame& frame, uint64_t id, bool program, uint32_t now);
    // Register values change (a new epoch).
    void NextEpoch() { ++epoch_; }
    // Bytes due at or before `now`, in order.
    std::vector<Delivery> Due(uint32_t now);
    std::optional<uint32_t> NextDue() const;
    // From `now` on the station is prompt and faultless (marks still
    // swallowed in that mode); what it still owed is never sent.
    void Heal(uint32_t now);
    // When the station has sent everything it owes (at or after Heal).
    uint32_t FreeAt() const { return lastReplyMs_; }
    // The genuine reply of a request, if the station sent or will send one.
    const Bytes* GenuineReply(uint64_t id) const;
    // Whether the genuine reply of `id` reached the link by `now`.
    bool Delivered(uint64_t id, uint32_t now) const;
    // Every genuine reply sent for a request of this identity (any epoch).
    bool IsGenuineOfIdentity(const Bytes& reply, const ModbusFrame& request) const;

  private:
    Bytes ReplyTo(const ModbusFrame& frame, const Fault& f) const;
    void Push(uint32_t at, Bytes data, Origin from);

    const Schedule& schedule_;
    size_t received_ = 0;
    uint32_t epoch_ = 0;
    uint32_t lastReplyMs_ = 0;
    std::optional<uint32_t> healedAt_;
    std::multimap<uint32_t, Delivery> pending_;  // by time, then in order pushed
    // A reply begun is sent whole before anything else: what falls due before
    // its rest waits behind it.
    std::optional<uint32_t> restAt_;
    std::map<uint64_t, Bytes> genuine_;
    std::map<uint64_t, uint32_t> deliveredAt_;
    std::map<Bytes, std::vector<Bytes>> byRequest_;  // request PDU -> replies sent
};

// A byte queue with the origin of every byte, as the framing reads it.
class TaggedQueue {
  public:
    void Append(const Delivery& d);
    size_t BytesReceived() const { return bytes_.size(); }
    size_t PeekInto(uint8_t* out, size_t n) const;
    std::vector<uint8_t> GetData(size_t n);
    // The origin of the bytes the last GetData took (Mixed when they differ).
    Origin LastOrigin() const { return last_; }

  private:
    std::deque<std::pair<uint8_t, Origin>> bytes_;
    Origin last_;
};

}  // namespace model
