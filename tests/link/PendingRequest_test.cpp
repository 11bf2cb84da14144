#include "link/PendingRequest.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "config/NodeConfig.h"
#include "link/LiveValues.h"
#include "link/RegisterMap.h"
#include "link/ReplyDispatcher.h"
#include "loopback_support.h"
#include "platform/EventWait.h"
#include "platform/diag.h"
#include "platform/dialogs.h"
#include "platform/ticks.h"
#include "station_model_support.h"
#include "tests/support/ConfigRecords.h"
#include "tests/support/ScriptedDialogs.h"

TEST(PendingRequestKey, NumbersAndOutcomes) {
    EXPECT_EQ(KeyNumber("0"), 0);
    EXPECT_EQ(KeyNumber("-1"), -1);
    EXPECT_EQ(KeyNumber("33024"), 33024);
    for (const char* bad : {"", "-", "-0", "007", " 1", "1 ", "1a", "abc", "99999999999"})
        EXPECT_FALSE(KeyNumber(bad)) << '"' << bad << '"';

    EXPECT_EQ(ClassifyKey(KeyDone), ReplyOutcome::Done);
    EXPECT_EQ(ClassifyKey(KeyErrorReply), ReplyOutcome::Refused);
    EXPECT_EQ(ClassifyKey("1"), ReplyOutcome::TimedOut);
    EXPECT_EQ(ClassifyKey("33024"), ReplyOutcome::TimedOut);
    // A key that names no request is a failure, never a success.
    EXPECT_EQ(ClassifyKey(""), ReplyOutcome::Failed);
    EXPECT_EQ(ClassifyKey("-2"), ReplyOutcome::Failed);
    EXPECT_EQ(ClassifyKey("Controller"), ReplyOutcome::Failed);

    EXPECT_STREQ(OutcomeText(ReplyOutcome::TimedOut), "Response Timeout");
    EXPECT_STREQ(OutcomeText(ReplyOutcome::Refused), "Receive Error Messages");
    EXPECT_STREQ(OutcomeText(ReplyOutcome::Done), "");
    EXPECT_STREQ(OutcomeText(ReplyOutcome::Failed), "");
}

class SendAndWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetConfigRecordsForStartup();
        ResetLiveValues();
        ConfigReal[0].NetID = 1;
        nxlink::ResetModbusGate(ws);
        rt::SetDialogs(&dialogs);
        ConnectModbusReplyHandler(ws);
        peer.Accept(ws);
    }
    void TearDown() override {
        ws.Close();
        rt::SetDialogs(nullptr);
    }
    // A controller status reply with McuStatus = role.
    static Bytes McuStatusReply(uint16_t role) {
        std::vector<uint16_t> regs(42, 0);
        regs[0] = role;
        return RegistersReply(1, FcReadInputRegisters, regs);
    }
    // The peer answers each request that reaches it with `reply`.
    void AnswerWith(const Bytes& reply) {
        peer.OnReceived([this, reply](const Bytes&) { peer.Send(reply); });
    }
    // Sends a read of `quantity` registers at `start` under `key` and waits
    // up to timeoutMs; returns the outcome and the time waited.
    std::pair<ReplyOutcome, uint32_t> Ask(const std::string& key, uint32_t timeoutMs,
                                          uint16_t start = RegMcuStatus.Start,
                                          uint16_t quantity = 42,
                                          uint8_t function = FcReadInputRegisters) {
        const uint32_t t0 = rt::GetTickCount();
        const ReplyOutcome o =
            SendRequestAndWait(ws, key, BuildReadRequest(1, function, start, quantity), timeoutMs);
        return {o, rt::GetTickCount() - t0};
    }

    rt::ScriptedDialogs dialogs;
    rt::WinsockControl ws;
    LoopbackPeer peer;
};

// A stored reply ends the wait at once; anything else waits its time out.
TEST_F(SendAndWaitTest, OutcomesAndWaits) {
    struct Case {
        const char* name;
        std::optional<Bytes> reply;
        uint16_t start, quantity;
        uint8_t function;
        ReplyOutcome outcome;
        bool waitsItOut;
    } const cases[] = {
        {"its reply stored", McuStatusReply(0x20), RegMcuStatus.Start, 42, FcReadInputRegisters,
         ReplyOutcome::Done, false},
        {"no reply", std::nullopt, RegCfgVersions.Start, 2, FcReadInputRegisters,
         ReplyOutcome::TimedOut, true},
        // The keep-alive's reply (byte count 18) completes nothing under "4".
        {"a reply no rule of its key takes",
         RegistersReply(1, FcReadInputRegisters, std::vector<uint16_t>(9, 7)), RegKeepAlive.Start,
         RegKeepAlive.Quantity, FcReadInputRegisters, ReplyOutcome::TimedOut, true},
        {"a refusal", MakeReply(1, 0x83, {0x02}), 0, 128, FcReadHoldingRegisters,
         ReplyOutcome::Refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nxlink::ResetModbusGate(ws);
        ConfigReal[0].McuStatus = 0;
        peer.OnReceived(nullptr);
        if (c.reply) AnswerWith(*c.reply);
        const auto [outcome, waited] = Ask(KeyMcuStatus, 300, c.start, c.quantity, c.function);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(waited >= 300, c.waitsItOut) << waited << " ms";
        EXPECT_EQ(ConfigReal[0].McuStatus, c.outcome == ReplyOutcome::Done ? 0x20 : 0);
    }
}

// A keyless write sent while a read waits for its reply returns at once and
// goes on the wire only after that reply: the read is stored, then the write
// goes.
TEST_F(SendAndWaitTest, KeylessWriteWaitsForTheReplyOutstanding) {
    const ModbusFrame read = BuildReadRequest(1, FcReadInputRegisters, RegCfgNmtState.Start, 8);
    const ModbusFrame write = BuildWriteSingleCoil(1, 0x25, 0xFF);
    SendKeyedRequest(ws, KeyConfigRead(RegCfgNmtState.Start), read);
    ASSERT_TRUE(peer.WaitReceived(read.size()));
    SendModbusRequest(ws, write);
    EXPECT_EQ(peer.Received(), read);
    peer.Send(RegistersReply(1, FcReadInputRegisters, {32, 32, 16, 1, 1, 1, 1, 64}));
    ASSERT_TRUE(peer.WaitReceived(read.size() + write.size()));
    EXPECT_EQ(ConfigReal[0].NMTState(7), 64);
    Bytes both = read;
    both.insert(both.end(), write.begin(), write.end());
    EXPECT_EQ(peer.Received(), both);
    peer.Send(MakeReply(1, FcWriteSingleCoil, {0x00, 0x25, 0xFF, 0x00}));
    EXPECT_TRUE(PumpUntil([&] { return !nxlink::ModbusGateBusy(ws); }));
}

TEST_F(SendAndWaitTest, WaitsInProgressAreCountedAndNest) {
    EXPECT_EQ(ModbusWaitsInProgress(), 0);
    int seenOuter = -1, seenInner = -1;
    QTimer::singleShot(0, [&] {
        seenOuter = ModbusWaitsInProgress();
        // A nested sender (a timer handler) waits inside the outer wait.
        QTimer::singleShot(0, [&] { seenInner = ModbusWaitsInProgress(); });
        Ask(KeyConfigRead(RegCfgVersions.Start), 10, RegCfgVersions.Start, 2);
    });
    Ask(KeyMcuStatus, 40);
    EXPECT_EQ(seenOuter, 1);
    EXPECT_EQ(seenInner, 2);
    EXPECT_EQ(ModbusWaitsInProgress(), 0);
}

TEST_F(SendAndWaitTest, SendOnAClosedConnectionRaises) {
    ws.Close();
    try {
        SendRequestAndWait(ws, KeyMcuStatus,
                           BuildReadRequest(1, FcReadInputRegisters, RegMcuStatus.Start, 42), 100);
        ADD_FAILURE() << "no error raised";
    } catch (const rt::RuntimeError& e) {
        EXPECT_EQ(e.Number(), rt::sckBadState);
    }
}

// ---- The send path against a model station, in real time ---------------------
namespace {

// A model station played by a loopback peer on the real clock, and the link's
// side as the program drives it: every request of the schedule under a key of
// its own, replies dispatched by Record, which notes what it was handed.
class RealTimeRun {
  public:
    explicit RealTimeRun(const model::Schedule& s) : schedule_(s), station_(s) {
        clock_.start();
        due_.setSingleShot(true);
        due_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&due_, &QTimer::timeout, [this] { Deliver(); });
        peer_.OnReceived([this](const Bytes& b) { Receive(b); });
        nxlink::ResetModbusGate(ws_);
        QObject::connect(&ws_, &rt::WinsockControl::DataArrival, &ws_,
                         [this](qint64) { nxlink::TakeModbusReplies(ws_, Record); });
        peer_.Accept(ws_);
        current_ = this;
        nxlink::TakeModbusReplies(ws_, Record);  // the link dispatches with Record from now on
    }
    ~RealTimeRun() {
        ws_.Close();
        nxlink::ResetModbusGate(ws_);
        current_ = nullptr;
    }

    // Plays the schedule (judged sends wait inside whatever runs when their
    // time comes), heals the station and polls as the monitor does until a
    // poll is answered; returns what went wrong.
    std::vector<std::string> Go() {
        uint32_t at = 0;
        for (size_t i = 0; i < schedule_.Actions.size(); ++i) {
            at += schedule_.Actions[i].GapMs;
            QTimer::singleShot(at, Qt::PreciseTimer, &actions_, [this, i] { Act(i); });
        }
        if (!rt::WaitUntil([&] { return done_ == schedule_.Actions.size(); }, 60000))
            Fail("the schedule did not end");
        station_.Heal(Now());
        Arm();
        // A lost request and a mark may each cost a give-up time learnt before.
        const uint32_t within = 3000 + 2 * nxlink::GateOf(ws_).GiveUpMs();
        QTimer monitor;
        QObject::connect(&monitor, &QTimer::timeout, [this] {
            if (nxlink::ModbusGateBusy(ws_)) return;
            model::Request poll = model::MakeRequest(static_cast<model::Ask>(polls_ % 6), 0);
            poll.Key = std::to_string(kFirstPollKey + polls_++);
            Send(poll);
        });
        monitor.start(100);
        if (!rt::WaitUntil([&] { return back_; }, within))
            Fail("no poll dispatched within " + std::to_string(within) + " ms of the healing");
        monitor.stop();
        for (const Dispatched& d : dispatched_) CheckDispatched(d);
        for (size_t i = 0; i < writes_.size(); ++i) CheckWrite(i);
        return failures_;
    }

  private:
    static constexpr long kFirstPollKey = 5000;
    struct Asked {
        model::Request Req;
        uint32_t AtMs = 0;
    };
    struct Dispatched {
        std::string Key;
        Bytes Reply;
        uint32_t AtMs = 0;
        bool CopiesSeen = false;  // the gate had seen the station send a copy
        bool CopyBefore = false;  // the station had sent a copy
    };

    uint32_t Now() const { return static_cast<uint32_t>(clock_.elapsed()); }
    void Fail(const std::string& what) {
        failures_.push_back("at " + std::to_string(Now()) + " ms: " + what);
    }

    static DispatchResult Record(std::span<const uint8_t> reply, std::string& key) {
        RealTimeRun& r = *current_;
        const Bytes bytes(reply.begin(), reply.end());
        r.dispatched_.push_back(
            {key, bytes, r.Now(), nxlink::GateOf(r.ws_).CopiesSeen(), r.copyBefore_});
        const auto it = r.asked_.find(key);
        if (KeyNumber(key).value_or(0) >= kFirstPollKey && it != r.asked_.end() &&
            r.station_.IsGenuineOfIdentity(bytes, it->second.Req.Frame))
            r.back_ = true;
        key = KeyDone;
        return {DispatchOutcome::Stored, 0, {}};
    }

    void Act(size_t i) {
        const model::Action& a = schedule_.Actions[i];
        if (schedule_.ChangeValues) station_.NextEpoch();
        model::Request req = model::MakeRequest(a.What, a.Param);
        if (req.Role != nxlink::RequestRole::Write) req.Key = std::to_string(1000 + i);
        Send(req);
        ++done_;
    }

    void Send(const model::Request& req) {
        using nxlink::RequestRole;
        program_.insert(req.Frame);
        asked_[req.Key] = {req, Now()};
        try {
            if (req.Role == RequestRole::Write) {
                writes_.push_back(req.Frame);
                SendModbusRequest(ws_, req.Frame);
            } else if (req.WaitMs == 0) {
                SendKeyedRequest(ws_, req.Key, req.Frame);
            } else if (SendRequestAndWait(ws_, req.Key, req.Frame, req.WaitMs, req.Role) ==
                           ReplyOutcome::Done &&
                       std::none_of(dispatched_.begin(), dispatched_.end(),
                                    [&](const Dispatched& d) { return d.Key == req.Key; })) {
                Fail("request " + req.Key + " done without a reply dispatched under its key");
            }
        } catch (const rt::RuntimeError& e) {
            Fail("request " + req.Key + " raised " + e.Description());
        }
    }

    // The peer frames the requests by their MBAP length and hands each to the
    // station, counting them from 1.
    void Receive(const Bytes& b) {
        in_.insert(in_.end(), b.begin(), b.end());
        while (in_.size() >= 6 && in_.size() >= 6u + (in_[4] << 8 | in_[5])) {
            const ModbusFrame frame(in_.begin(), in_.begin() + 6 + (in_[4] << 8 | in_[5]));
            in_.erase(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(frame.size()));
            received_.push_back(frame);
            station_.Receive(frame, received_.size(), program_.contains(frame), Now());
        }
        Arm();
    }

    void Arm() {
        if (const std::optional<uint32_t> next = station_.NextDue())
            due_.start(static_cast<int>(std::max<int64_t>(0, int64_t{*next} - Now())));
    }

    void Deliver() {
        for (const model::Delivery& d : station_.Due(Now())) {
            peer_.Send(d.Data);
            if (d.From.What == model::Origin::Copy) {
                copies_.emplace_back(d.Data, Now());
                copyBefore_ = true;
            }
            if (d.From.What != model::Origin::Junk && !d.RestAtMs)
                whole_.insert(*station_.GenuineReply(d.From.Request));
        }
        Arm();
    }

    // A dispatched reply is one the station sent whole, and one of its
    // request's identity, or a copy that met the request, or (until the
    // link has seen a copy) anything the first copy displaced. An echo or a
    // refusal matters only to a judged sender.
    void CheckDispatched(const Dispatched& d) {
        const auto it = asked_.find(d.Key);
        if (it == asked_.end() || d.Key.empty()) return Fail("reply under unknown key " + d.Key);
        const Asked& a = it->second;
        const std::string what = rt::HexBytes(d.Reply.data(), d.Reply.size()) + " under key " +
                                 d.Key + " (" + model::Name(a.Req.What) + ")";
        if (!whole_.contains(d.Reply))
            return Fail("dispatched what the station never sent: " + what);
        const bool stores = d.Reply.size() > 7 && d.Reply[7] <= FcReadInputRegisters;
        if ((!stores && a.Req.Role != nxlink::RequestRole::Judged) ||
            station_.IsGenuineOfIdentity(d.Reply, a.Req.Frame) || (d.CopyBefore && !d.CopiesSeen))
            return;
        for (const auto& [copy, at] : copies_)
            if (copy == d.Reply && at >= a.AtMs && at <= d.AtMs) return;
        Fail("dispatched another request's reply: " + what);
    }

    // A write reached the station, or a newer write of the same output did.
    void CheckWrite(size_t i) {
        for (size_t j = i; j < writes_.size(); ++j)
            if ((j == i || std::equal(writes_[j].begin() + 7, writes_[j].begin() + 10,
                                      writes_[i].begin() + 7)) &&
                std::find(received_.begin(), received_.end(), writes_[j]) != received_.end())
                return;
        Fail("write never reached the station: " +
             rt::HexBytes(writes_[i].data(), writes_[i].size()));
    }

    static inline RealTimeRun* current_ = nullptr;
    const model::Schedule& schedule_;
    model::Station station_;
    QElapsedTimer clock_;
    LoopbackPeer peer_;
    rt::WinsockControl ws_;
    QTimer due_;
    QObject actions_;  // the schedule's pending actions die with the run
    Bytes in_;
    std::vector<ModbusFrame> received_;
    std::set<ModbusFrame> program_;
    std::map<std::string, Asked> asked_;
    std::vector<Dispatched> dispatched_;
    std::set<Bytes> whole_;
    std::vector<std::pair<Bytes, uint32_t>> copies_;
    std::vector<ModbusFrame> writes_;
    bool copyBefore_ = false;
    bool back_ = false;
    size_t done_ = 0;
    long polls_ = 0;
    std::vector<std::string> failures_;
};

// Checks a RapidCheck property `count` times, unless the run's own RC_PARAMS
// sets max_success: each case here takes real seconds.
template <class Testable>
void CheckProperty(int count, Testable&& testable) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    rc::detail::TestMetadata metadata;
    metadata.id = std::string(info->test_suite_name()) + "/" + info->name();
    metadata.description = info->name();
    rc::detail::TestParams params = rc::detail::configuration().testParams;
    const char* set = std::getenv("RC_PARAMS");
    if (std::getenv("NX_RC_PARAMS_GIVEN") == nullptr || set == nullptr ||
        std::string_view(set).find("max_success") == std::string_view::npos)
        params.maxSuccess = count;
    const rc::detail::TestResult result =
        rc::detail::checkTestable(std::forward<Testable>(testable), metadata, params);
    std::ostringstream os;
    rc::detail::printResultMessage(result, os);
    if (!result.template is<rc::detail::SuccessResult>()) FAIL() << os.str();
    std::cout << os.str() << "\n";
}

}  // namespace

// Over short schedules of delays, losses, copies, splits and junk played in
// real time, every reply the send path dispatches is one the station sent,
// of its request's identity (or a copy that met it); a poll is dispatched
// soon after the station heals; and every write reaches the station.
TEST(PendingRequest, SendPathHoldsAgainstAModelStationInRealTime) {
    CheckProperty(3, [] {
        const model::Schedule s = *model::GenShortSchedule();
        std::string failures;
        for (const std::string& f : RealTimeRun(s).Go()) failures += f + "\n";
        // Timing may decide whether a shrunk schedule fails again: each
        // failing one is shown as it fails.
        if (!failures.empty()) std::cerr << "failing schedule:\n" << s << "\n" << failures;
        RC_ASSERT(failures.empty());
    });
}
