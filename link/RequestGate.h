// The order rules of the Modbus connection. Requests carry no number the
// station echoes (transaction id 0), so a reply is told from another only by
// its shape and by the order: the station answers one connection's requests
// in order, each at most once. It may lose a reply, send one late, or send a
// reply again later (a copy, byte for byte).
//
// At most one request is in flight (live) at a time. A request whose reply
// did not come in time is given up but stays on the wire list, unresolved:
// its reply may still come. A reply is taken by the oldest entry on the list
// whose shape it fits (ReplyFits: a write's echo names its own write, a read
// carries its own byte count).
//
// A reply is *certain* when its bytes were not seen on the connection within
// the copy memory (kCopyMemoryMs): it cannot be a copy, so every entry before
// the one it answers was answered or never will be, and is resolved (before
// any copy showed, only those before the oldest request of its shape that
// took a reply seen before, with no mark answered since: that request may
// have taken a copy, and this reply be its own, displaced; the request that
// takes it, a ghost too, is then kept like that one). A reply seen before
// may be a copy: it resolves nothing before its entry. When it was seen as
// the reply of another request (a *foreign copy*) and the station was
// seen to send copies on this connection, taking it could put that request's
// values in this one's place, so it is held: an order mark goes at once, and
// the order decides. The mark's reply first: the held reply
// was this request's own. Another reply of the request's shape first: one of
// the two is a copy; the second is taken when it was never another request's
// reply (the same bytes again leave it to the mark), else the request is
// doubtful (nothing stored; a judged step fails). A
// foreign copy that fits a request given up is dropped. The requests that
// took a reply seen before (another's or their own identity's) before any
// copy showed are kept (the last few): once one shows, they go back on the
// wire as ghosts (below), before the reply that showed it is taken: their
// own replies may still come.
//
// The next request goes out only when no reply of it could be taken for an
// unresolved one: no unresolved request has its function (exception replies of
// one function look alike). Otherwise an order mark goes first: a small read
// of a function the program never asks with that byte count, each
// mark's shape not used again within the copy memory, so that neither a
// request's reply nor an older mark's (nor a copy of either) is taken for it.
// The mark's reply is certain, and resolves everything before it.
//
// A reply that fits nothing on the list is dropped and changes nothing: a copy
// of a reply already taken, or junk.
//
// Requests given up may still be in the station, which works one after the
// other: while kMaxInStation are unresolved, nothing more goes until the link
// has been quiet (no send, no reply) for the probe time; then the request
// itself, or a mark, goes as a probe. A mark that went for a reply just taken
// is a ghost once given up, and does not count: the station had just
// answered, and at one that answers no marks it would hold every request
// after a held reply for the probe time (an Upload's reads after a loss, one
// after the other). An entry given up at least the probe time ago becomes a
// ghost once a later request was answered, or a later mark went unanswered
// too (a station that answers only some requests must not keep the link
// waiting for ever): it holds its function no more, but a reply that fits it
// and the request in flight of another identity is held. When that request is
// a read, nothing before it waits for its shape and no copy showed, the read
// goes again: the next reply of its shape is of its identity either way (its
// own, or the second read's, which stays as a ghost); else a mark decides, as
// for a copy (stored under neither when the order cannot tell). A reply the
// request in flight fits that is dropped because a ghost before it fits too
// sends a mark at once: its reply resolves the ghosts, which would otherwise
// meet every request of the shape. Ghosts go with a certain later reply; when
// too many are kept, the oldest are let go into a count by identity, each
// back on the wire when a reply fits it.
//
// A judged request that took a reply seen as another's before any copy
// showed, or one such a request may have displaced, stays an open step (its
// sender's ticket) until the order shows whether that reply was its own
// (StepsOpen): its own reply, had it taken a copy, comes before the reply of
// anything sent after it. A step the order shows may have taken another's
// reply is revoked, and its sender's sequence fails it.
//
// Nothing here reads a clock or a socket: times are passed in (ms of the
// tick counter), so the rules are checked against a model station.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "link/ModbusFrame.h"

namespace nxlink {

// How a request's reply is used, and when the request is given up.
enum class RequestRole {
    // Its sender waits and judges the outcome itself (Upload, Download, HART
    // reply read, advanced options): given up when its wait ends; a reply
    // that comes after is dropped (the sender reported its failure).
    Judged,
    // A read whose outcome nobody judges (monitor polls and status reads,
    // keep-alive, HART mailbox write): given up after the link's give-up
    // time; a reply that comes after is still stored under its own key.
    Polled,
    // A keyless write (table writes, module commands from the tables): its
    // echo stores nothing; given up after the link's give-up time.
    Write,
    // The link's own order mark.
    Mark,
};

// Where a request on the wire stands. An entry only moves forward: Live,
// GivenUp, Ghost (straight from Live when in doubt); a polled read given up
// or a ghost may end Resolved.
enum class Stage : uint8_t {
    // In flight: its reply is due within its give-up time.
    Live,
    // No reply in time; it may still be in the station, and holds its
    // function (no request of it goes before a mark).
    GivenUp,
    // Given up long ago, or in doubt: holds its function no more, but a reply
    // that fits it is weighed against it (its own may still come).
    Ghost,
    // A polled read a certain later reply showed never answered: kept a while
    // for a station that answers out of order, to store its reply should it
    // come all the same and fit nothing else.
    Resolved,
};

// What went for a held reply to be decided.
enum class HeldCheck : uint8_t {
    None,   // nothing yet
    Mark,   // an order mark
    Again,  // the read itself, once more
};

// One request on the wire, as its reply must answer it.
struct SentRequest {
    uint64_t Id = 0;  // counts the connection's requests from 1
    RequestRole Role = RequestRole::Polled;
    uint8_t Function = 0;
    uint16_t Start = 0;
    uint16_t Quantity = 0;  // the value of a single write (function 5 or 6)
    uint8_t UnitId = 0;
    uint64_t Identity = 0;  // the request's unit id and PDU, hashed
    std::string Key;        // empty: keyless
    uint32_t SentAtMs = 0;
    uint32_t GiveUpMs = 0;  // given up this long after it was sent
    Stage At = Stage::Live;
    uint64_t Ticket = 0;  // the sender's ticket (0: none)
    // A read's reply carries MinData..MaxData data bytes (set by Note).
    uint16_t MinData = 0;
    uint16_t MaxData = 0;
    std::vector<uint8_t> Held;  // a foreign copy's bytes, waiting for the order
    HeldCheck Check = HeldCheck::None;
    bool HeldStored = false;        // the held reply was stored (seen only as its own)
    bool LaterAnswered = false;     // a reply was taken by a later entry
    bool GhostWhenGivenUp = false;  // a reply that may have been its own was dropped
    bool Suspect = false;           // back as a ghost: it took another's reply before copies showed
    bool ForReply = false;          // a mark sent for a reply just taken (ConfirmationDue)

    bool Live() const { return At == Stage::Live; }
    bool Ghost() const { return At == Stage::Ghost; }
    bool Resolved() const { return At == Stage::Resolved; }
};

// Whether one complete reply (MBAP header included) can be the answer to
// `request`: its function code, or its exception code with length 3; a
// single write's echo repeats its address and value, a function-16 echo its
// start and quantity; a read's data: any count up to 32 bytes for a channel
// list, at least the 492 bytes the reply rules need and at most the full
// answer for a read of more than 255 bytes, else the full answer exactly.
bool ReplyFits(std::span<const uint8_t> reply, const SentRequest& request);

enum class ReplyMatch {
    Dispatch,    // answers the request in flight: dispatched under its key
    Late,        // answers a polled read given up: stored under its own key
    Write,       // answers a keyless write: nothing to store
    Mark,        // answers an order mark
    GivenUp,     // answers a judged request given up: dropped
    Held,        // may be another request's copy: the order will decide
    Doubtful,    // the order showed a copy it could not tell apart: not stored
    Unexpected,  // answers nothing on the wire: dropped
    Revoked,     // a judged request's reply, stored before, may have been another's
};

// What became of a reply, or of a held one.
struct Decision {
    ReplyMatch Match = ReplyMatch::Unexpected;
    SentRequest Request;         // the request it answers
    std::vector<uint8_t> Reply;  // the bytes to dispatch (Dispatch, Late)
};

// What the next request may do now.
struct Clearance {
    enum Kind { Go, Wait, SendMark } What = Go;
    ModbusFrame Mark;                   // SendMark: the mark to send
    std::optional<uint32_t> RetryAtMs;  // Wait: when to ask again (else: at the next reply
                                        // or give-up)
};

// The link's give-up time: three times the (lower) median of the recent round
// trips, within these bounds. A round trip counts from the send or the reply
// before, whichever came last, and one of a reply taken after its request
// was given up only when the reply before came late too (a station steadily
// slower than the give-up time): one late reply, or a silence, does not
// stretch it. A request in flight (not a judged one) follows a quicker pace
// learnt after it went.
inline constexpr uint32_t kMinGiveUpMs = 500;
inline constexpr uint32_t kMaxGiveUpMs = 10000;
// While this many given-up entries are unresolved, nothing goes until the
// link was quiet for the probe time (and at least the give-up time).
inline constexpr size_t kMaxInStation = 2;
inline constexpr uint32_t kProbeMs = 1500;
// How long a send waits at the gate after the request in flight was answered
// or given up before it is dropped unsent, for a sender that judges its
// outcome: long enough for the link to find its place again after a short
// silence of the station. Polls wait the give-up time; writes while connected.
inline constexpr uint32_t kJudgedGateWaitMs = 4000;
// Replies are remembered this long (at most kCopyMemorySize of them) to tell
// a possible copy from a reply never seen; a mark's shape is not used again
// within it.
inline constexpr uint32_t kCopyMemoryMs = 30000;
inline constexpr size_t kCopyMemorySize = 512;

class RequestGate {
  public:
    // Gives up what is due at `now`; a held reply whose request's time ran
    // out undecided is doubtful. Every call below settles first; what it
    // decided waits in Drain().
    void Settle(uint32_t now);
    // The decisions made since the last Drain, in order.
    std::vector<Decision> Drain();
    // The entry the link waits for: a request or mark in flight, or a
    // request whose held reply waits for the order; nullptr when none.
    const SentRequest* Live() const;
    // When Live() is given up; nullopt without one.
    std::optional<uint32_t> LiveDeadline() const;

    // Whether a request of `function` for unit `unitId` may go now.
    Clearance Clear(uint8_t function, uint8_t unitId, uint32_t now);
    // What must go now with no request behind it, for a held reply to be
    // decided: an order mark, or the held read itself again (a reply that
    // may have been a ghost's, which a mark's reply cannot tell); nullopt
    // when none is due.
    struct Confirmation {
        ModbusFrame Frame;
        RequestRole Role = RequestRole::Mark;
        std::string Key;  // the held read's, sent again
        uint32_t WaitMs = 0;
        uint64_t Ticket = 0;  // the held read's: its step, should it take a reply
    };
    std::optional<Confirmation> ConfirmationDue(uint32_t now);
    // Whether a held reply waits for a confirmation not sent yet, or the
    // wire for a mark (ConfirmationDue would give one, if a mark is free).
    bool ConfirmationWanted() const { return markWanted_ || orderWanted_; }
    // Records a request just sent (its frame as sent); returns its id.
    uint64_t Note(const ModbusFrame& frame, RequestRole role, std::string key, uint32_t waitMs,
                  uint32_t now, uint64_t ticket = 0);
    // Takes one complete reply off the stream (see the rules above); returns
    // Drain().
    std::vector<Decision> Take(std::span<const uint8_t> reply, uint32_t now);
    // Whether a reply with this function code and MBAP length could answer
    // an entry on the wire or the request answered last: a header that
    // could not is junk.
    bool CouldBegin(uint8_t function, uint16_t length) const;
    // Forgets everything, the round trips and replies too (the connection was
    // opened or closed).
    void Forget();

    uint32_t GiveUpMs() const;
    // Whether a judged request sent with a ticket from `fromTicket` on is
    // still open: it took a reply seen before as another request's while
    // no copy had shown (or one such a request may have displaced), and the
    // order has not shown yet whether it was its own. A certain reply of
    // another shape taken by a later entry confirms it (its own reply would
    // have come first); one of its shape that fits nothing later, or is
    // taken by an entry sent before it, or a copy showing, revokes it
    // (Revoked decided).
    bool StepsOpen(uint64_t fromTicket) const;
    // A mark goes (ConfirmationDue), whose reply confirms the open steps.
    void ConfirmSteps();
    // Closes the steps still open from `fromTicket` on: no reply showed them
    // another's within the time it would have come in.
    void CloseSteps(uint64_t fromTicket);
    struct OpenStep {
        SentRequest Request;
        uint64_t Reply = 0;          // the reply it took, hashed...
        std::vector<uint8_t> Bytes;  // ...and as it came
        bool Chained = false;        // a step before it may have displaced that reply
        uint64_t Last = 0;           // the last request sent for it (a read sent again)
    };
    const std::vector<OpenStep>& OpenSteps() const { return openSteps_; }
    // Whether the station was seen to send a reply again on this connection.
    bool CopiesSeen() const { return copiesSeen_; }
    // Replies held for the order to decide, since the connection opened.
    size_t HeldCount() const { return heldCount_; }
    // Entries on the wire list (unresolved requests and marks, the live one).
    const std::list<SentRequest>& Wire() const { return wire_; }

  private:
    struct Seen {
        uint64_t Reply;      // the reply's bytes, hashed
        uint64_t Identity;   // of the request that took it (0: none)...
        uint64_t Identity2;  // ...or of this one: the order could not tell
        uint32_t AtMs;
    };
    using Entry = std::list<SentRequest>::iterator;
    struct MarkUse {
        uint8_t Function;
        uint16_t Quantity;
        uint32_t AtMs;
    };
    // A reply being taken, and what its arrival tells.
    struct Arrival {
        std::span<const uint8_t> Bytes;
        uint64_t Hash = 0;
        uint32_t Now = 0;
        bool Certain = false;  // not seen within the copy memory: no copy
        bool Fits(const SentRequest& r) const { return ReplyFits(Bytes, r); }
        // A read's reply with its data (not an exception, not an echo).
        bool CarriesData() const;
        std::vector<uint8_t> Vector() const { return {Bytes.begin(), Bytes.end()}; }
    };
    // Take's cases, by the first open entry the reply fits: none, a ghost, a
    // mark, a request holding a reply, the request in flight, one given up.
    void TakeUnplaced(const Arrival& a);
    void TakeAtGhost(const Entry& e, const Arrival& a);
    // Whose a reply at a ghost is: true when the ghost is answered (it goes,
    // or is kept when it may have taken a reply a kept request displaced).
    bool PlaceAtGhost(const Entry& e, const Arrival& a);
    void TakeAtMark(const Entry& e, const Arrival& a);
    void TakeSecond(const Entry& e, const Arrival& a);
    void TakeLive(const Entry& e, const Arrival& a);
    void TakeLate(const Entry& e, const Arrival& a);
    std::optional<ModbusFrame> NextMark(uint8_t own, uint8_t unitId, uint32_t now);
    bool Holds(uint8_t function) const;
    size_t GivenUpCount() const;
    void Expire(uint32_t now);
    // A request in flight takes a reply that a ghost before it fits too, and
    // waits on as a ghost itself: its own reply may still come.
    void TakeAndWaitOn(SentRequest& taker, std::span<const uint8_t> reply, uint32_t now);
    // Keeps a request that took a reply that may have been a copy before
    // any copy showed (suspects_).
    void Suspect(const SentRequest& r);
    // Puts a request back on the wire in its place by age.
    void InsertByAge(SentRequest r);
    // The oldest request kept in suspects_, sent before `before` with no
    // mark answered since, whose shape the reply fits: it may have taken a
    // copy, and the reply be its own, displaced (nullptr: none).
    const SentRequest* Displacer(const Arrival& a, uint64_t before) const;
    // Folds a ghost the wire cannot keep into gone_.
    void LetGo(SentRequest r);
    // Whether the reply was seen within the copy memory (when `identity` is
    // given: other than surely as the reply of a request of that identity,
    // one the order could not place counting as another's; `surely`: as
    // surely another's, one it could not place not counting).
    bool SeenBefore(uint64_t reply, std::optional<uint64_t> identity, uint32_t now,
                    bool surely = false) const;
    // Whether the reply was seen within the memory as one a request of that
    // identity took (or one the order could not place between it and another).
    bool SeenAs(uint64_t reply, uint64_t identity) const;
    void Remember(uint64_t reply, uint64_t identity, uint32_t now,
                  std::optional<uint64_t> identity2 = std::nullopt);
    // Remembers the reply again as it was last, when seen within the memory.
    void Refresh(uint64_t reply, uint32_t now);
    // The round trip of the reply the taker took, arriving now.
    void NoteRoundTrip(const SentRequest& taker, uint32_t now, bool late);
    // The station was seen to send a reply again: copiesSeen_, and the
    // suspects go back on the wire as ghosts (true when one did).
    bool SawCopy();
    // Takes the reply at the first open entry it fits (Take's cases).
    void Place(const Arrival& a);
    // Holds `reply` for `r` until the order decides (a mark is wanted);
    // `stored`: it was dispatched already.
    void Hold(SentRequest& r, std::span<const uint8_t> reply, bool stored);
    // Asks for a mark at once (orderWanted_) to resolve the ghosts before
    // the request in flight.
    void WantOrder(const SentRequest& inFlight);
    void Decide(ReplyMatch match, const SentRequest& request, std::vector<uint8_t> reply = {});
    // A certain reply taken by takerId_ (0: by none), or a read's data taken
    // by none, confirms or revokes the open steps (StepsOpen).
    void SettleSteps(const Arrival& a);
    void Revoke(const SentRequest& step);
    // A reply held by `before` and shown not its own revokes the open steps
    // sent before it whose own it may have been.
    void RevokeDisplaced(std::span<const uint8_t> reply, uint64_t before);
    // The mark ConfirmationDue hands out now, for a request of `function`.
    std::optional<Confirmation> ReplyMark(uint8_t function, uint8_t unitId, uint32_t now);
    // `a` answered `answered`: entries before it are resolved (a held one
    // as its own reply) when the reply is certain, else they only learn
    // that a later entry was answered. Removes `answered` (kept as a suspect
    // when the reply was seen before and no copy showed yet).
    void Answered(const Entry& answered, const Arrival& a);
    // The match of a reply taken by a request of this role.
    static ReplyMatch MatchOf(const SentRequest& r);

    // Oldest first. A list: entries go back in before others (the suspects,
    // ghosts let go) while a reply's entry is being decided, and every
    // position held stays valid.
    std::list<SentRequest> wire_;
    struct Shape {
        uint8_t Function;
        uint16_t MinData;
        uint16_t MaxData;
    };
    std::optional<Shape> lastAnswered_;
    bool markWanted_ = false;
    // A mark is wanted to resolve the ghosts before the request in flight
    // (of this function and unit).
    struct MarkFor {
        uint8_t Function;
        uint8_t UnitId;
    };
    std::optional<MarkFor> orderWanted_;
    // The mark ConfirmationDue handed out, until the next request is noted.
    std::optional<ModbusFrame> replyMark_;
    std::vector<Decision> decided_;
    // The reply Take is placing, the entry that took it (0: none yet), and
    // the step it opened (0: none).
    const Arrival* arriving_ = nullptr;
    uint64_t takerId_ = 0;
    uint64_t openedId_ = 0;
    std::vector<OpenStep> openSteps_;       // oldest first
    std::deque<SentRequest> revokedSteps_;  // the last few, oldest first
    std::array<uint16_t, 3> markCursor_{};
    std::deque<Seen> seen_;  // oldest first
    // The entries of seen_ by reply hash, one per pair of identities (its
    // last sighting, and how many entries of seen_ it stands for), the last
    // sighted last: a look-up per reply that walks neither the whole memory
    // nor every sighting of a reply that comes again and again (a poll's).
    struct Sighting {
        uint64_t Identity;
        uint64_t Identity2;
        uint32_t AtMs;
        uint32_t Count;
    };
    std::unordered_map<uint64_t, std::vector<Sighting>> seenByReply_;
    std::vector<MarkUse> marks_;
    std::array<uint32_t, 8> roundTrips_{};
    size_t roundTripCount_ = 0;
    bool lastLate_ = false;
    uint64_t nextId_ = 1;
    bool copiesSeen_ = false;    // the station was seen to send a reply again
    uint64_t markAnswered_ = 0;  // the last mark whose reply came
    // Requests that took a reply seen before, before copiesSeen_ (oldest
    // first, the last few).
    std::deque<SentRequest> suspects_;
    // Ghosts let go when the wire kept too many: each is older than every
    // ghost on the wire (not than a request given up before it that stayed),
    // and its reply may still come (a station that held its replies through
    // a long silence sends them all at its end). One per identity, standing
    // for Count requests; a certain reply clears them.
    struct Gone {
        SentRequest Request;
        uint32_t Count = 0;
    };
    std::vector<Gone> gone_;
    size_t heldCount_ = 0;
    uint32_t lastActivityMs_ = 0;  // the last send or reply
    uint32_t lastReplyMs_ = 0;     // the last reply
};

}  // namespace nxlink
