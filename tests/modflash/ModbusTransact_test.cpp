#include "modflash/ModbusTransact.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FakeResponder_support.h"
#include "platform/EventWait.h"
#include "platform/ticks.h"

using namespace modflash;
using namespace modflash::test;

namespace {

std::vector<uint8_t> OneRegister(uint16_t v) {
    return {2, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
}

struct Connected {
    explicit Connected(FakeResponder::Handler h) : responder(std::move(h)) {
        EXPECT_TRUE(socket.Create());
        EXPECT_TRUE(socket.Connect("127.0.0.1", responder.Port(), 1000));
    }
    FakeResponder responder;
    FlashSocket socket;
};

}  // namespace

TEST(ModbusReads, TakeTheirValuesFromTheEndOfTheReply) {
    Connected c([](const Frame& rq) {
        if (rq[8] == 0x02 && rq[9] == 0x45)
            return FakeResponder::Now(FakeResponder::Reply(rq, OneRegister(0x00F1)));
        if (rq[8] == 0x02 && rq[9] == 0x55)
            return FakeResponder::Now(FakeResponder::Reply(rq, OneRegister(8)));
        return FakeResponder::Now(FakeResponder::Reply(rq, {4, 0, 2, 0x12, 0x34}));
    });
    EXPECT_EQ(ReadModuleId(c.socket, 5), 241);
    EXPECT_EQ(ReadModuleMode(c.socket, 5), 8);
    uint16_t words[2] = {0, 0};
    EXPECT_EQ(ReadUpgradeStatus(c.socket, 3, words), 1);
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 0x1234);
    const auto rqs = c.responder.Requests();
    ASSERT_EQ(rqs.size(), 3u);
    EXPECT_EQ(rqs[0], BuildReadInputRegister(0x0245));
    EXPECT_EQ(rqs[1], BuildReadInputRegister(0x0255));
    EXPECT_EQ(rqs[2], BuildReadUpgradeStatus(3));
}

TEST(ModbusReads, ExceptionOrSilenceGivesZeroAndLeavesStatusAlone) {
    std::atomic<bool> silent{false}, otherUnit{false};
    Connected c([&](const Frame& rq) {
        if (silent) return FakeAnswer{};
        if (!otherUnit) return FakeResponder::Now(FakeResponder::ExceptionReply(rq, 2));
        // The reply's shape fits, but another unit gave it.
        Frame reply = FakeResponder::Reply(rq, OneRegister(0x0062));
        reply[6] = 2;
        return FakeResponder::Now(reply);
    });
    EXPECT_EQ(ReadModuleId(c.socket, 0), 0);
    otherUnit = true;
    EXPECT_EQ(ReadModuleId(c.socket, 0), 0);
    otherUnit = false;
    uint16_t words[2] = {7, 9};
    EXPECT_EQ(ReadUpgradeStatus(c.socket, 0, words), 0);
    EXPECT_EQ(words[0], 7);
    EXPECT_EQ(words[1], 9);
    silent = true;
    const uint32_t t0 = rt::GetTickCount();
    EXPECT_EQ(ReadModuleMode(c.socket, 0), 0);
    const uint32_t took = rt::GetTickCount() - t0;
    EXPECT_GE(took, TransactTimeoutMs - 1u);
    EXPECT_LT(took, 2000u);
}

TEST(ModbusTransact, AReplyInPiecesIsReadWhole) {
    // The header and function code first, the value 60 ms later.
    Connected c([](const Frame& rq) {
        const Frame whole = FakeResponder::Reply(rq, OneRegister(0x0021));
        FakeAnswer a;
        a.pieces.push_back({0, Frame(whole.begin(), whole.begin() + 9)});
        a.pieces.push_back({60, Frame(whole.begin() + 9, whole.end())});
        return a;
    });
    EXPECT_EQ(ReadModuleId(c.socket, 1), 0x21);
}

TEST(ModbusTransact, AReplyMustBeWholeWithinTheTimeOut) {
    // The header comes at 120 ms, the rest at 260 ms: past the 200 ms
    // time-out. Once whole it only resolves its own read.
    std::atomic<int> n{0};
    Connected c([&](const Frame& rq) {
        if (n++ > 0) return FakeResponder::Now(FakeResponder::Reply(rq, OneRegister(0x00B0)));
        const Frame whole = FakeResponder::Reply(rq, OneRegister(0x00A0));
        FakeAnswer a;
        a.pieces.push_back({120, Frame(whole.begin(), whole.begin() + 7)});
        a.pieces.push_back({140, Frame(whole.begin() + 7, whole.end())});
        return a;
    });
    EXPECT_EQ(ReadModuleId(c.socket, 5), 0);
    ASSERT_TRUE(rt::WaitUntil([&] { return c.responder.Idle(); }, 5000));
    EXPECT_EQ(ReadModuleId(c.socket, 5), 0x00B0);

    // A reply that begins and is never completed is no reply, and the wait
    // for its rest is bounded as well.
    Connected cut([](const Frame& rq) {
        const Frame whole = FakeResponder::Reply(rq, OneRegister(0x00A0));
        FakeAnswer a;
        a.pieces.push_back({50, Frame(whole.begin(), whole.begin() + 7)});
        return a;
    });
    const uint32_t t0 = rt::GetTickCount();
    EXPECT_EQ(ReadModuleId(cut.socket, 5), 0);
    const uint32_t took = rt::GetTickCount() - t0;
    EXPECT_GE(took, TransactTimeoutMs - 1u);
    EXPECT_LT(took, 1500u);
}

TEST(ModbusTransact, ALateReplyIsNeverTakenForTheNextOne) {
    std::atomic<int> n{0};
    Connected c([&](const Frame& rq) {
        // The first answer comes after the keep-alive's 100 ms; the second at once.
        if (n++ == 0) {
            FakeAnswer a;
            a.pieces.push_back({150, FakeResponder::Reply(rq, OneRegister(0x0BAD))});
            return a;
        }
        return FakeResponder::Now(FakeResponder::Reply(rq, OneRegister(0x00A0)));
    });
    ReplyBuffer reply{};
    uint8_t received = 0;
    EXPECT_FALSE(ModbusTransact(c.socket, BuildReadInputRegister(kRegKeepAlive), reply, received,
                                kKeepAliveTimeoutMs));
    EXPECT_EQ(received, 0);
    rt::Sleep(120);  // the late reply is there now
    EXPECT_EQ(ReadModuleId(c.socket, 0), 0x00A0);
}

TEST(ModbusTransact, AFrameTooLongForTheBufferIsNoReply) {
    std::atomic<int> n{0};
    Connected c([&](const Frame& rq) {
        if (n++ == 0) {
            Frame big = FakeResponder::Reply(rq, std::vector<uint8_t>(300, 0x55));
            return FakeResponder::Now(big);
        }
        return FakeResponder::Now(FakeResponder::Reply(rq, OneRegister(16)));
    });
    EXPECT_EQ(ReadModuleId(c.socket, 0), 0);
    rt::Sleep(50);
    EXPECT_EQ(ReadModuleId(c.socket, 0), 16);
}

TEST(ModbusTransact, ADroppedConnectionIsNoReply) {
    Connected c([](const Frame&) {
        FakeAnswer a;
        a.close = true;
        return a;
    });
    ReplyBuffer reply{};
    uint8_t received = 0;
    EXPECT_FALSE(ModbusTransact(c.socket, BuildReadInputRegister(0x0240), reply, received,
                                TransactTimeoutMs));
    EXPECT_FALSE(ModbusTransact(c.socket, BuildReadInputRegister(0x0240), reply, received,
                                TransactTimeoutMs));
}

namespace {

// The calls of the order table's steps, each one transaction; CatchUp waits
// until the station has answered everything.
enum class Call { ModuleId, ModuleMode, KeepAlive, PreOp, CatchUp };

Frame RequestOf(Call call) {
    switch (call) {
        case Call::ModuleId:
            return BuildReadInputRegister(RegIomModuleId + 3);
        case Call::ModuleMode:
            return BuildReadInputRegister(RegIomNmtState + 3);
        case Call::KeepAlive:
            return BuildReadInputRegister(kRegKeepAlive);
        default:
            return BuildCommandWrite(CmdNmt, 3, NmtToPreOp);
    }
}

// The station's reply: slot 3 holds a KB-523 (ID 98) in its bootloader
// (mode 8), the keep-alive register reads 32 (a KB-510's ID), writes are
// echoed and any other read gives 0.
Frame StationReply(const Frame& rq) {
    if (rq[7] == kFnWriteMultipleRegisters)
        return FakeResponder::Reply(rq, {rq[8], rq[9], rq[10], rq[11]});
    if (rq[7] != kFnReadInputRegisters && rq[7] != kFnReadHoldingRegisters)
        return FakeResponder::Reply(rq, {1, 0});
    uint16_t value = 0;
    if (rq == RequestOf(Call::ModuleId)) value = 98;
    if (rq == RequestOf(Call::ModuleMode)) value = kModeBootloader;
    if (rq == RequestOf(Call::KeepAlive)) value = 32;
    return FakeResponder::Reply(rq, OneRegister(value));
}

// The program's time-out of a call.
uint16_t TimeoutOf(Call call) {
    return call == Call::KeepAlive ? kKeepAliveTimeoutMs : TransactTimeoutMs;
}

// What a transaction shows: the label's text for a module ID, the value of
// another read, or that a command was answered.
std::string Shown(Call call, FlashSocket& socket, uint16_t timeoutMs) {
    const Frame rq = RequestOf(call);
    ReplyBuffer reply{};
    uint8_t n = 0;
    if (!ModbusTransact(socket, rq, reply, n, timeoutMs)) return "no reply";
    if (!PassesExceptionCheck(rq, reply.data(), n)) return "exception";
    if (call == Call::PreOp) return "answered";
    const uint16_t value = static_cast<uint16_t>(reply[n - 2] << 8 | reply[n - 1]);
    return call == Call::ModuleId ? ModuleNameText(value) : std::to_string(value);
}

}  // namespace

TEST(ModbusTransact, ALateReplyNeverAnswersALaterTransaction) {
    // The station answers in order: a late reply holds back the answers to
    // the requests behind it. Only the first request is answered late, in
    // pieces (the pause before each, and up to which byte of the reply).
    struct Step {
        Call call;
        const char* shows = "";
        bool stationBusy = false;  // sent while the late reply is owed: no reply is right too
        uint16_t timeoutMs = 0;    // 0: the program's own
    };
    struct Piece {
        int delayMs;
        size_t upTo;
    };
    constexpr size_t kEnd = 255;
    struct Case {
        const char* what;
        std::vector<Piece> late;  // nothing: no request is ever answered
        bool exception;           // the late reply is an exception reply
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"module ID 1300 ms late, then the mode read",
         {{1300, kEnd}},
         false,
         {{Call::ModuleId, "no reply"},
          {Call::ModuleMode, "8", true},
          {Call::CatchUp},
          {Call::ModuleMode, "8"}}},
        {"keep-alive 1250 ms late, then slot 3's module ID",
         {{1250, kEnd}},
         false,
         {{Call::KeepAlive, "no reply"},
          {Call::ModuleId, "KB-523", true},
          {Call::CatchUp},
          {Call::ModuleId, "KB-523"}}},
        {"exception 1300 ms late, then the next command",
         {{1300, kEnd}},
         true,
         {{Call::PreOp, "no reply"},
          {Call::PreOp, "answered", true},
          {Call::CatchUp},
          {Call::PreOp, "answered"}}},
        // The next read's order mark waits for the late reply within the
        // read's time (made ample here, for a loaded machine).
        {"keep-alive 150 ms late, then a read with time to wait for it",
         {{150, kEnd}},
         false,
         {{Call::KeepAlive, "no reply"}, {Call::ModuleId, "KB-523", false, 2000}}},
        {"keep-alive cut off after its header, the rest 100 ms later",
         {{50, 7}, {100, kEnd}},
         false,
         {{Call::KeepAlive, "no reply"}, {Call::ModuleId, "KB-523", false, 2000}}},
        {"keep-alive cut off inside its header, the rest 1250 ms later",
         {{50, 4}, {1250, kEnd}},
         false,
         {{Call::KeepAlive, "no reply"},
          {Call::ModuleId, "KB-523", true},
          {Call::CatchUp},
          {Call::ModuleId, "KB-523"}}},
        {"keep-alive 1250 ms late in pieces",
         {{1250, 9}, {60, kEnd}},
         false,
         {{Call::KeepAlive, "no reply"},
          {Call::ModuleId, "KB-523", true},
          {Call::CatchUp},
          {Call::ModuleId, "KB-523"}}},
        {"a station that never answers",
         {},
         false,
         {{Call::ModuleId, "no reply"},
          {Call::ModuleMode, "no reply"},
          {Call::KeepAlive, "no reply"},
          {Call::ModuleMode, "no reply"},
          {Call::PreOp, "no reply"}}},
    };
    for (const Case& c : cases) {
        std::atomic<int> n{0};
        Connected conn([&](const Frame& rq) {
            if (c.late.empty()) return FakeAnswer{};
            if (n++ > 0) return FakeResponder::Now(StationReply(rq));
            const Frame reply =
                c.exception ? FakeResponder::ExceptionReply(rq, 4) : StationReply(rq);
            FakeAnswer a;
            size_t from = 0;
            for (const Piece& p : c.late) {
                const size_t to = std::min(p.upTo, reply.size());
                a.pieces.push_back({p.delayMs, Frame(reply.begin() + static_cast<long>(from),
                                                     reply.begin() + static_cast<long>(to))});
                from = to;
            }
            return a;
        });
        bool caughtUp = false;
        uint32_t total = 0;
        for (const Step& step : c.steps) {
            const auto waitIdle = [&] {
                return rt::WaitUntil([&] { return conn.responder.Idle(); }, 5000);
            };
            if (step.call == Call::CatchUp) {
                ASSERT_TRUE(waitIdle()) << c.what;
                caughtUp = true;
                continue;
            }
            const size_t sentBefore = conn.responder.Requests().size();
            const uint16_t timeoutMs = step.timeoutMs ? step.timeoutMs : TimeoutOf(step.call);
            const uint32_t t0 = rt::GetTickCount();
            const std::string shown = Shown(step.call, conn.socket, timeoutMs);
            const uint32_t took = rt::GetTickCount() - t0;
            total += took;
            // The dialog is never held past the time-out.
            EXPECT_LT(took, timeoutMs + 1000u) << c.what;
            if (c.late.empty()) {
                EXPECT_GE(took, timeoutMs - 1u) << c.what;
            }
            if (step.stationBusy && shown == "no reply") continue;
            EXPECT_EQ(shown, step.shows) << c.what;
            // Once everything is answered, the request goes out alone.
            if (caughtUp) {
                ASSERT_TRUE(waitIdle()) << c.what;
                const auto sent = conn.responder.Requests();
                EXPECT_EQ(
                    std::vector<Frame>(sent.begin() + static_cast<long>(sentBefore), sent.end()),
                    std::vector<Frame>{RequestOf(step.call)})
                    << c.what;
            }
        }
        if (c.late.empty()) {
            // Each transaction cost its time-out and no more, and a request
            // whose order mark was not answered never went out.
            EXPECT_LT(total, 2500u) << c.what;
            ASSERT_TRUE(rt::WaitUntil([&] { return conn.responder.Requests().size() >= 5; }, 5000));
            const auto sent = conn.responder.Requests();
            ASSERT_EQ(sent.size(), 5u);
            EXPECT_EQ(sent.front(), RequestOf(Call::ModuleId));
            EXPECT_EQ(sent.back(), RequestOf(Call::PreOp));
            EXPECT_EQ(std::count(sent.begin(), sent.end(), RequestOf(Call::ModuleMode)), 0);
            EXPECT_EQ(std::count(sent.begin(), sent.end(), RequestOf(Call::KeepAlive)), 0);
        }
    }
}

// ---- The order rule against a model station --------------------------------
//
// The station runs on the test's own clock and answers one connection's
// requests one after the other: each after its time (past the time-out too),
// or never (lost), or with an exception reply (refused, marks excepted: they
// read what the station always answers); a gateway may send a reply once more,
// up to 2 s later. Each read answers values of its own. Schedules run the real
// ModbusTransact and shrink to a minimal one; RC_PARAMS=max_success=N sets
// how many run.

namespace {

enum class Req : uint8_t { ModuleId, KeepAlive, Status, Command, Chunk };

struct Fate {
    enum Kind : uint8_t { Answer, Lose, Refuse } kind = Answer;
    uint16_t delayMs = 2;  // the station's time for it, once it has done the ones before
    int copyGapMs = -1;    // 0 or more: the reply comes once more, this long after
};

struct Step {
    Req req = Req::ModuleId;
    uint8_t slot = 0;
    uint16_t pauseMs = 0;  // before the transaction
    Fate mark, request;    // the station's way with the step's order mark, if one goes, and request
};

std::ostream& operator<<(std::ostream& os, const Fate& f) {
    os << (f.kind == Fate::Lose     ? "lost "
           : f.kind == Fate::Refuse ? "refused "
                                    : "answered ")
       << f.delayMs << "ms";
    return f.kind != Fate::Lose && f.copyGapMs >= 0 ? os << " copied +" << f.copyGapMs << "ms" : os;
}

std::ostream& operator<<(std::ostream& os, Req r) {
    const char* const names[] = {"ModuleId", "KeepAlive", "UpgradeStatus", "Command", "Chunk"};
    return os << names[static_cast<int>(r)];
}

std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << "{" << s.req << "(" << int{s.slot} << ") after " << s.pauseMs << "ms; mark "
              << s.mark << "; request " << s.request << "}";
}

Frame RequestFrame(const Step& s) {
    const std::vector<uint8_t> chunk(1 + 40 * s.slot, 0x5A);  // quantities differ by slot
    switch (s.req) {
        case Req::ModuleId:
            return BuildReadInputRegister(RegIomModuleId + s.slot);
        case Req::KeepAlive:
            return BuildReadInputRegister(kRegKeepAlive);
        case Req::Status:
            return BuildReadUpgradeStatus(s.slot);
        case Req::Command:
            return BuildCommandWrite(CmdFwUpdate, s.slot, FwEnterBootloader);
        default:
            return BuildChunkFrame(s.slot, chunk.data(), chunk.size());
    }
}

bool IsMark(const Frame& f) {
    return std::count(kOrderMarkFunctions.begin(), kOrderMarkFunctions.end(), f[7]) > 0;
}

class ModelStation final : public FrameLink {
  public:
    explicit ModelStation(bool copies) : copies_(copies) {}
    uint32_t Now() const override { return now_; }
    UnresolvedRequests& Unresolved() override { return unresolved_; }

    bool Send(const uint8_t* data, size_t len, uint32_t /*deadline*/) override {
        const Frame f(data, data + len);
        const bool mark = IsMark(f);
        if (!mark) CheckMayGo(f);
        marks_ += mark;
        sinceMark_ = mark ? std::nullopt : sinceMark_;
        request_ = mark ? request_ : sent_.size();
        const Fate& fate = mark ? markFate_ : requestFate_;
        busyUntil_ = std::max(busyUntil_, now_) + fate.delayMs;
        sent_.push_back({f, {}, step_});
        if (fate.kind == Fate::Lose) return true;
        sent_.back().reply = fate.kind == Fate::Refuse ? FakeResponder::ExceptionReply(f, 2)
                                                       : Answer(f, sent_.size());
        arrivals_[{busyUntil_, order_++}] = {sent_.size() - 1, false};
        if (fate.copyGapMs >= 0)
            arrivals_[{busyUntil_ + static_cast<uint32_t>(fate.copyGapMs), order_++}] = {
                sent_.size() - 1, true};
        return true;
    }

    size_t ReceiveFrame(uint8_t* buf, size_t cap, uint32_t deadline) override {
        const auto next = arrivals_.begin();
        if (next == arrivals_.end() || next->first.first > std::max(now_, deadline)) {
            now_ = std::max(now_, deadline);
            return 0;
        }
        now_ = std::max(now_, next->first.first);
        last_ = next->second;
        sinceMark_ = last_;
        Sent& s = sent_[last_.sent];
        s.arrived = s.arrived || !last_.copy;
        arrivals_.erase(next);
        std::copy(s.reply.begin(), s.reply.end(), buf);
        return std::min(cap, s.reply.size());
    }

    // The fates of the next transaction's mark and request.
    void Begin(size_t step, const Fate& mark, const Fate& request) {
        step_ = step, markFate_ = mark, requestFate_ = request, marks_ = 0;
    }
    void Idle(uint32_t ms) { now_ += ms; }
    // Until the station has done everything and every frame on its way came.
    void IdleUntilQuiet() {
        now_ =
            std::max({now_, busyUntil_, arrivals_.empty() ? 0 : arrivals_.rbegin()->first.first});
    }
    int Marks() const { return marks_; }
    const std::string& Problem() const { return problem_; }

    // The frame a transaction took is its request's reply; with copies also
    // a copy (it met the request: nothing tells them apart), or the reply of
    // a request that itself took another frame (replies then run one behind).
    void CheckTaken() {
        const bool own = !last_.copy && last_.sent == request_;
        if (!own && !(copies_ && (last_.copy || sent_[last_.sent].tookOther)))
            Fail("took " + Describe(last_.sent) + (last_.copy ? "'s copy" : "'s reply"));
        sent_[request_].tookOther = !own;
    }

  private:
    struct Origin {
        size_t sent = 0;
        bool copy = false;
    };
    struct Sent {
        Frame frame, reply;  // no reply: lost
        size_t step;
        bool arrived = false, tookOther = false;
    };

    // A request goes only when no earlier reply that could be taken for its
    // own is still to come, and after its mark only on a mark's own reply.
    void CheckMayGo(const Frame& f) {
        for (size_t j = 0; j < sent_.size(); ++j) {
            const Sent& e = sent_[j];
            if (!IsMark(e.frame) && !e.reply.empty() && !e.arrived && !(copies_ && e.tookOther) &&
                ReplyFits(f, e.reply.data(), e.reply.size()))
                Fail("went while " + Describe(j) + "'s reply was still to come");
        }
        if (marks_ > 0 &&
            (!sinceMark_ || sinceMark_->copy || !IsMark(sent_[sinceMark_->sent].frame)))
            Fail("went after its mark on " + (sinceMark_ ? Describe(sinceMark_->sent) : "nothing") +
                 (sinceMark_ && sinceMark_->copy ? "'s copy" : "'s reply"));
    }

    static Frame Answer(const Frame& rq, size_t value) {
        if (rq[7] == kFnWriteMultipleRegisters)
            return FakeResponder::Reply(rq, {rq[8], rq[9], rq[10], rq[11]});
        const size_t quantity = static_cast<size_t>(rq[10] << 8 | rq[11]);
        const size_t count = rq[7] == kFnReadCoils || rq[7] == kFnReadDiscreteInputs
                                 ? (quantity + 7) / 8
                                 : 2 * quantity;
        std::vector<uint8_t> data(1 + count, static_cast<uint8_t>(value));
        data[0] = static_cast<uint8_t>(count);
        if (count > 1) data[1] = static_cast<uint8_t>(value >> 8);
        return FakeResponder::Reply(rq, data);
    }

    std::string Describe(size_t j) const {
        return "step " + std::to_string(sent_[j].step) + "'s " +
               (IsMark(sent_[j].frame) ? "mark" : "request") + " (function " +
               std::to_string(sent_[j].frame[7]) + ")";
    }
    void Fail(const std::string& what) {
        if (problem_.empty()) problem_ = "step " + std::to_string(step_) + "'s request " + what;
    }

    const bool copies_;
    uint32_t now_ = 1000, busyUntil_ = 0;
    uint64_t order_ = 0;
    UnresolvedRequests unresolved_;
    std::vector<Sent> sent_;
    std::map<std::pair<uint32_t, uint64_t>, Origin> arrivals_;  // by time, then as sent
    Origin last_;
    std::optional<Origin> sinceMark_;  // the last frame that came after this step's mark
    size_t step_ = 0, request_ = 0;
    int marks_ = 0;
    Fate markFate_, requestFate_;
    std::string problem_;
};

rc::Gen<Fate> GenFate(bool refusals, bool copies) {
    namespace gen = rc::gen;
    using K = Fate::Kind;
    return gen::build<Fate>(
        gen::set(&Fate::kind, gen::weightedElement<K>(
                                  {{8, K::Answer}, {2, K::Lose}, {refusals ? 1u : 0u, K::Refuse}})),
        gen::set(&Fate::delayMs,
                 gen::weightedOneOf<uint16_t>({{6, gen::inRange<uint16_t>(0, 20)},
                                               {3, gen::inRange<uint16_t>(0, 400)},
                                               {1, gen::inRange<uint16_t>(0, 3000)}})),
        gen::set(&Fate::copyGapMs,
                 gen::weightedOneOf<int>(
                     {{4, gen::just(-1)}, {copies ? 1u : 0u, gen::inRange(0, 2000)}})));
}

rc::Gen<Req> GenReq() {
    return rc::gen::element(Req::ModuleId, Req::KeepAlive, Req::Status, Req::Command, Req::Chunk);
}

rc::Gen<Step> GenStep(bool copies) {
    namespace gen = rc::gen;
    return gen::build<Step>(
        gen::set(&Step::req, GenReq()), gen::set(&Step::slot, gen::inRange<uint8_t>(0, 4)),
        gen::set(&Step::pauseMs,
                 gen::weightedOneOf<uint16_t>(
                     {{3, gen::just<uint16_t>(0)}, {1, gen::inRange<uint16_t>(0, 1000)}})),
        gen::set(&Step::mark, GenFate(false, copies)),
        gen::set(&Step::request, GenFate(true, copies)));
}

// A schedule, then, once all of it has come, two requests (slot 3) the
// station answers at once: each of those gets its own reply. Every
// transaction sends at most one mark, none before one failed, and leaves a
// short list of what is owed: a request of each of the two functions and
// runs of marks around them.
void CheckOrderRule(bool copies) {
    const auto steps = *rc::gen::container<std::vector<Step>>(GenStep(copies));
    const auto after = *rc::gen::container<std::vector<Req>>(2, GenReq());
    ModelStation station(copies);
    int failed = 0;
    const auto run = [&](size_t number, const Step& s) {
        station.Idle(s.pauseMs);
        station.Begin(number, s.mark, s.request);
        ReplyBuffer reply{};
        uint8_t n = 0;
        const uint16_t timeoutMs =
            s.req == Req::KeepAlive ? kKeepAliveTimeoutMs : TransactTimeoutMs;
        const bool ok = ModbusTransact(station, RequestFrame(s), reply, n, timeoutMs);
        if (ok) station.CheckTaken();
        if (!station.Problem().empty()) RC_FAIL(station.Problem());
        RC_ASSERT(station.Marks() <= (failed > 0 ? 1 : 0));
        RC_ASSERT(station.Unresolved().Entries() <= 5u);
        failed += ok ? 0 : 1;
        return ok;
    };
    for (size_t i = 0; i < steps.size(); ++i) run(i, steps[i]);
    station.IdleUntilQuiet();
    for (size_t i = 0; i < after.size(); ++i)
        RC_ASSERT(run(steps.size() + i, Step{after[i], 3, 0, Fate{}, Fate{}}));
}

}  // namespace

RC_GTEST_PROP(ModbusTransact, RepliesAreTakenInOrderFromALateLossyStation, ()) {
    CheckOrderRule(false);
}

RC_GTEST_PROP(ModbusTransact, RepliesAreTakenInOrderFromAStationWhoseGatewayCopiesReplies, ()) {
    CheckOrderRule(true);
}
