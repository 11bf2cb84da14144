/*
 * Tests the request gate three ways: a table of replies checked with ReplyFits against the request
 * a fresh gate put on its wire, a table of round-trip series checked against the learnt give-up
 * time, and a simulation in which ModelRun drives the gate against a model station under scheduled
 * faults. In the simulation, requests wait in a queue, Pump asks the gate for clearance and sends
 * them, and the station's deliveries are framed with the gate's CouldBegin. Each framed reply goes
 * to Take, and Apply checks every decision against where the bytes really came from. Finish checks
 * the end-of-run properties once time runs out. The shrunk schedules replay runs that once failed,
 * and two rapidcheck properties generate new ones.
 */
#include "link/RequestGate.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "link/ReplyDispatcher.h"
#include "loopback_support.h"
#include "station_model_support.h"

namespace {

using nxlink::Decision;
using nxlink::ReplyMatch;
using nxlink::RequestRole;

// Which reply answers which request, by shape alone.
TEST(RequestGate, AReplysShapeNamesItsRequest) {
    // Each case gets a gate of its own, so no earlier request or learnt pace can affect the
    // verdict. The frame is noted as a polled request with key "1", no wait and time 0. The only
    // entry on the wire is the SentRequest that ReplyFits compares a reply against.
    const auto sent = [](const ModbusFrame& frame) {
        nxlink::RequestGate gate;
        gate.Note(frame, RequestRole::Polled, "1", 0, 0);
        return gate.Wire().front();
    };
    // Builds a register reply from unit 1 with n registers, each holding 1. The byte count is
    // passed apart from n so a case can give a count that disagrees with the data, or 0 as the
    // HART cases do. The reply then has a size that a one-byte count cannot express.
    const auto regs = [](uint8_t fc, size_t n, uint8_t byteCount) {
        return RegistersReply(1, fc, byteCount, std::vector<uint16_t>(n, 1));
    };
    // Register values for the two write commands. Only their number matters here, because the echo
    // of a multiple-register write carries the start and quantity, not the values.
    const uint16_t three[] = {1, 2, 3};
    const uint16_t twelve[12] = {};
    // Both commands start at 0x8000, with quantities 3 and 12. The echo {0x80, 0, 0, 3} names
    // start 0x8000 and quantity 3, so it fits command3 and not command12.
    const ModbusFrame command3 = BuildWriteMultipleRegisters(1, 0x8000, three);
    const ModbusFrame command12 = BuildWriteMultipleRegisters(1, 0x8000, twelve);
    // The coil is written on with value 0xFF. Its echo is matched on both the address 0x0020 and
    // the value bytes, so the echo with 0, 0 (the coil switched off) must not fit.
    const ModbusFrame coilOn = BuildWriteSingleCoil(1, 0x20, 0xFF);
    // The three reads ask for 8, 8 and 256 input registers. Their replies are judged differently
    // by shape: a channel list, a fixed block, and a HART area whose size a byte count cannot
    // state.
    const ModbusFrame list = BuildReadRequest(1, FcReadInputRegisters, 0x8402, 8);
    const ModbusFrame ids = BuildReadRequest(1, FcReadInputRegisters, 0x8100, 8);
    const ModbusFrame hart = BuildReadRequest(1, FcReadInputRegisters, 0x1400, 256);
    // The full HART reply holds 246 registers: 7 header bytes, a function code, a byte count and
    // 492 data bytes, 501 bytes in all. Dropping the last byte gives 500. Decrementing byte 5, the
    // low byte of the Modbus TCP header's length field, keeps the header consistent with the
    // shorter frame, so only the size is wrong.
    Bytes hart500 = regs(FcReadInputRegisters, 246, 0);
    hart500.pop_back();
    hart500[5] -= 1;
    // One row of the table: a label printed on failure, the request sent, the raw reply bytes, and
    // whether ReplyFits must accept the pair.
    struct Case {
        const char* name;
        ModbusFrame request;
        Bytes reply;
        bool fits;
    } const cases[] = {
        {"a command's echo: its start and quantity", command3,
         MakeReply(1, FcWriteMultipleRegisters, {0x80, 0, 0, 3}), true},
        {"the echo of another quantity at the same start", command12,
         MakeReply(1, FcWriteMultipleRegisters, {0x80, 0, 0, 3}), false},
        {"the echo of another register", command3,
         MakeReply(1, FcWriteMultipleRegisters, {0x90, 0, 0, 3}), false},
        {"a coil's echo: its address and value", coilOn,
         MakeReply(1, FcWriteSingleCoil, {0, 0x20, 0xFF, 0}), true},
        {"the echo of the same coil switched the other way", coilOn,
         MakeReply(1, FcWriteSingleCoil, {0, 0x20, 0, 0}), false},
        {"a channel list of 32 bytes answers an x8 read", list, regs(FcReadInputRegisters, 16, 32),
         true},
        {"a channel list of 34 bytes does not", list, regs(FcReadInputRegisters, 17, 34), false},
        {"a fixed block's reply must be whole", ids, regs(FcReadInputRegisters, 7, 14), false},
        {"a HART reply area of 501 bytes", hart, regs(FcReadInputRegisters, 246, 0), true},
        {"a HART reply area of 500 bytes", hart, hart500, false},
        {"an exception with its code", ids, MakeReply(1, 0x84, {2}), true},
        {"an exception without its code", ids, MakeReply(1, 0x84, {}), false},
    };
    // Every row is checked even after one fails, and the row's name is attached to the failure
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(nxlink::ReplyFits(c.reply, sent(c.request)), c.fits) << c.name;
}

// The give-up time follows the station's pace (three times the median round
// trip, 500 ms to 10 s), not one late reply.
TEST(RequestGate, GiveUpTimeFollowsThePaceNotOneLateReply) {
    // A read of 128 input registers from address 0, with a matching reply of 128 ones. The same
    // pair is used for every sample, so only the timing differs between cases.
    const ModbusFrame ai = BuildReadRequest(1, FcReadInputRegisters, 0, 128);
    const Bytes aiReply = RegistersReply(1, FcReadInputRegisters, 0, std::vector<uint16_t>(128, 1));
    // A series of round trips in milliseconds, fed to the gate one after another, and the give-up
    // time expected after the last one. An empty series gives the floor of 500. Three trips of 700
    // give 3 × 700 = 2100. Three of 5500 would give 16500, which is capped at 10000. The late
    // outliers and the series that is half late at 5000 must all leave it at 500.
    struct Case {
        std::vector<uint32_t> roundTrips;
        uint32_t giveUpMs;
    } const cases[] = {{{}, 500},
                       {{1, 2, 1}, 500},
                       {{700, 700, 700}, 2100},
                       {{1, 1, 3000, 1, 1}, 500},           // one reply late
                       {{1, 60000, 1, 1}, 500},             // the first reply after a silence
                       {{1, 5000, 1, 5000, 1, 5000}, 500},  // every other reply late
                       {{5500, 5500, 5500}, 10000}};
    // A fresh gate for each series, with the clock starting at 0.
    for (const Case& c : cases) {
        nxlink::RequestGate gate;
        uint32_t t = 0;
        // Each sample sends at t and takes the reply rtt later. The extra millisecond places the
        // next send strictly after the reply just taken, so no two events share a time. For {700,
        // 700, 700} the sends are at 0, 701 and 1402, and the replies at 700, 1401 and 2102.
        for (const uint32_t rtt : c.roundTrips) {
            gate.Note(ai, RequestRole::Polled, "1", 0, t);
            t += rtt;
            gate.Take(aiReply, t);
            ++t;
        }
        // The series is printed on failure because the cases have no names.
        EXPECT_EQ(gate.GiveUpMs(), c.giveUpMs) << ::testing::PrintToString(c.roundTrips);
    }
}

// ---- The order rule against a model station ---------------------------------
// The program's side of the connection as the link drives the gate: a queue
// of sends, first come first served, each dropped unsent at its deadline (a
// write never), marks when the gate asks, the framing with the gate's idea of
// what could begin a reply. The schedule's actions come first; then the
// station heals and the monitor polls every 100 ms for a while.
class ModelRun {
  public:
    // The station is built from the same schedule. schedule_ only refers to it, so the schedule
    // must outlive the run, as it does both for the test's case table and for the argument passed
    // to Check.
    explicit ModelRun(const model::Schedule& s) : schedule_(s), station_(s) {}

    // A discrete-event loop. Each step jumps the clock to the earliest pending event, handles
    // deliveries, actions, the monitor's tick and the queue at that time, and checks the wire. It
    // returns the collected failures as soon as there are any, or from Finish when the clock
    // reaches the stop time.
    std::vector<std::string> Go() {
        // The schedule's actions end at the sum of their gaps. The station heals one second after
        // that, and the run goes on for kTailMs more. For gaps of 0, 300 and 3000, end is 3300,
        // healing is at 4300 and the stop is at 16300, unless the budget step below moves the stop
        // later.
        uint32_t end = 0;
        for (const model::Action& a : schedule_.Actions) end += a.GapMs;
        healAt_ = end + 1000;
        uint32_t stopAt = healAt_ + kTailMs;
        uint32_t t = 0;
        size_t next = 0;
        // nextAction is the absolute time of the next action, built up by adding gaps as actions
        // are taken. With no actions, it is never consulted, because the guard on the action index
        // is false from the start.
        uint32_t nextAction = schedule_.Actions.empty() ? healAt_ : schedule_.Actions[0].GapMs;
        // The monitor's 100 ms polls begin at the moment of healing.
        uint32_t nextTick = healAt_;
        // The step cap bounds a run whose wake times would otherwise keep it going. A run that
        // hits the cap fails as one that did not end.
        for (int steps = 0; steps < 400000; ++steps) {
            // wake ends up as the earliest of the candidate times offered below, or stays empty if
            // none is pending.
            std::optional<uint32_t> wake;
            // Keeps the smallest time offered. An empty optional, such as a gate with no live
            // deadline or a queue head without a deadline, is ignored.
            const auto sooner = [&](std::optional<uint32_t> w) {
                if (w && (!wake || *w < *wake)) wake = w;
            };
            // Pending actions wake the loop only while some remain.
            if (next < schedule_.Actions.size()) sooner(nextAction);
            // The station's next delivery, the gate's live deadline, the retry time Clear last
            // asked for, and the queue head's deadline can each be the next event.
            sooner(station_.NextDue());
            sooner(gate_.LiveDeadline());
            sooner(retryAt_);
            if (!queue_.empty()) sooner(queue_.front().Deadline);
            // Before healing, the heal time is the event to wait for. After it, the next monitor
            // tick is.
            if (healed_)
                sooner(nextTick);
            else
                sooner(healAt_);
            // The moment the station answers again wakes the loop once, so the budget below is
            // fixed at that time and not later.
            if (healed_ && !budgeted_) sooner(backFrom_);
            // The clock always moves forward by at least 1 ms, even when a wake time is already
            // due, so the loop cannot stall at one instant. With nothing pending, it jumps
            // straight to the stop time.
            t = std::max(t + 1, wake.value_or(stopAt));
            // Finish runs the end-of-run checks at the time reached.
            if (t >= stopAt) return Finish(t);
            // Healing happens once, at the first step at or after healAt_. backFrom_, the time the
            // station is free to answer again, is the point the "back" property measures from.
            if (!healed_ && t >= healAt_) {
                healed_ = true;
                station_.Heal(t);
                backFrom_ = station_.FreeAt();
            }
            // Deliveries due by now reach the framing before this step's actions are queued or
            // sent. Replies already on their way are therefore judged against the wire as it was
            // when they arrived.
            for (const model::Delivery& d : station_.Due(t)) Arrive(d, t);
            // The budget is fixed once, when the station first answers again. For a learnt give-up
            // time of 500 ms, it is 3000 + 2 × 500 = 4000 ms. The stop time moves so that a full
            // tail still follows the end of that budget.
            if (healed_ && !budgeted_ && t >= backFrom_) {
                // A lost request and a mark may each cost a give-up time
                // learnt from the station's pace before (the replies it had
                // begun before it healed included).
                budgeted_ = true;
                backWithinMs_ = kBackWithinMs + 2 * gate_.GiveUpMs();
                stopAt = std::max(stopAt, backFrom_ + backWithinMs_ + kTailMs);
            }
            // Every action due by now is queued in schedule order, and more than one can fall on
            // the same millisecond when gaps are 0. With ChangeValues, the station moves to a new
            // epoch before each action, so its replies to successive actions can differ.
            while (next < schedule_.Actions.size() && nextAction <= t) {
                const model::Action& a = schedule_.Actions[next];
                if (schedule_.ChangeValues) station_.NextEpoch();
                Enqueue(model::MakeRequest(a.What, a.Param), t);
                if (++next < schedule_.Actions.size()) nextAction += schedule_.Actions[next].GapMs;
            }
            // After healing, the monitor polls every 100 ms, counted from the step that handled
            // the tick. It cycles through the first eight kinds of ask in turn. A poll is queued
            // only when nothing waits and no request is live, so polls never pile up behind a
            // stuck request.
            if (healed_ && t >= nextTick) {
                nextTick = t + 100;
                if (queue_.empty() && !gate_.Live())
                    Enqueue(model::MakeRequest(static_cast<model::Ask>(poll_++ % 8), 0), t);
            }
            // Pump settles the gate, sends any confirmation it asks for, and clears the queue as
            // far as the gate allows.
            Pump(t);
            // The wire list must stay within kMaxWire entries at the end of every step, so
            // requests and marks that are given up cannot collect on it without bound.
            if (Checks("wire") && gate_.Wire().size() > kMaxWire)
                Fail(t, "the wire list grew past " + std::to_string(kMaxWire));
            // A reply waits for the order only while its request does.
            for (const nxlink::SentRequest& r : gate_.Wire())
                if (Checks("wire") && !r.Held.empty() && !r.Live())
                    Fail(t, Describe(r.Id) + " holds a reply after its wait");
            // The first step with a failure ends the run, so the failures reported are those of a
            // single step.
            if (!failures_.empty()) return failures_;
        }
        // Reached only when all 400000 steps pass without reaching the stop time.
        Fail(t, "the run did not end");
        return failures_;
    }

  private:
    // kTailMs is the run's length after healing. It is also the span of prompt replies after which
    // the "giveup" check expects the give-up time back at its floor, which is why that message
    // says 12 s.
    static constexpr uint32_t kTailMs = 12000;
    // The bound on the gate's wire list that the "wire" check holds at every step.
    static constexpr size_t kMaxWire = 32;
    // The base time within which a request must store its own reply after the station answers
    // again. Twice the learnt give-up time is added once that time is known.
    static constexpr uint32_t kBackWithinMs = 3000;

    // A request waiting to be sent. Writes carry no deadline and are never dropped unsent. Every
    // other role gets one when queued.
    struct Queued {
        model::Request Req;
        std::optional<uint32_t> Deadline;
    };
    // Every request put on the wire, kept by the gate's id with the time it was sent. AtMs tells
    // whether a request was sent after healing.
    struct Sent {
        model::Request Req;
        uint32_t AtMs = 0;
    };

    // NX_MODEL_CHECK (e.g. "stored,back") narrows a long run to some of the
    // properties: stored, marks, back, giveup, clicks, wire.
    static bool Checks(const char* property) {
        // An unset variable turns every check on. The list and the property are both wrapped in
        // commas, so "stored,back" becomes ",stored,back," and only whole names match. An empty
        // value turns every check off.
        const char* list = std::getenv("NX_MODEL_CHECK");
        return list == nullptr ||
               (std::string(",") + list + ",").find(std::string(",") + property + ",") !=
                   std::string::npos;
    }

    // Failures carry the simulated time, as in "at 4300 ms: ...". Go returns the list as soon as
    // it is not empty.
    void Fail(uint32_t t, const std::string& what) {
        std::ostringstream os;
        os << "at " << t << " ms: " << what;
        failures_.push_back(os.str());
    }

    // An id that was never sent is shown as a bare "#id". A sent one also gets "mark" or the name
    // of its ask, so a failure message names the kinds of requests involved.
    std::string Describe(uint64_t id) const {
        const auto it = sent_.find(id);
        if (it == sent_.end()) return "#" + std::to_string(id);
        return "#" + std::to_string(id) + " " +
               (it->second.Req.Role == RequestRole::Mark ? "mark"
                                                         : model::Name(it->second.Req.What));
    }

    // A queued write with the same function code and address, bytes 7 to 9 of its frame, is
    // replaced in place by the new one. It keeps its place in the queue, and only the latest value
    // goes out. Writes get no deadline.
    void Enqueue(model::Request req, uint32_t now) {
        if (req.Role == RequestRole::Write)
            for (Queued& q : queue_)
                if (q.Req.Role == RequestRole::Write &&
                    std::equal(req.Frame.begin() + 7, req.Frame.begin() + 10,
                               q.Req.Frame.begin() + 7)) {
                    q.Req = std::move(req);
                    return;
                }
        // A read's deadline counts from the end of the gate's live wait, if that is later than
        // now, plus the give-up time. A judged read is given at least kJudgedGateWaitMs. With now
        // at 1000, a live deadline of 1400 and a give-up time of 500, a polled read is dropped
        // unsent at 1900.
        std::optional<uint32_t> deadline;
        if (req.Role != RequestRole::Write) {
            // The gate is settled first, so its live deadline and give-up time reflect everything
            // up to now.
            gate_.Settle(now);
            const std::optional<uint32_t> live = gate_.LiveDeadline();
            const uint32_t from = live && *live > now ? *live : now;
            deadline = from + (req.Role == RequestRole::Judged
                                   ? std::max(gate_.GiveUpMs(), nxlink::kJudgedGateWaitMs)
                                   : gate_.GiveUpMs());
        }
        // The queue is first come, first served: a request only reaches the head after all earlier
        // ones have been sent or dropped.
        queue_.push_back({std::move(req), deadline});
    }

    // again carries the ticket of a request being sent again for a confirmation, so the new id
    // joins the same ticket. A judged request otherwise gets a fresh ticket counting from 1. Every
    // other role gets 0, which means no ticket, and nothing is recorded for it below.
    void Send(const model::Request& req, uint32_t now, std::optional<uint64_t> again = {}) {
        const uint64_t ticket = again ? *again : req.Role == RequestRole::Judged ? ++tickets_ : 0;
        // The gate returns the id that its later decisions refer to. The same id tags the bytes
        // the station sends back, so Apply can tell whose reply was taken.
        const uint64_t id = gate_.Note(req.Frame, req.Role, req.Key, req.WaitMs, now, ticket);
        // sentFor_ lists every id sent under a ticket, the first send and any sent again, and
        // ticketOf_ leads from an id back to its ticket. LostDownTheChain uses both to ask whether
        // any reply for a judged step never came.
        if (ticket != 0) {
            sentFor_[ticket].push_back(id);
            ticketOf_[id] = ticket;
        }
        // Every id is recorded before the station sees the frame, so a delivery can always be
        // traced back to what was sent.
        sent_[id] = {req, now};
        if (req.Role == RequestRole::Mark) ++marks_;
        // The station receives the frame at now and may answer it according to the schedule's
        // faults. The third argument is false only for marks.
        station_.Receive(req.Frame, id, req.Role != RequestRole::Mark, now);
    }

    // The gate is settled and drained first, so decisions due by now are applied before anything
    // new goes on the wire.
    void Pump(uint32_t now) {
        gate_.Settle(now);
        Apply(gate_.Drain(), now);
        // When the gate asks for a confirmation, the ask is found by matching its frame against
        // every request sent. A mark matches none and stays Count. Because sent_ is ordered by id,
        // the latest matching request names the ask. The confirmation is sent with the gate's
        // ticket, so it joins the step it confirms.
        if (const auto c = gate_.ConfirmationDue(now)) {
            model::Ask what = model::Ask::Count;  // a mark; else the read sent again
            for (const auto& [id, sent] : sent_)
                if (sent.Req.Frame == c->Frame) what = sent.Req.What;
            Send({what, c->Frame, c->Role, c->Key, c->WaitMs}, now, c->Ticket);
        }
        // Sending the confirmation can itself produce decisions, and they are applied before the
        // queue is cleared.
        Apply(gate_.Drain(), now);
        // A retry time only holds until the next pump. It is cleared here and set again only if
        // the head still has to wait.
        retryAt_.reset();
        while (!queue_.empty()) {
            Queued& head = queue_.front();
            // A head whose deadline has passed is dropped unsent. Writes have no deadline, so they
            // can only leave the queue by being sent.
            if (head.Deadline && now >= *head.Deadline) {
                queue_.pop_front();
                continue;
            }
            // The gate is asked about the head's function code, byte 7 of its frame. Its verdict
            // decides whether the head goes now, waits, or goes after a mark.
            const nxlink::Clearance c = gate_.Clear(head.Req.Frame[7], 1, now);
            Apply(gate_.Drain(), now);
            // Wait stops the whole queue, not just the head, and the gate's retry time becomes a
            // wake time for the loop.
            if (c.What == nxlink::Clearance::Wait) {
                retryAt_ = c.RetryAtMs;
                break;
            }
            // The gate wants a mark on the wire before the head. The mark is sent, and the loop
            // asks again for the same head, which is still at the front.
            if (c.What == nxlink::Clearance::SendMark) {
                Send({model::Ask::Count, c.Mark, RequestRole::Mark, ""}, now);
                continue;
            }
            // Cleared: the head is sent, and the next request in the queue is considered at the
            // same instant.
            Send(head.Req, now);
            queue_.pop_front();
        }
        // Every request on the wire that is no longer live counts as given up. The set only grows,
        // and its size bounds the marks Finish allows.
        for (const nxlink::SentRequest& r : gate_.Wire())
            if (!r.Live()) givenUp_.insert(r.Id);
    }

    // The delivery joins the tagged stream, which remembers which request, copy or junk each byte
    // came from. copyDelivered_ stays set from the first copy delivered on the connection.
    void Arrive(const model::Delivery& d, uint32_t now) {
        stream_.Append(d);
        if (d.From.What == model::Origin::Copy) copyDelivered_ = true;
        // The framing asks the gate whether a function code and length could begin a reply. Frames
        // are cut according to the gate's expectations at the moment the bytes arrive.
        const auto could = [this](uint8_t function, uint16_t length) {
            return gate_.CouldBegin(function, length);
        };
        TakeArrivalReplies(
            stream_,
            [&](const std::vector<uint8_t>& frame) {
                // The ids live at the moment the frame is taken are part of its context. Belongs
                // accepts a copy for a request only if that request was still live then.
                std::set<uint64_t> live;
                for (const nxlink::SentRequest& r : gate_.Wire())
                    if (r.Live()) live.insert(r.Id);
                // frame_ must be set before Take. Apply reads the arriving frame's origin and
                // context from it, and it is overwritten by each new frame.
                frame_ =
                    Frame{frame, stream_.LastOrigin(), live, copyDelivered_, gate_.CopiesSeen()};
                Apply(gate_.Take(frame, now), now);
            },
            could);
    }

    // What was known about a framed reply when it arrived. Apply judges every decision against
    // this, so held_ keeps one per request for replies that are released later.
    struct Frame {
        // The raw bytes, compared against a decision's reply to tell whether the decision concerns
        // this frame or one held earlier.
        Bytes Bytes_;
        // Where the last bytes of the frame came from: a request's genuine reply, a copy of one,
        // junk, or a mix of several replies.
        model::Origin From;
        // Ids of requests still live when the frame arrived.
        std::set<uint64_t> LiveAtArrival;
        bool CopyBefore = false;  // a copy came before it
        bool CopiesSeen = false;  // the gate knew the station sends copies
    };

    // Every reply taken for a keyed request is its own (or of its identity),
    // or a copy that met it in flight; a judged step done with another
    // request's copy only when its own reply never came.
    void Apply(const std::vector<Decision>& decisions, uint32_t now) {
        // q is the id of the request the gate's decision is about. Each case below either records
        // something for later checks or checks the reply at once.
        for (const Decision& d : decisions) {
            const uint64_t q = d.Request.Id;
            // A held reply keeps its arrival context under q, so a Dispatch or Late decision that
            // releases it later can be traced to its true origin.
            if (d.Match == ReplyMatch::Held) {
                held_[q] = frame_;
                continue;
            }
            // A revoked step is excused in Finish even if it had stored another request's reply.
            if (d.Match == ReplyMatch::Revoked) {
                revoked_.insert(q);
                continue;
            }
            // A mark may only take its own genuine reply, never a copy, junk or another request's
            // reply.
            if (d.Match == ReplyMatch::Mark) {
                if (Checks("stored") && !(frame_.From == model::Origin{model::Origin::Genuine, q}))
                    Fail(now, "mark " + Describe(q) + " took " + Source(frame_.From));
                continue;
            }
            // Doubtful says nothing was stored for it.
            if (d.Match == ReplyMatch::Doubtful && Checks("stored") && storedFor_.contains(q))
                Fail(now, Describe(q) + " doubtful after a reply was stored for it");
            // A request's own reply taken by another, stored or not: the
            // chain a first copy starts goes on there.
            if (d.Match == ReplyMatch::GivenUp && frame_.From.What == model::Origin::Genuine)
                takenBy_[frame_.From.Request] = q;
            // Only Dispatch and Late store a reply. Every other decision stops here.
            if (d.Match != ReplyMatch::Dispatch && d.Match != ReplyMatch::Late) continue;
            // storedFor_ records q whether or not the reply is its own, so a later Doubtful about
            // q fails.
            storedFor_.insert(q);
            // If the stored bytes are the frame just framed, its context applies. Otherwise the
            // decision releases a reply held earlier for q, and the context saved at the Held
            // decision applies.
            const Frame& f = d.Reply == frame_.Bytes_ ? frame_ : held_[q];
            const Sent& s = sent_.at(q);
            // A genuine reply stored for another request extends the chain LostDownTheChain
            // follows: the reply's own request leads to q.
            if (f.From.What == model::Origin::Genuine) takenBy_[f.From.Request] = q;
            // An echo or a refusal stores nothing: only a judged sender's
            // outcome depends on it.
            const bool stores =
                f.Bytes_.size() > 7 && f.Bytes_[7] < 0x80 && f.Bytes_[7] <= FcReadInputRegisters;
            // For a request that is not judged, a reply that stores nothing cannot cause harm, so
            // it is not checked further.
            if (!stores && s.Req.Role != RequestRole::Judged) continue;
            // The link is back when a request sent after the station healed
            // stores its own reply.
            if (d.Match == ReplyMatch::Dispatch && healed_ && s.AtMs >= healAt_ && !backAt_ &&
                f.From.What == model::Origin::Genuine && f.From.Request == q)
                backAt_ = now;
            // Until the station shows that it sends copies, the first copy may
            // cost the request it met and the ones its displaced reply meets;
            // a judged step then fails when the order shows it (revoked).
            const bool judged = s.Req.Role == RequestRole::Judged;
            // No failure when the check is off or the reply belongs to q. Nor is there one when a
            // copy had already come on the connection while the gate did not yet know the station
            // sends copies, and q is not judged: this is the cost the comment above allows for the
            // first copy.
            if (!Checks("stored") || Belongs(f, q, s, now) ||
                (f.CopyBefore && !f.CopiesSeen && !judged))
                continue;
            // The message names both the reply's source and the request it was stored for.
            const std::string what = "reply of " + Source(f.From) + " stored for " + Describe(q);
            // A judged step that took another's reply before the gate saw copies is not failed
            // yet. Finish fails it only if it was never revoked, is not still open, and all its
            // own replies came. emplace keeps the first such reply for each step.
            if (judged && !f.CopiesSeen)
                wrongSteps_.emplace(q, std::make_pair(now, what));
            else
                Fail(now, what);
        }
    }

    // Decides whether a reply stored for q may count as q's own, given where its bytes came from
    // and what was known when it arrived.
    bool Belongs(const Frame& f, uint64_t q, const Sent& s, uint32_t now) const {
        const bool judged = s.Req.Role == RequestRole::Judged;
        switch (f.From.What) {
            case model::Origin::Genuine: {
                // The same request sent again: the reply is of its registers;
                // or another's with the very bytes of its own (the same values).
                const Bytes* own = station_.GenuineReply(q);
                return sent_.at(f.From.Request).Req.Frame == s.Req.Frame ||
                       (own && *own == f.Bytes_);
            }
            // A copy is accepted if it copies the reply to a request with the same frame.
            // Otherwise it is accepted only if q was live when it arrived. Then a request that is
            // not judged accepts it, and a judged one accepts it only while its own reply is not
            // yet delivered, or if the copy's bytes equal its own reply.
            case model::Origin::Copy: {
                if (sent_.at(f.From.Request).Req.Frame == s.Req.Frame) return true;
                if (!f.LiveAtArrival.contains(q)) return false;
                const Bytes* own = station_.GenuineReply(q);
                return !judged || !station_.Delivered(q, now) || (own && *own == f.Bytes_);
            }
            // Junk and bytes mixed from several replies never belong to any request.
            case model::Origin::Junk:
            case model::Origin::Mixed:
                return false;
        }
        return false;
    }

    // Names a reply's source for failure messages, using Describe for the request involved.
    std::string Source(const model::Origin& o) const {
        switch (o.What) {
            case model::Origin::Genuine:
                return Describe(o.Request);
            case model::Origin::Copy:
                return "a copy of " + Describe(o.Request);
            case model::Origin::Junk:
                return "junk";
            case model::Origin::Mixed:
                return "bytes of several replies";
        }
        return "?";
    }

    // Whether a reply that could show the step wrong never came: its own
    // (or that of a read sent again for it), or, where a later request took
    // its own, that request's, and so on down the chain.
    bool LostDownTheChain(uint64_t q, uint32_t t) {
        // The walk stops after as many hops as requests were sent, so a cycle in takenBy_ cannot
        // loop for ever.
        for (size_t hops = 0; hops < sent_.size(); ++hops) {
            // A judged step's own replies are those of every id sent under its ticket: the first
            // send and each read sent again for it. A request without a ticket has only its own
            // id.
            const auto ticket = ticketOf_.find(q);
            const std::vector<uint64_t> own =
                ticket == ticketOf_.end() ? std::vector<uint64_t>{q} : sentFor_[ticket->second];
            // Any of those replies still undelivered by time t means nothing could have shown the
            // step wrong.
            for (const uint64_t x : own)
                if (!station_.Delivered(x, t)) return true;
            // If all were delivered, the walk moves on to the request that took q's own reply, if
            // any, and asks the same of it. At the end of the chain, the answer is no.
            const auto next = takenBy_.find(q);
            if (next == takenBy_.end()) return false;
            q = next->second;
        }
        return false;
    }

    // Runs once, at the stop time, and adds end-of-run failures to those already collected.
    std::vector<std::string> Finish(uint32_t t) {
        // A judged step that took another's reply is revoked, or still open
        // (its sequence asks the order before it reports done), unless the
        // reply of a request sent for it (itself, or a read sent again for
        // it) never came: then nothing could show it.
        for (const auto& [q, failure] : wrongSteps_)
            if (!revoked_.contains(q) && !LostDownTheChain(q, t) &&
                std::none_of(gate_.OpenSteps().begin(), gate_.OpenSteps().end(),
                             [q](const auto& r) { return r.Request.Id == q; }))
                Fail(failure.first, failure.second + ", never revoked");
        // The link must be back: a request sent after healing must have stored its own genuine
        // reply within the budget after the station answered again. With backFrom_ at 5000 and a
        // budget of 4000, a backAt_ of 9500 is 4500 ms late and fails. No backAt_ at all fails
        // too.
        if (Checks("back") && (!backAt_ || *backAt_ - backFrom_ > backWithinMs_))
            Fail(t, "no request stored its reply within " + std::to_string(backWithinMs_) +
                        " ms of the station answering again");
        // One mark is allowed for each request given up and each reply the gate still holds, plus
        // one more. With 3 given up and 1 held, 5 marks pass and 6 fail.
        if (Checks("marks") && marks_ > givenUp_.size() + gate_.HeldCount() + 1)
            Fail(t, std::to_string(marks_) + " marks for " + std::to_string(givenUp_.size()) +
                        " requests given up and " + std::to_string(gate_.HeldCount()) +
                        " replies held");
        // Once the link has been back for at least a full tail, the learnt give-up time must have
        // come down to kMinGiveUpMs.
        if (Checks("giveup") && backAt_ && t - *backAt_ >= kTailMs &&
            gate_.GiveUpMs() != nxlink::kMinGiveUpMs)
            Fail(t, "give-up time " + std::to_string(gate_.GiveUpMs()) +
                        " ms after 12 s of prompt replies");
        // A write still queued at the end was never sent. Each one left fails separately.
        for (const Queued& q : queue_)
            if (Checks("clicks") && q.Req.Role == RequestRole::Write)
                Fail(t, "a click's write never went");
        return failures_;
    }

    // The schedule the run was built from. It is only referred to, not copied.
    const model::Schedule& schedule_;
    // The model station, which receives frames, delivers tagged bytes when they fall due, and
    // heals at the end of the schedule.
    model::Station station_;
    nxlink::RequestGate gate_;
    // Bytes delivered but not yet framed, each tagged with its origin.
    model::TaggedQueue stream_;
    // Requests waiting to be sent, in the order they were queued.
    std::deque<Queued> queue_;
    // The time Clear last asked the queue head to wait until, if any. It is cleared on every pump.
    std::optional<uint32_t> retryAt_;
    // Every request ever sent, by the gate's id, including marks and reads sent again.
    std::map<uint64_t, Sent> sent_;
    // The arrival context of each reply the gate held, by the id of the request it was held for.
    std::map<uint64_t, Frame> held_;
    std::set<uint64_t> storedFor_;  // requests a reply was dispatched for
    // Steps the gate revoked, which Finish excuses.
    std::set<uint64_t> revoked_;
    // Judged steps that stored another's reply before the gate saw copies, with the time and
    // message of the failure Finish may report.
    std::map<uint64_t, std::pair<uint32_t, std::string>> wrongSteps_;  // stored, not their own
    // The last ticket given to a judged request. 0 is never used, because it means no ticket.
    uint64_t tickets_ = 0;
    std::map<uint64_t, std::vector<uint64_t>> sentFor_;  // by ticket
    // The ticket each id was sent under, for ids sent with one.
    std::map<uint64_t, uint64_t> ticketOf_;
    // Each request whose genuine reply went to another, mapped to the request that took it.
    // LostDownTheChain follows these links.
    std::map<uint64_t, uint64_t> takenBy_;  // a request's own reply, stored for another
    // The context of the frame being taken now, which Apply reads.
    Frame frame_;
    // Every id that was ever on the wire and no longer live. Its size bounds the marks.
    std::set<uint64_t> givenUp_;
    // The number of marks sent, counted in Send.
    size_t marks_ = 0;
    // Set by the first copy delivered, and copied into each later frame's context.
    bool copyDelivered_ = false;
    // Counter behind the monitor's polls. It is taken modulo 8, so the eight kinds of ask come in
    // turn.
    size_t poll_ = 0;
    // When the station heals, one second after the schedule's last action.
    uint32_t healAt_ = 0;
    // Set at healing from the station's FreeAt, and the start of the span the "back" check
    // measures.
    uint32_t backFrom_ = 0;  // the station answers again
    // The span the "back" check allows. It starts as kBackWithinMs and is widened once by twice
    // the learnt give-up time.
    uint32_t backWithinMs_ = kBackWithinMs;
    // Set once the station has healed. Before that, the loop waits for the heal time and there are
    // no ticks.
    bool healed_ = false;
    // Set once the budget is fixed, so it is fixed only once and backFrom_ stops being a wake
    // time.
    bool budgeted_ = false;  // backWithinMs_ set
    // The first time a request sent after healing stored its own genuine reply by Dispatch. Empty
    // until then.
    std::optional<uint32_t> backAt_;
    // Failure messages in the order found. Go returns as soon as it is not empty.
    std::vector<std::string> failures_;
};

// Runs the whole simulation for one schedule and reports only the first failure to rapidcheck.
// Because Go stops at the first failing step, that failure is also the earliest.
void Check(const model::Schedule& s) {
    const std::vector<std::string> failures = ModelRun(s).Go();
    if (!failures.empty()) RC_FAIL(failures.front());
}

// Schedules that long random runs shrank to, each a fault once.
TEST(RequestGate, ShrunkSchedulesHold) {
    using model::Ask;
    using model::Fault;
    // Each case pairs a description of what the schedule makes happen with the schedule. Actions
    // are gap in milliseconds, ask, and an optional parameter. Faults, Silences, SwallowMarks and
    // ChangeValues go to the model station, and ChangeValues also moves the station to a new epoch
    // before each action.
    const std::pair<const char*, model::Schedule> cases[] = {
        {"a silence answered at its end brings a copy's displaced reply, a read after it takes the "
         "next with the very bytes of its own: its values are the station's",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {300, Ask::ConfigRead},
                      {3000, Ask::ConfigRead, 39},
                      {300, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {300, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 15}},
          .Faults = {{.Split = true, .SplitAt = 1},
                     {.Split = true, .SplitAt = 1},
                     {.Junk = 1},
                     {.Copy = true, .CopyGapMs = 3001},
                     {.DelayMs = 1}},
          .Silences = {{301, 10099, true}}}},
        {"after a silence answered at its end, a HART reply read takes the first copy, and its own "
         "reply is dropped at the next read as a possible copy: the step revoked",
         {.Actions = {{0, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {300, Ask::DoPoll},
                      {300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {500, Ask::DiPoll},
                      {0, Ask::HartRead, 14},
                      {0, Ask::HartRead},
                      {1, Ask::HartRead, 14},
                      {0, Ask::HartRead},
                      {3003, Ask::DiPoll}},
          .Faults =
              {{.DelayMs = 2, .Split = true, .SplitAt = 1, .SplitPauseMs = 500},
               {},
               {},
               {},
               {.Copy = true, .CopyGapMs = 301, .ListRegisters = 0},
               {.Split = true, .SplitAt = 1},
               {.Refuse = true, .Split = true, .SplitAt = 1},
               {.Junk = 1, .ListRegisters = 0},
               {},
               {.DelayMs = 800},
               {},
               {},
               {.DelayMs = 3, .Refuse = true, .Split = true, .SplitAt = 1, .SplitPauseMs = 497},
               {.Copy = true, .CopyGapMs = 2}},
          .Silences = {{4201, 7000, true}},
          .SwallowMarks = true}},
        {"the read sent again for a held reply takes the first copy, and a mark sent before that "
         "read is answered: the step stays open until that read's own reply comes, and is revoked",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DoPoll},
                      {0, Ask::ConfigRead},
                      {300, Ask::DiPoll},
                      {1066, Ask::DiPoll},
                      {139, Ask::DiPoll},
                      {0, Ask::ConfigRead, 1},
                      {3000, Ask::ConfigRead, 2}},
          .Faults = {{.DelayMs = 3},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 4000, .ListRegisters = 0},
                     {.DelayMs = 1},
                     {},
                     {.DelayMs = 374, .Refuse = true},
                     {.DelayMs = 1, .Refuse = true, .Junk = 2},
                     {.DelayMs = 126, .Copy = true, .CopyGapMs = 2},
                     {.DelayMs = 1}}}},
        {"a first copy's displaced replies passed down two reads, and a late reply of a request "
         "sent between them: the chain revoked before the late reply closes the first",
         {.Actions = {{300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::AiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {506, Ask::DiPoll},
                      {0, Ask::ConfigRead}},
          .Faults = {{.Junk = 1},
                     {.ListRegisters = 0},
                     {.DelayMs = 3, .Split = true, .SplitAt = 1},
                     {.ListRegisters = 0},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 501},
                     {.Lose = true, .Split = true, .SplitAt = 1},
                     {.DelayMs = 1, .Copy = true, .CopyGapMs = 1, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3},
                     {.DelayMs = 501}},
          .ChangeValues = true}},
        {"a copy taken by a read of its identity, the displaced replies passed down two reads of "
         "other identities, the last one's own seen before and fitting nothing: both steps revoked",
         {.Actions = {{3000, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {300, Ask::DiPoll},
                      {105, Ask::ConfigRead},
                      {51, Ask::ConfigRead, 1},
                      {45, Ask::ConfigRead}},
          .Faults = {{.DelayMs = 3, .Split = true, .SplitAt = 1, .SplitPauseMs = 997, .Junk = 2},
                     {.Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 6, .ListRegisters = 0},
                     {.DelayMs = 1}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a displaced reply taken by a read given up, whose own reply, seen before, fits nothing: "
         "the step before it revoked",
         {.Actions = {{300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead},
                      {300, Ask::DiPoll}},
          .Faults = {{.Refuse = true},
                     {.DelayMs = 3, .Split = true, .SplitAt = 1},
                     {.Lose = true, .Split = true, .SplitAt = 1},
                     {.DelayMs = 1, .Copy = true, .CopyGapMs = 1, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3},
                     {.DelayMs = 500}},
          .ChangeValues = true}},
        {"a first copy taken by a read, its displaced reply by the next read of its shape, whose "
         "own reply then fits nothing: both steps revoked",
         {.Actions = {{3000, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::DiPoll},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead}},
          .Faults = {{.DelayMs = 3, .Split = true, .SplitAt = 1, .SplitPauseMs = 1, .Junk = 2},
                     {.Copy = true, .CopyGapMs = 5},
                     {}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a first copy taken by a channel-list read, its displaced reply by a read sent later, "
         "before the late reply of a request sent between them: both steps revoked",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::DoPoll},
                      {0, Ask::KeepAlive},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::ChannelList},
                      {59, Ask::AoPoll},
                      {135, Ask::DiPoll},
                      {180, Ask::HartWrite},
                      {1627, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {3000, Ask::DiPoll}},
          .Faults = {{},
                     {.Lose = true, .ListRegisters = 0},
                     {.DelayMs = 370},
                     {.Refuse = true, .Copy = true, .CopyGapMs = 130},
                     {},
                     {.Refuse = true},
                     {.DelayMs = 3628, .Split = true, .SplitAt = 1},
                     {.Copy = true, .Split = true, .SplitAt = 1, .SplitPauseMs = 1001},
                     {},
                     {}},
          .ChangeValues = true}},
        {"after a silence, the read sent again for a held reply takes the first copy, and its own "
         "reply comes after: the step revoked",
         {.Actions = {{3000, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {3000, Ask::DiPoll},
                      {300, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1}},
          .Faults = {{.DelayMs = 3, .Copy = true, .CopyGapMs = 5}},
          .Silences = {{0, 3501, false}},
          .SwallowMarks = true}},
        {"configuration reads after losses, marks never answered, a reply copied 3 ms later: the "
         "step that took the copy revoked",
         {.Actions = {{3000, Ask::ConfigRead}, {3000, Ask::ConfigRead, 1}, {0, Ask::ConfigRead}},
          .Faults = {{.Lose = true},
                     {.Lose = true, .Refuse = true},
                     {},
                     {.Copy = true, .CopyGapMs = 3, .Split = true, .SplitAt = 1},
                     {.Junk = 2},
                     {.DelayMs = 3, .Refuse = true, .Copy = true}},
          .SwallowMarks = true}},
        {"a copy of a reply a ghost took, a request of another identity in flight",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {998, Ask::KeepAlive},
                      {1044, Ask::DiPoll},
                      {159, Ask::DiPoll},
                      {500, Ask::KeepAlive},
                      {0, Ask::ChannelList}},
          .Faults = {{.Copy = true},
                     {},
                     {.Lose = true},
                     {.DelayMs = 3499},
                     {.DelayMs = 2, .Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 5, .ListRegisters = 0}},
          .ChangeValues = true}},
        {"a copy of a reply the order could not place meets the request it was held for",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::HartRead},
                      {300, Ask::DoPoll},
                      {1205, Ask::DoPoll},
                      {501, Ask::PiPoll}},
          .Faults = {{.DelayMs = 3,
                      .Copy = true,
                      .CopyGapMs = 5,
                      .Split = true,
                      .SplitAt = 41,
                      .SplitPauseMs = 2993}}}},
        {"another request's reply and its copy meet a request holding one",
         {.Actions = {{300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::AiPoll},
                      {3, Ask::DiPoll},
                      {300, Ask::ConfigRead},
                      {1049, Ask::ConfigRead},
                      {944, Ask::DiPoll},
                      {97, Ask::ConfigRead},
                      {110, Ask::ConfigRead, 1}},
          .Faults = {{.Copy = true, .CopyGapMs = 5},
                     {},
                     {.DelayMs = 987,
                      .Refuse = true,
                      .Split = true,
                      .SplitAt = 1,
                      .SplitPauseMs = 1718,
                      .ListRegisters = 0},
                     {.DelayMs = 293},
                     {},
                     {.DelayMs = 3, .Copy = true, .CopyGapMs = 3, .ListRegisters = 0},
                     {},
                     {.Copy = true, .CopyGapMs = 3},
                     {.DelayMs = 3, .Copy = true}},
          .ChangeValues = true}},
        {"the copy of a reply a ghost and a later ghost fit meets a resolved read",
         {.Actions = {{0, Ask::DiPoll},
                      {30298, Ask::DoPoll},
                      {0, Ask::DoPoll},
                      {0, Ask::PiPoll},
                      {189, Ask::DiPoll},
                      {42, Ask::AiPoll},
                      {612, Ask::PiPoll},
                      {101, Ask::DiPoll},
                      {27, Ask::DiPoll},
                      {33, Ask::IomStatus},
                      {655, Ask::HartRead},
                      {2112, Ask::DiPoll},
                      {242, Ask::AiPoll}},
          .Faults = {{.DelayMs = 800, .Split = true, .SplitAt = 1, .ListRegisters = 0},
                     {.ListRegisters = 0},
                     {},
                     {.Lose = true},
                     {.Copy = true},
                     {.Lose = true},
                     {.DelayMs = 3, .Copy = true},
                     {.Lose = true},
                     {.DelayMs = 3501, .Refuse = true, .ListRegisters = 0},
                     {.Copy = true, .CopyGapMs = 5},
                     {.ListRegisters = 0}}}},
        {"a request a copy made doubtful still takes its own late reply",
         {.Actions = {{300, Ask::AiPoll},
                      {3000, Ask::AiPoll},
                      {0, Ask::DiPoll},
                      {64, Ask::DiPoll},
                      {1439, Ask::IomStatus},
                      {1759, Ask::ConfigRead},
                      {43, Ask::ConfigRead, 1},
                      {2303, Ask::DiPoll},
                      {436, Ask::ConfigRead, 2},
                      {733, Ask::DiPoll},
                      {161, Ask::DiPoll},
                      {904, Ask::DiPoll},
                      {1161, Ask::DiPoll},
                      {703, Ask::DiPoll},
                      {247, Ask::ConfigRead, 3},
                      {1052, Ask::ConfigRead}},
          .Faults = {{.Split = true, .SplitAt = 1},
                     {.DelayMs = 1},
                     {},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 7501},
                     {.DelayMs = 3843, .Refuse = true},
                     {.DelayMs = 2, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3, .Lose = true, .Copy = true},
                     {.DelayMs = 2, .Split = true, .SplitAt = 1, .ListRegisters = 0},
                     {.DelayMs = 151, .Refuse = true},
                     {.DelayMs = 2, .Refuse = true},
                     {},
                     {.Copy = true, .CopyGapMs = 1},
                     {.DelayMs = 500, .Refuse = true}},
          .Silences = {{0, 301, false}}}},
        // The first copy on the connection, before any showed: the requests
        // that took another's reply then must not pass their own on.
        {"the reply a first copy displaced meets a request after copies showed",
         {.Actions = {{0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead}},
          .Faults = {{.ListRegisters = 0},
                     {.DelayMs = 3, .Junk = 1, .ListRegisters = 0},
                     {.Junk = 1},
                     {.Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 5, .Refuse = true, .Copy = true, .Junk = 2},
                     {.DelayMs = 3}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"the same, the marks never answered",
         {.Actions = {{0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {344, Ask::DiPoll},
                      {328, Ask::DiPoll},
                      {86, Ask::ConfigRead},
                      {223, Ask::ConfigRead},
                      {4, Ask::ConfigRead},
                      {134, Ask::ConfigRead, 1},
                      {89, Ask::DiPoll},
                      {300, Ask::ConfigRead}},
          .Faults = {{.DelayMs = 800, .Lose = true, .Copy = true, .CopyGapMs = 5},
                     {.Lose = true, .Junk = 1},
                     {.Copy = true, .CopyGapMs = 1000},
                     {.DelayMs = 3, .Refuse = true, .Copy = true, .CopyGapMs = 5},
                     {.Copy = true, .CopyGapMs = 2},
                     {.DelayMs = 502, .Split = true, .SplitAt = 1, .ListRegisters = 0}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a copy of a reply dropped 30 s after its first sighting",
         {.Actions = {{300, Ask::DiPoll},        {300, Ask::DiPoll},        {300, Ask::DiPoll},
                      {300, Ask::DiPoll},        {300, Ask::DiPoll},        {25465, Ask::DiPoll},
                      {0, Ask::HartRead, 10},    {9442, Ask::DiPoll},       {29, Ask::PiPoll},
                      {58, Ask::DiPoll},         {146, Ask::DiPoll},        {211, Ask::DiPoll},
                      {3, Ask::DiPoll},          {1793, Ask::DiPoll},       {1, Ask::DiPoll},
                      {2125, Ask::DoPoll},       {18, Ask::PiPoll},         {80, Ask::ConfigRead},
                      {1425, Ask::HartRead, 26}, {931, Ask::ConfigRead, 1}, {13240, Ask::DiPoll}},
          .Faults = {{},
                     {.DelayMs = 800},
                     {.DelayMs = 576},
                     {.DelayMs = 2, .Refuse = true},
                     {.DelayMs = 5805, .Copy = true, .CopyGapMs = 5},
                     {},
                     {.Junk = 2},
                     {.Lose = true},
                     {.DelayMs = 475, .Copy = true, .CopyGapMs = 9960},
                     {.DelayMs = 25}},
          .Silences = {{7460, 19506, false}},
          .SwallowMarks = true}},
        {"two copies of its identity's replies meet a request, its own comes late",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::KeepAlive},
                      {2, Ask::KeepAlive},
                      {1, Ask::KeepAlive},
                      {0, Ask::ChannelList}},
          .Faults = {{.Refuse = true},
                     {.Copy = true, .CopyGapMs = 2},
                     {.Refuse = true},
                     {.Copy = true, .Split = true, .SplitAt = 1},
                     {},
                     {.Copy = true, .CopyGapMs = 5, .Junk = 2, .ListRegisters = 0},
                     {.Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 504, .ListRegisters = 0}},
          .ChangeValues = true}},
        {"a ghost's reply the order could not place, and its twin's own again",
         {.Actions = {{0, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::ConfigRead, 7},
                      {500, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {1, Ask::ConfigRead, 7},
                      {361, Ask::DiPoll},
                      {139, Ask::ConfigRead},
                      {3003, Ask::DiPoll}},
          .Faults = {{.Split = true, .SplitAt = 1},
                     {.DelayMs = 56},
                     {},
                     {.DelayMs = 3},
                     {.DelayMs = 4943, .Refuse = true},
                     {.DelayMs = 1, .Refuse = true}},
          .Silences = {{0, 3001, true}}}},
        {"a copy of a reply a ghost dropped meets a later ghost of another identity",
         {.Actions = {{0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::DoPoll},
                      {59, Ask::DoPoll},
                      {108, Ask::DiPoll},
                      {10, Ask::ConfigRead},
                      {1099, Ask::DiPoll},
                      {242, Ask::ChannelList},
                      {115, Ask::DoClick},
                      {1369, Ask::ConfigRead},
                      {3001, Ask::DiPoll}},
          .Faults = {{.Refuse = true, .ListRegisters = 0},
                     {.Copy = true, .CopyGapMs = 1000, .ListRegisters = 0},
                     {.Lose = true, .Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 500},
                     {.Copy = true, .Split = true, .SplitAt = 1, .SplitPauseMs = 6000},
                     {},
                     {.Lose = true, .Split = true, .SplitAt = 1},
                     {.DelayMs = 1}}}},
        {"a copy of its identity's reply meets a judged ghost whose own is still to come",
         {.Actions = {{300, Ask::DiPoll},
                      {1, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {3000, Ask::ConfigRead},
                      {1001, Ask::DoPoll},
                      {1, Ask::AiPoll},
                      {300, Ask::ConfigRead},
                      {1211, Ask::DiPoll},
                      {0, Ask::ConfigRead, 1},
                      {1290, Ask::DiPoll}},
          .Faults = {{.Lose = true, .Copy = true, .CopyGapMs = 5},
                     {.Lose = true, .ListRegisters = 0},
                     {.Lose = true, .Copy = true, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3, .Copy = true, .CopyGapMs = 3300},
                     {.Refuse = true, .Copy = true, .CopyGapMs = 5},
                     {.Lose = true, .Refuse = true},
                     {.DelayMs = 800, .Split = true, .SplitAt = 1, .Junk = 2},
                     {.DelayMs = 2001}},
          .Silences = {{0, 7799, true}},
          .ChangeValues = true}},
        {"a copy passed over by a ghost takes it off the wire as a resolved read's",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {4500, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {1201, Ask::DiPoll},
                      {1782, Ask::DiPoll},
                      {218, Ask::AiPoll},
                      {3000, Ask::KeepAlive},
                      {300, Ask::DiPoll},
                      {300, Ask::AiPoll},
                      {1204, Ask::ChannelList},
                      {0, Ask::ConfigRead},
                      {2000, Ask::DiPoll}},
          .Faults = {{.Split = true, .SplitAt = 1, .Junk = 1},
                     {.Refuse = true, .Copy = true, .CopyGapMs = 5},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 4500, .Junk = 1},
                     {},
                     {.Lose = true, .ListRegisters = 0},
                     {.DelayMs = 3, .Split = true, .SplitAt = 1},
                     {},
                     {.Refuse = true}},
          .Silences = {{3001, 11293, true}},
          .ChangeValues = true}},
        {"a late reply with another block's bytes meets a ghost before any copy showed",
         {.Actions = {{0, Ask::ConfigRead, 10},
                      {2, Ask::DiPoll},
                      {0, Ask::ConfigRead, 31},
                      {64, Ask::ConfigRead},
                      {43, Ask::DiPoll},
                      {156, Ask::DiPoll},
                      {1241, Ask::DiPoll}},
          .Faults = {{.DelayMs = 3}, {.DelayMs = 2477}, {.DelayMs = 24}},
          .ChangeValues = true}},
        {"a reply a first copy displaced comes back to its request as the next one's",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DoPoll},
                      {3000, Ask::HartRead},
                      {0, Ask::DiPoll},
                      {0, Ask::PiPoll},
                      {0, Ask::HartRead, 1}},
          .Faults = {{}, {.DelayMs = 800, .Copy = true}, {.Copy = true, .CopyGapMs = 5}},
          .SwallowMarks = true}},
        {"a constant poll reply after a silence, taken through ghosts of its shape",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::AiPoll},
                      {3000, Ask::PoPoll},
                      {685, Ask::DoPoll},
                      {816, Ask::DiPoll},
                      {1500, Ask::IomStatus},
                      {3000, Ask::DiPoll},
                      {1, Ask::McuStatus},
                      {612, Ask::DiPoll},
                      {141, Ask::AiPoll},
                      {683, Ask::DiPoll},
                      {1364, Ask::AoPoll},
                      {1639, Ask::PiPoll},
                      {145, Ask::AiPoll},
                      {422, Ask::DiPoll}},
          .Faults = {{.DelayMs = 251, .ListRegisters = 0}},
          .Silences = {{2, 13506, false}}}},
        {"a reply the order could not place, again, at a station that never showed copies",
         {.Actions = {{3000, Ask::DiPoll},
                      {300, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead, 1}},
          .Faults = {{.DelayMs = 1300, .Refuse = true, .Split = true, .SplitAt = 1}},
          .SwallowMarks = true}},
        {"a silence answered at its end, after the wire let ghosts go",
         {.Actions = {{3000, Ask::PiPoll},     {300, Ask::DiPoll},     {1445, Ask::DiPoll},
                      {256, Ask::DiPoll},      {1500, Ask::DoPoll},    {145, Ask::HartRead},
                      {1472, Ask::ConfigRead}, {2352, Ask::DiPoll},    {1031, Ask::DiPoll},
                      {300, Ask::DoClick},     {0, Ask::ConfigRead},   {0, Ask::DoClick, 1},
                      {6200, Ask::DiPoll},     {1784, Ask::DiPoll},    {216, Ask::AoPoll},
                      {1687, Ask::PiPoll},     {1608, Ask::HartWrite}, {96, Ask::DoClick},
                      {2609, Ask::DiPoll},     {300, Ask::DoClick},    {0, Ask::DoClick, 1},
                      {3201, Ask::DiPoll}},
          .Silences = {{0, 30501, true}},
          .ChangeValues = true}},
        {"a copy of its identity's reply taken by a judged request given up, before copies showed",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::ConfigRead, 21},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {9, Ask::AiPoll},
                      {845, Ask::ConfigRead, 21},
                      {69, Ask::DoClick},
                      {20, Ask::ConfigRead},
                      {1570, Ask::DiPoll}},
          .Faults = {{.DelayMs = 3, .Junk = 2},
                     {.DelayMs = 1, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3, .Copy = true, .CopyGapMs = 3003, .ListRegisters = 0},
                     {.DelayMs = 3},
                     {.DelayMs = 3497, .Copy = true},
                     {.Lose = true, .Split = true, .SplitAt = 1, .Junk = 1}},
          .ChangeValues = true}},
        {"reads of two identities alike after a loss, at a station that never answers marks",
         {.Actions = {{300, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead},
                      {1, Ask::ConfigRead, 1}},
          .Faults = {{.DelayMs = 800, .Lose = true, .ListRegisters = 0}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"reads of two identities alike after a silence, a ghost of their shape before the one "
         "held",
         {.Actions = {{3000, Ask::DiPoll},
                      {300, Ask::HartRead},
                      {0, Ask::HartRead},
                      {1845, Ask::HartRead, 1},
                      {156, Ask::HartRead}},
          .Silences = {{3001, 2300, false}},
          .SwallowMarks = true}},
        {"reads of two identities alike after a loss, at a station that copies and answers no "
         "marks",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::AiPoll},
                      {0, Ask::ConfigRead},
                      {886, Ask::ConfigRead, 1},
                      {119, Ask::ConfigRead}},
          .Faults = {{.Refuse = true, .Copy = true},
                     {.DelayMs = 1002, .Copy = true, .CopyGapMs = 1000}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a request in flight's own reply dropped at a ghost as a possible copy, then a copy held "
         "for it",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {27321, Ask::DiPoll},
                      {1695, Ask::DiPoll},
                      {1201, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::ChannelList, 11},
                      {0, Ask::DiPoll},
                      {495, Ask::DiPoll},
                      {415, Ask::KeepAlive},
                      {1317, Ask::ConfigRead},
                      {773, Ask::ChannelList, 3},
                      {1003, Ask::DiPoll}},
          .Faults = {{},
                     {.DelayMs = 800, .Lose = true, .Split = true, .SplitAt = 1},
                     {.Junk = 1},
                     {.DelayMs = 3, .Copy = true, .CopyGapMs = 5},
                     {.Refuse = true, .Copy = true},
                     {},
                     {.DelayMs = 3, .Copy = true},
                     {.DelayMs = 502, .ListRegisters = 0},
                     {.Refuse = true, .Copy = true},
                     {.Lose = true, .Refuse = true},
                     {.ListRegisters = 0},
                     {.DelayMs = 3500, .Copy = true, .CopyGapMs = 501, .ListRegisters = 0},
                     {},
                     {.Lose = true, .Refuse = true, .Junk = 1},
                     {.Lose = true, .Split = true, .SplitAt = 1},
                     {}},
          .Silences = {{3162, 27845, true}}}},
        {"the own reply a first copy displaced, stored late for a resolved read of its shape, and "
         "its copy",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::PiPoll},
                      {4, Ask::DiPoll},
                      {300, Ask::HartRead},
                      {0, Ask::HartRead, 1},
                      {702, Ask::DiPoll},
                      {406, Ask::DiPoll},
                      {101, Ask::PiPoll}},
          .Faults =
              {{.Junk = 2},
               {.ListRegisters = 0},
               {.DelayMs = 3, .Lose = true},
               {.ListRegisters = 0},
               {},
               {.DelayMs = 999, .Copy = true, .CopyGapMs = 2},
               {.Lose = true, .Junk = 1},
               {.DelayMs = 3, .Refuse = true, .Copy = true, .CopyGapMs = 1000, .ListRegisters = 0},
               {.Copy = true, .CopyGapMs = 5}}}},
        {"a copy of its identity's older reply after the held one, its own still to come",
         {.Actions = {{3000, Ask::DiPoll},  {300, Ask::DiPoll},  {0, Ask::ConfigRead},
                      {18109, Ask::DiPoll}, {172, Ask::DiPoll},  {47373, Ask::DiPoll},
                      {1, Ask::DoPoll},     {184, Ask::PiPoll},  {80, Ask::ConfigRead},
                      {236, Ask::DoPoll},   {0, Ask::DiPoll},    {0, Ask::DiPoll},
                      {1514, Ask::DiPoll},  {31, Ask::DiPoll},   {203, Ask::DiPoll},
                      {190, Ask::HartRead}, {1480, Ask::AiPoll}, {2114, Ask::PiPoll},
                      {1, Ask::AiPoll},     {0, Ask::HartRead}},
          .Faults =
              {{.Lose = true, .Copy = true, .CopyGapMs = 1000},
               {.Junk = 2, .ListRegisters = 0},
               {.Copy = true, .CopyGapMs = 5, .Split = true, .SplitAt = 1},
               {},
               {},
               {.Copy = true},
               {.ListRegisters = 0},
               {.Copy = true, .CopyGapMs = 5533},
               {},
               {},
               {},
               {},
               {.Junk = 2, .ListRegisters = 0},
               {},
               {},
               {.Copy = true, .CopyGapMs = 1000, .Junk = 1},
               {.DelayMs = 2, .Split = true, .SplitAt = 1, .SplitPauseMs = 4090},
               {.Copy = true},
               {.DelayMs = 1, .Copy = true, .Split = true, .SplitAt = 1, .SplitPauseMs = 2500}},
          .Silences = {{25112, 44841, true}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a first copy held between a ghost and the read in flight takes the ghost off the wire",
         {.Actions = {{0, Ask::DiPoll},      {300, Ask::ConfigRead},   {44, Ask::AoPoll},
                      {128, Ask::DiPoll},    {58, Ask::ConfigRead, 1}, {87, Ask::DiPoll},
                      {144, Ask::DiPoll},    {94, Ask::DiPoll},        {2126, Ask::DiPoll},
                      {1106, Ask::DiPoll},   {195, Ask::DiPoll},       {119, Ask::ChannelList},
                      {110, Ask::DiPoll},    {63, Ask::DiPoll},        {106, Ask::DiPoll},
                      {78, Ask::DiPoll},     {149, Ask::DiPoll},       {876, Ask::DiPoll},
                      {69, Ask::DiPoll},     {108, Ask::DiPoll},       {179, Ask::DiPoll},
                      {189, Ask::DiPoll},    {162, Ask::DiPoll},       {146, Ask::ConfigRead, 2},
                      {26, Ask::DiPoll},     {82, Ask::DiPoll},        {134, Ask::DiPoll},
                      {83, Ask::ConfigRead}, {839, Ask::DiPoll}},
          .Faults = {{.DelayMs = 3, .Refuse = true, .ListRegisters = 0},
                     {.DelayMs = 497, .Refuse = true, .Copy = true, .CopyGapMs = 5},
                     {.Refuse = true, .Split = true, .SplitAt = 25, .SplitPauseMs = 7501},
                     {.DelayMs = 1, .Junk = 1, .ListRegisters = 0},
                     {.ListRegisters = 0},
                     {},
                     {.Copy = true, .CopyGapMs = 1000, .Junk = 1}}}},
        {"a read's reply seen before only as its registers', a ghost of another identity before "
         "it, marks never answered",
         {.Actions = {{0, Ask::AiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {58, Ask::ConfigRead},
                      {860, Ask::DiPoll},
                      {24, Ask::ConfigRead, 2},
                      {62, Ask::ConfigRead, 3}},
          .Faults = {{.Lose = true}, {.Split = true, .SplitAt = 1}, {.Copy = true, .CopyGapMs = 5}},
          .SwallowMarks = true,
          .ChangeValues = true}},
        {"a first copy's request comes back as a ghost after a silence longer than the copy memory",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::HartRead},
                      {0, Ask::Command},
                      {0, Ask::HartRead},
                      {300, Ask::Command, 1},
                      {4703, Ask::PiPoll},
                      {28998, Ask::DiPoll}},
          .Faults = {{.DelayMs = 2499},
                     {.Copy = true, .CopyGapMs = 2},
                     {.DelayMs = 3, .Copy = true}},
          .Silences = {{502, 31996, true}}}},
        {"a copy shows while a request holds a reply, and a request that took a reply seen "
         "before goes back on the wire before it",
         {.Actions = {{0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {3000, Ask::DiPoll},
                      {0, Ask::IomStatus},
                      {0, Ask::ConfigRead},
                      {1508, Ask::DiPoll},
                      {1993, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {1, Ask::ConfigRead, 1}},
          .Faults = {{.Split = true, .SplitAt = 41, .SplitPauseMs = 7501}}}},
        {"a request holding a reply takes one of its identity's through a ghost",
         {.Actions = {{300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::ConfigRead, 21},
                      {4402, Ask::ConfigRead, 37}},
          .Faults = {{},
                     {.Split = true, .SplitAt = 1},
                     {.DelayMs = 800, .Split = true, .SplitAt = 1, .Junk = 1}},
          .Silences = {{0, 5801, true}}}},
        {"a loss after two late replies, the pace learnt quicker again while it was in flight",
         {.Actions = {{0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {402, Ask::DiPoll},
                      {500, Ask::DiPoll}},
          .Faults = {{.Lose = true, .Split = true, .SplitAt = 1},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 500},
                     {.DelayMs = 1351, .Refuse = true, .Split = true, .SplitAt = 1},
                     {.DelayMs = 3}},
          .ChangeValues = true}},
        {"a held read sent again takes a first copy, and its own reply comes after copies showed",
         {.Actions = {{0, Ask::DiPoll},        {0, Ask::DiPoll},      {300, Ask::DiPoll},
                      {0, Ask::DiPoll},        {0, Ask::DiPoll},      {300, Ask::AoPoll},
                      {1, Ask::AoPoll},        {1502, Ask::AoPoll},   {1, Ask::DiPoll},
                      {1989, Ask::ConfigRead}, {244, Ask::DiPoll},    {543, Ask::DiPoll},
                      {129, Ask::DiPoll},      {95, Ask::PoPoll},     {0, Ask::ConfigRead, 1},
                      {390, Ask::DiPoll},      {236, Ask::DiPoll},    {220, Ask::DiPoll},
                      {277, Ask::DiPoll},      {701, Ask::DiPoll},    {229, Ask::DiPoll},
                      {272, Ask::DiPoll},      {175, Ask::ConfigRead}},
          .Faults =
              {{.Split = true, .SplitAt = 1},
               {.Split = true, .SplitAt = 1},
               {},
               {.Copy = true, .CopyGapMs = 303, .Junk = 2},
               {},
               {.DelayMs = 3},
               {.Copy = true, .CopyGapMs = 69, .Split = true, .SplitAt = 1, .SplitPauseMs = 6934},
               {.DelayMs = 2},
               {.Lose = true, .Copy = true, .ListRegisters = 0},
               {.DelayMs = 65, .Copy = true, .CopyGapMs = 1},
               {.DelayMs = 499},
               {.DelayMs = 2},
               {.DelayMs = 1, .Refuse = true, .Copy = true, .CopyGapMs = 1000}},
          .ChangeValues = true}},
        {"a silence answered at its end: a poll given up stays on the wire, a later ghost is let "
         "go",
         {.Actions = {{1, Ask::PiPoll},     {0, Ask::HartRead},     {0, Ask::DoClick},
                      {300, Ask::AoClick},  {300, Ask::DoClick, 2}, {300, Ask::DoClick, 3},
                      {0, Ask::DoClick, 1}, {0, Ask::DoClick, 4},   {0, Ask::AoClick, 1},
                      {0, Ask::AoClick, 2}, {17052, Ask::AoPoll},   {107, Ask::DiPoll},
                      {527, Ask::DiPoll},   {230, Ask::DiPoll},     {224, Ask::DoPoll},
                      {269, Ask::DiPoll},   {143, Ask::DiPoll},     {954, Ask::DiPoll},
                      {315, Ask::DoClick},  {265, Ask::ConfigRead}, {2515, Ask::DiPoll},
                      {1972, Ask::AoPoll},  {272, Ask::AoClick},    {200, Ask::DiPoll},
                      {2056, Ask::DoPoll},  {300, Ask::AoClick},    {3000, Ask::DiPoll}},
          .Silences = {{0, 30502, true}},
          .ChangeValues = true}},
        {"a first copy taken by a read in flight through a ghost of its registers, whose own reply "
         "is still to come",
         {.Actions = {{300, Ask::DiPoll},      {0, Ask::DiPoll},        {3000, Ask::DiPoll},
                      {3000, Ask::DiPoll},     {79, Ask::DiPoll},       {177, Ask::DiPoll},
                      {216, Ask::DiPoll},      {219, Ask::ConfigRead},  {112, Ask::ConfigRead},
                      {1497, Ask::ConfigRead}, {234, Ask::HartRead},    {150, Ask::DiPoll},
                      {325, Ask::DiPoll},      {132, Ask::DiPoll},      {213, Ask::DiPoll},
                      {537, Ask::DiPoll},      {72, Ask::DoClick},      {575, Ask::DiPoll},
                      {232, Ask::HartRead},    {190, Ask::HartRead},    {145, Ask::DiPoll},
                      {2398, Ask::DiPoll},     {116, Ask::HartRead, 1}, {384, Ask::DiPoll}},
          .Faults = {{.Copy = true},
                     {.Copy = true,
                      .CopyGapMs = 1,
                      .Split = true,
                      .SplitAt = 1,
                      .SplitPauseMs = 395,
                      .ListRegisters = 0},
                     {},
                     {.Refuse = true, .Junk = 1},
                     {.Refuse = true,
                      .Copy = true,
                      .CopyGapMs = 5,
                      .Split = true,
                      .SplitAt = 1,
                      .SplitPauseMs = 2501},
                     {.DelayMs = 111, .Split = true, .SplitAt = 1, .Junk = 1},
                     {.Refuse = true}},
          .Silences = {{302, 9999, false}},
          .ChangeValues = true}},
        {"a poll that took a first copy comes back when a copy shows, then a certain reply after "
         "it",
         {.Actions = {{0, Ask::HartRead},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::PiPoll},
                      {0, Ask::ConfigRead},
                      {300, Ask::HartRead},
                      {0, Ask::ConfigRead},
                      {3000, Ask::DiPoll}},
          .Faults = {{.Copy = true, .CopyGapMs = 5, .Junk = 2},
                     {},
                     {.Split = true, .SplitAt = 1, .Junk = 2},
                     {},
                     {.DelayMs = 2002, .Copy = true, .CopyGapMs = 5, .Junk = 1},
                     {.DelayMs = 800}},
          .ChangeValues = true}},
        {"a reply a first copy displaced after a silence answered at its end is certain: the "
         "requests after the copy's taker stay on the wire",
         {.Actions = {{0, Ask::IomStatus},
                      {2, Ask::AiPoll},
                      {18532, Ask::DiPoll},
                      {134, Ask::IomStatus},
                      {218, Ask::ConfigRead},
                      {208, Ask::ConfigRead},
                      {202, Ask::DiPoll},
                      {1298, Ask::ConfigRead},
                      {1635, Ask::ConfigRead},
                      {17, Ask::ConfigRead},
                      {2011, Ask::ConfigRead},
                      {700, Ask::DiPoll},
                      {0, Ask::HartRead},
                      {677, Ask::DiPoll},
                      {1402, Ask::DiPoll},
                      {424, Ask::PiPoll},
                      {300, Ask::ConfigRead},
                      {1201, Ask::DiPoll}},
          .Faults = {{.Lose = true, .ListRegisters = 0},
                     {},
                     {.DelayMs = 800, .Junk = 1},
                     {.DelayMs = 4204, .Copy = true},
                     {.Copy = true},
                     {},
                     {.Refuse = true, .Copy = true, .CopyGapMs = 504, .Junk = 2},
                     {.Junk = 2},
                     {.Refuse = true, .Split = true, .SplitAt = 1},
                     {}},
          .Silences = {{4359, 15891, true}},
          .ChangeValues = true}},
        {"a first copy taken by a read sent again, its own reply through a ghost to a request of "
         "another identity, and the ghost's own after it",
         {.Actions = {{0, Ask::AiPoll},
                      {100, Ask::AiPoll},
                      {193, Ask::DiPoll},
                      {179, Ask::DiPoll},
                      {108, Ask::DiPoll},
                      {9, Ask::DiPoll},
                      {165, Ask::DiPoll},
                      {168, Ask::DiPoll},
                      {178, Ask::KeepAlive},
                      {116, Ask::DiPoll},
                      {101, Ask::ChannelList},
                      {158, Ask::DiPoll},
                      {666, Ask::DiPoll},
                      {50, Ask::ConfigRead},
                      {73, Ask::DiPoll},
                      {182, Ask::DiPoll},
                      {743, Ask::ChannelList},
                      {133, Ask::DiPoll},
                      {182, Ask::DiPoll}},
          .Faults = {{.Lose = true},
                     {.Refuse = true, .Copy = true, .Junk = 1},
                     {.Lose = true, .Copy = true, .CopyGapMs = 5, .Junk = 1},
                     {.Junk = 1},
                     {.Copy = true, .Split = true, .SplitAt = 1, .SplitPauseMs = 2501},
                     {.DelayMs = 3, .Copy = true, .CopyGapMs = 1},
                     {.DelayMs = 1, .ListRegisters = 0},
                     {.DelayMs = 1, .Copy = true, .Junk = 1},
                     {.Copy = true, .CopyGapMs = 1000, .Junk = 2},
                     {.DelayMs = 3, .Copy = true}},
          .ChangeValues = true}},
        {"a first copy's displaced reply taken by requests of its shape, certain, and the last "
         "one's own after copies showed",
         {.Actions = {{0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead, 2},
                      {0, Ask::ConfigRead},
                      {300, Ask::ConfigRead, 1}},
          .Faults = {{.Refuse = true},
                     {.Junk = 1, .ListRegisters = 0},
                     {},
                     {.Copy = true, .CopyGapMs = 5},
                     {.DelayMs = 1003, .Copy = true, .CopyGapMs = 3},
                     {.DelayMs = 2, .Copy = true},
                     {.DelayMs = 1}},
          .ChangeValues = true}},
        {"a refusal through a ghost of a command, seen before only as the refusal of the command "
         "in flight's identity",
         {.Actions = {{0, Ask::Command, 21},
                      {0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {31, Ask::Command},
                      {2748, Ask::DiPoll},
                      {166, Ask::Command},
                      {258, Ask::Command, 21},
                      {3001, Ask::DiPoll}},
          .Faults = {{.Refuse = true, .Junk = 2},
                     {.DelayMs = 3, .Lose = true, .Refuse = true},
                     {.DelayMs = 63, .Split = true, .SplitAt = 1, .SplitPauseMs = 6938}},
          .ChangeValues = true}},
        {"after a silence, each channel-list read's reply meets the ghost of a configuration read "
         "of its shape",
         {.Actions = {{0, Ask::ChannelList, 41},
                      {0, Ask::ConfigRead},
                      {3501, Ask::DiPoll},
                      {928, Ask::Command},
                      {1216, Ask::Command},
                      {79, Ask::ChannelList, 9},
                      {279, Ask::ChannelList, 25}},
          .Silences = {{0, 7002, false}}}},
        {"a first copy taken by a held read, whose own reply a ghost of the read sent again takes",
         {.Actions = {{300, Ask::DiPoll},
                      {0, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {300, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead},
                      {0, Ask::ConfigRead},
                      {431, Ask::DiPoll},
                      {975, Ask::IomStatus},
                      {469, Ask::ConfigRead},
                      {1368, Ask::DiPoll},
                      {153, Ask::ConfigRead, 1},
                      {709, Ask::DiPoll},
                      {80, Ask::ConfigRead},
                      {728, Ask::DiPoll}},
          .Faults = {{.DelayMs = 1, .Refuse = true},
                     {.Lose = true},
                     {},
                     {.DelayMs = 800,
                      .Lose = true,
                      .Copy = true,
                      .CopyGapMs = 5,
                      .Split = true,
                      .SplitAt = 1},
                     {.DelayMs = 3, .Lose = true, .ListRegisters = 0},
                     {.Copy = true, .CopyGapMs = 5, .Junk = 2},
                     {.Junk = 2},
                     {},
                     {.Split = true, .SplitAt = 1, .SplitPauseMs = 4001},
                     {.DelayMs = 1, .Refuse = true, .Copy = true, .CopyGapMs = 1000},
                     {.Copy = true, .CopyGapMs = 1},
                     {.DelayMs = 3, .Refuse = true},
                     {.Copy = true},
                     {.ListRegisters = 0}},
          .ChangeValues = true}},
        {"a station that answers no marks: judged reads of one shape held after a silence, one "
         "after the other",
         {.Actions = {{300, Ask::DiPoll},
                      {0, Ask::ConfigRead},
                      {3000, Ask::DiPoll},
                      {0, Ask::ConfigRead, 1},
                      {0, Ask::ConfigRead},
                      {1, Ask::ConfigRead}},
          .Faults = {{.Copy = true, .CopyGapMs = 5}},
          .Silences = {{301, 3000, false}},
          .SwallowMarks = true}},
        {"marks for held replies unanswered, one after the other: the wire stays bounded",
         {.Actions = {{300, Ask::DiPoll}, {300, Ask::DiPoll}, {3000, Ask::AoPoll},
                      {0, Ask::DiPoll},   {0, Ask::AiPoll},   {0, Ask::McuStatus},
                      {0, Ask::DiPoll},   {300, Ask::DiPoll}, {300, Ask::DiPoll},
                      {0, Ask::DiPoll},   {0, Ask::PoPoll},   {300, Ask::DiPoll},
                      {300, Ask::DiPoll}, {300, Ask::PiPoll}, {0, Ask::DiPoll},
                      {300, Ask::DiPoll}, {0, Ask::DoPoll},   {0, Ask::IomStatus},
                      {300, Ask::DiPoll}, {1, Ask::DiPoll},   {0, Ask::DiPoll},
                      {0, Ask::DiPoll},   {0, Ask::DiPoll},   {0, Ask::DiPoll},
                      {0, Ask::DiPoll},   {300, Ask::DiPoll}, {300, Ask::DiPoll}},
          .Faults = {{.Junk = 2}, {.DelayMs = 3}, {.Copy = true, .CopyGapMs = 0}},
          .SwallowMarks = true}},
    };
    // Each schedule runs as a full ModelRun and must produce no failures. The case's description
    // is printed with any failures it does produce.
    for (const auto& [name, schedule] : cases)
        EXPECT_EQ(ModelRun(schedule).Go(), std::vector<std::string>{}) << name;
}

// Stored replies are their requests' own, marks never outrun the faults, the
// link is back within 3 s of the station answering again, and a click is
// never dropped: over schedules of delays, losses, copies, splits, junk and
// silences of up to 70 s...
RC_GTEST_PROP(RequestGate, OrderRuleHoldsAgainstAModelStation, ()) {
    // rapidcheck generates a short schedule for each trial, runs it, and shrinks any failing
    // schedule toward a smaller one. The first failure message is what it reports.
    Check(*model::GenSchedule(false));
}

// ...and of up to an hour.
RC_GTEST_PROP(RequestGate, OrderRuleHoldsOverHours, ()) { Check(*model::GenSchedule(true)); }

}  // namespace
