// The stand-in as a client sees it on the wire: raw frames over blocking
// sockets against a stand-in running on its own thread.
#include "sim/StationSim.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <string>

#include "RawClient.h"

using namespace nxsim;
using nxsim_test::ChunkWrites;
using nxsim_test::Frame;
using nxsim_test::RawClient;
using nxsim_test::Word;
using nxsim_test::WriteFrame;

namespace {

// Each test gets a freshly started StationSim and two raw clients, mb on its Modbus port and tx on
// its text port. The fixture members are rebuilt for every test, so fault rules, log entries and
// register changes never carry over from one test to the next.
class StationSimTest : public ::testing::Test {
  protected:
    // Live inputs are off so that register values stay fixed between two reads. LiveInputsMove
    // needs moving values and starts its own StationSim with default options instead.
    void SetUp() override {
        SimOptions opt;
        opt.liveInputs = false;
        startWith(opt);
    }
    // ASSERT_* in this void helper only returns from the helper. Because it runs inside SetUp, a
    // fatal failure here still makes gtest skip the test body, so no test runs against a
    // half-started simulator.
    void startWith(const SimOptions& opt) {
        QString error;
        ASSERT_TRUE(sim.start(opt, &error)) << error.toStdString();
        // A zero port would mean a listener never got a port. Two equal ports would send Modbus
        // frames to the text channel. Both are checked before either client connects.
        ASSERT_NE(sim.modbusPort(), 0);
        ASSERT_NE(sim.textPort(), 0);
        ASSERT_NE(sim.modbusPort(), sim.textPort());
        ASSERT_TRUE(mb.connectTo(sim.modbusPort()));
        ASSERT_TRUE(tx.connectTo(sim.textPort()));
    }
    StationSim sim;
    RawClient mb;
    RawClient tx;
};

}  // namespace

// A Modbus TCP reply is 7 header bytes (transaction id, protocol id, length, unit id), then the
// function and the byte count. With 128 registers the data is 256 bytes, which one byte cannot
// hold, so the byte count is sent as 0 and the length word carries the true value 3 + 256 = 259.
TEST_F(StationSimTest, LargeBlocksCarryByteCountZeroAndExactLength) {
    // -2 is stored as two's complement and must read back as 0xFFFE at data offset 2 * 5.
    sim.setInputRegister(5, -2);
    struct Case {
        int function, address, quantity;
    };
    for (Case c : {Case{4, 0x0000, 128}, Case{3, 0x0000, 128}, Case{4, 0x0080, 256},
                   Case{3, 0x0100, 256}, Case{4, 0x1400, 256}}) {
        SCOPED_TRACE(c.address);
        QByteArray r = mb.transact(Frame(1, c.function, c.address, c.quantity));
        // 9 bytes of header, function and byte count, then 2 bytes per register: 265 bytes for 128
        // registers and 521 bytes for 256.
        ASSERT_EQ(r.size(), 9 + 2 * c.quantity);
        EXPECT_EQ(Word(r, 0), 0x1234);  // transaction id echoed
        EXPECT_EQ(Word(r, 2), 0);
        EXPECT_EQ(Word(r, 4), 3 + 2 * c.quantity);  // the true length, not modulo 256
        EXPECT_EQ(static_cast<quint8>(r[6]), 1);
        EXPECT_EQ(static_cast<quint8>(r[7]), c.function);
        EXPECT_EQ(static_cast<quint8>(r[8]), 0);
    }
    QByteArray ai = mb.transact(Frame(1, 4, 0, 128));
    EXPECT_EQ(Word(ai, 9 + 2 * 5), 0xFFFE);
    // 256 bits: 32 data bytes.
    QByteArray bits = mb.transact(Frame(1, 2, 0, 256));
    ASSERT_EQ(bits.size(), 9 + 32);
    EXPECT_EQ(static_cast<quint8>(bits[8]), 32);
    // The status blocks.
    QByteArray mcu = mb.transact(Frame(1, 4, 0x0200, 42));
    ASSERT_EQ(mcu.size(), 9 + 84);
    EXPECT_EQ(static_cast<quint8>(mcu[8]), 84);
    EXPECT_EQ(Word(mcu, 9), 0x20);
    EXPECT_EQ(Word(mcu, 9 + 2 * 0x29), 60);
    // The 120-register block holds one module id per slot from register 0. NMT states start at
    // register 16, so slot 3's state lies at data offset 32 + 2 * 3, which is frame offset 41 + 6.
    QByteArray iom = mb.transact(Frame(1, 4, 0x0240, 120));
    ASSERT_EQ(iom.size(), 9 + 240);
    EXPECT_EQ(static_cast<quint8>(iom[8]), 240);
    EXPECT_EQ(Word(iom, 9 + 2 * 3), 0x0031);  // module id of slot 3
    EXPECT_EQ(Word(iom, 41 + 2 * 3), 32);     // NMT state of slot 3
}

// A command is one function-16 write of three or more registers at 0x8000: a command code, a slot,
// then arguments. The 12-byte reply echoes the start address and the register count.
TEST_F(StationSimTest, CommandWrittenIsReadBack) {
    // Range codes of the thermocouple module in slot 3, framed by NMT commands.
    QByteArray r = mb.transact(WriteFrame(1, 0x8000, {0x0001, 3, 0x0001}));
    ASSERT_EQ(r.size(), 12);
    EXPECT_EQ(static_cast<quint8>(r[7]), 0x10);
    EXPECT_EQ(Word(r, 8), 0x8000);
    EXPECT_EQ(Word(r, 10), 3);
    // Command 0x0040 for slot 3 carries sixteen codes, 14 + c % 9. For example c = 15 gives 14 + 6
    // = 20, the value checked directly in the station model below.
    QVector<quint16> cmd = {0x0040, 3, 0, 16};
    for (int c = 0; c < 16; ++c) cmd.append(static_cast<quint16>(14 + c % 9));
    r = mb.transact(WriteFrame(1, 0x8000, cmd));
    ASSERT_EQ(static_cast<quint8>(r[7]), 0x10);
    ASSERT_EQ(mb.transact(WriteFrame(1, 0x8000, {0x0001, 3, 0x0002})).size(), 12);

    // Reading 16 registers from 0x8403 returns the written codes in order, 32 data bytes in all.
    QByteArray back = mb.transact(Frame(1, 4, 0x8403, 16));
    ASSERT_EQ(back.size(), 9 + 32);
    EXPECT_EQ(static_cast<quint8>(back[8]), 32);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(Word(back, 9 + 2 * c), 14 + c % 9) << c;
    // Eight registers from 0x8120 give one NMT state per slot. Slot 3 reads 32 after the second
    // NMT command of this test.
    QByteArray nmt = mb.transact(Frame(1, 4, 0x8120, 8));
    EXPECT_EQ(Word(nmt, 9 + 2 * 3), 32);
    EXPECT_EQ(sim.station().slot[3].reg(BlkRangeCode, 15), 14 + 15 % 9);
}

// On the text channel, setnetid refuses 0 and 248 and answers "-1". An unknown command is also
// refused, and refusals leave the net id at 1. 247 is accepted and echoed, and the new id applies
// to the very next Modbus frame.
TEST_F(StationSimTest, TextCommandsAndSetNetIdChangesUnitIdAtOnce) {
    EXPECT_EQ(tx.text("19!controller"), "NX-4410");
    EXPECT_EQ(tx.text("19!getnetid"), "1");
    EXPECT_EQ(tx.text("19!getfwver"), "301");
    EXPECT_EQ(tx.text("19!setnetid 248"), "-1");
    EXPECT_EQ(tx.text("19!setnetid 0"), "-1");
    EXPECT_EQ(tx.text("19!unknown"), "-1");
    EXPECT_EQ(sim.netId(), 1);
    EXPECT_EQ(tx.text("19!setnetid 247"), "247");
    EXPECT_EQ(sim.netId(), 247);
    // The old unit id is refused from now on, the new one served.
    QByteArray old = mb.transact(Frame(1, 4, 0x8020, 2));
    ASSERT_EQ(old.size(), 9);
    EXPECT_EQ(static_cast<quint8>(old[7]), 0x84);
    EXPECT_EQ(static_cast<quint8>(old[8]), 0x0B);
    // 13 bytes is 9 plus two registers. The first register is 301, the same value getfwver reports
    // on the text channel.
    QByteArray now = mb.transact(Frame(247, 4, 0x8020, 2));
    ASSERT_EQ(now.size(), 13);
    EXPECT_EQ(static_cast<quint8>(now[6]), 247);
    EXPECT_EQ(Word(now, 9), 301);
    EXPECT_EQ(tx.text("19!getnetid"), "247");
}

// Both requests arrive in one TCP write, so the server has to cut frames by the header's length
// field. Each reply is 13 bytes, and the second starts at offset 13.
TEST_F(StationSimTest, TwoRequestsInOneWriteGetTwoReplies) {
    mb.send(Frame(1, 4, 0x8020, 2) + Frame(1, 4, 0x8000, 2));
    QByteArray both = mb.read(26);
    ASSERT_EQ(both.size(), 26);
    EXPECT_EQ(Word(both, 9), 301);
    EXPECT_EQ(Word(both, 13 + 9), 0x1001);
}

// Each case expects a 9-byte exception whose function byte is the request's function (frame byte
// 7) with 0x80 set. Addresses outside the served blocks give code 2, 257 registers (one over the
// largest block) give code 3, and function 15 gives code 1.
TEST_F(StationSimTest, UnservedRequestsGetExceptions) {
    struct Case {
        QByteArray frame;
        int code;
    };
    QByteArray fc15 = Frame(1, 15, 0, 8);
    for (const Case& c :
         {Case{Frame(1, 4, 0x0180, 1), 2}, Case{Frame(1, 3, 0x0080, 1), 2},
          Case{Frame(1, 4, 0x0000, 257), 3}, Case{Frame(1, 1, 250, 10), 2}, Case{fc15, 1},
          Case{Frame(1, 4, 0x8104, 8), 2}, Case{Frame(1, 4, 0x8400, 17), 2}}) {
        QByteArray r = mb.transact(c.frame);
        ASSERT_EQ(r.size(), 9) << c.frame.toHex().toStdString();
        EXPECT_EQ(static_cast<quint8>(r[7]), static_cast<quint8>(c.frame[7]) | 0x80);
        EXPECT_EQ(static_cast<quint8>(r[8]), c.code) << c.frame.toHex().toStdString();
    }
}

// Single writes (functions 5 and 6) are answered with an exact copy of the request. 0xFF9C reads
// back as -100.
TEST_F(StationSimTest, SingleWritesEchoAndChangeTheImages) {
    QByteArray coil = Frame(1, 5, 33, 0xFF00);
    EXPECT_EQ(mb.transact(coil), coil);
    EXPECT_TRUE(sim.coil(33));
    QByteArray reg = Frame(1, 6, 20, 0xFF9C);
    EXPECT_EQ(mb.transact(reg), reg);
    EXPECT_EQ(sim.holdingRegister(20), -100);
    // One PO channel: two registers at 0x100 + 6 * 32 + 2 * 3.
    QByteArray po = mb.transact(WriteFrame(1, 0x100 + 6 * 32 + 6, {0x1234, 0x5678}));
    ASSERT_EQ(po.size(), 12);
    EXPECT_EQ(sim.pulseOutput(6 * 16 + 3), 0x12345678);
    QByteArray poImage = mb.transact(Frame(1, 3, 0x100, 256));
    EXPECT_EQ(Word(poImage, 9 + 2 * (6 * 32 + 6)), 0x1234);
    EXPECT_EQ(Word(poImage, 9 + 2 * (6 * 32 + 7)), 0x5678);
    // A coil value other than FF00 / 0000 is refused.
    QByteArray bad = mb.transact(Frame(1, 5, 33, 0x1234));
    EXPECT_EQ(static_cast<quint8>(bad[7]), 0x85);
    EXPECT_TRUE(sim.coil(33));
}

// The rule's kind is left at its default. The first read then gets no byte within 300 ms and
// faultHits reports 1, after which the same request is answered in full.
TEST_F(StationSimTest, FaultNoReplyDelayAndQueueOrder) {
    FaultRule swallow;
    swallow.function = 4;
    swallow.addressFirst = 0x8020;
    int lost = sim.addFault(swallow);
    mb.send(Frame(1, 4, 0x8020, 2));
    EXPECT_TRUE(mb.read(1, 300).isEmpty());
    EXPECT_EQ(sim.faultHits(lost), 1);
    // The rule hits once; the next request is answered.
    EXPECT_EQ(mb.transact(Frame(1, 4, 0x8020, 2)).size(), 13);

    // A 250 ms delay on the 0x8000 reply also holds back the 0x8020 reply sent in the same write,
    // because replies leave in request order. The 240 ms bound allows for timer granularity.
    FaultRule delay;
    delay.addressFirst = 0x8000;
    delay.kind = FaultKind::Delay;
    delay.delayMs = 250;
    sim.addFault(delay);
    QElapsedTimer t;
    t.start();
    // The delayed reply holds back the one behind it.
    mb.send(Frame(1, 4, 0x8000, 2) + Frame(1, 4, 0x8020, 2));
    QByteArray both = mb.read(26, 3000);
    EXPECT_GE(t.elapsed(), 240);
    ASSERT_EQ(both.size(), 26);
    EXPECT_EQ(Word(both, 9), 0x1001);
    EXPECT_EQ(Word(both, 13 + 9), 301);
}

// Traced cases: with a 300 ms gap and B delayed 100 ms, A goes at 0, B at 100 and the copy at 300,
// giving ABC. With a 100 ms gap and B delayed 300 ms the order is ACB. With 0 and 0 the copy goes
// straight after A, so again ACB.
TEST_F(StationSimTest, FaultRepeatSendsACopyAtItsOwnTime) {
    // A (0x8000) gets the Repeat rule, B (0x8020) behind it in the same
    // write a Delay; `order`: the frames as they arrive, C the copy of A.
    struct Case {
        int gapMs, delayBMs;
        const char* order;
    };
    for (Case c :
         {Case{300, 100, "ABC"}, Case{100, 300, "ACB"}, Case{0, 0, "ACB"}, Case{200, 0, "ABC"}}) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gapMs << " delay " << c.delayBMs);
        // Rules and log are cleared on every pass. Otherwise the previous case's rules would also
        // match, and the sent-entry counts would mix two cases.
        sim.clearFaults();
        sim.clearLog();
        FaultRule repeat;
        repeat.addressFirst = 0x8000;
        repeat.kind = FaultKind::Repeat;
        repeat.delayMs = c.gapMs;
        sim.addFault(repeat);
        FaultRule late;
        late.addressFirst = 0x8020;
        late.kind = FaultKind::Delay;
        late.delayMs = c.delayBMs;
        sim.addFault(late);
        mb.send(Frame(1, 4, 0x8000, 2) + Frame(1, 4, 0x8020, 2));
        std::string order;
        for (int i = 0; i < 3; ++i) {
            const QByteArray r = mb.read(13, 3000);
            ASSERT_EQ(r.size(), 13) << i;
            // 301 marks B's reply. The first 0x1001 reply is A, and any later one is the copy C.
            order += Word(r, 9) == 301 ? 'B' : order.find('A') == std::string::npos ? 'A' : 'C';
        }
        EXPECT_EQ(order, c.order);
        // Waiting twice the gap plus 100 ms with nothing arriving shows that the Repeat rule made
        // a single copy.
        EXPECT_TRUE(mb.read(1, 2 * c.gapMs + 100).isEmpty());  // one copy only
        // The log marks the copy and names the reply it repeats.
        QVector<LogEntry> sent;
        // A's reply comes first in every case's order, so sent[0] is the original. Only the entry
        // at the copy's position is flagged, and it points to sent[0]'s seq with identical bytes.
        for (const LogEntry& e : sim.log())
            if (e.direction == Direction::Sent) sent.append(e);
        ASSERT_EQ(sent.size(), 3);
        const qsizetype copyAt = static_cast<qsizetype>(std::string(c.order).find('C'));
        for (qsizetype i = 0; i < 3; ++i) EXPECT_EQ(sent[i].copy, i == copyAt) << i;
        EXPECT_EQ(sent[copyAt].copyOf, sent[0].seq);
        EXPECT_EQ(sent[copyAt].bytes, sent[0].bytes);
        EXPECT_GE(sent[copyAt].msecs - sent[0].msecs, c.gapMs - 1);  // clocks in whole ms
    }
}

// every = 3 with count = -1 keeps the rule hitting the first of every three requests for the whole
// run. Seven requests then give "N..N..N": three swallowed and four 13-byte replies.
TEST_F(StationSimTest, FaultNoReplyEveryNthIsMarkedInTheLog) {
    FaultRule lose;
    lose.kind = FaultKind::NoReply;
    lose.every = 3;
    lose.count = -1;
    sim.addFault(lose);
    QByteArray requests;
    for (int i = 0; i < 7; ++i) requests += Frame(1, 4, 0x8020, 2);
    mb.send(requests);
    EXPECT_EQ(mb.read(4 * 13, 3000).size(), 4 * 13);
    EXPECT_TRUE(mb.read(1, 300).isEmpty());
    std::string got;
    for (const LogEntry& e : sim.received(Channel::Modbus)) got += e.swallowed ? 'N' : '.';
    EXPECT_EQ(got, "N..N..N");
}

// foreignOnly swallows only frames whose shape the program never sends: the seven foreign frames
// give 'N' and the eight own frames give '.'.
TEST_F(StationSimTest, FaultForeignOnlyTakesWhatTheProgramNeverSends) {
    FaultRule swallow;
    swallow.foreignOnly = true;
    swallow.count = -1;
    sim.addFault(swallow);
    // Small reads at 0, a keep-alive or a block of another length, a reply
    // area off its grid; then the program's own requests.
    const QByteArray foreign[] = {Frame(1, 3, 0, 3),       Frame(1, 1, 0, 16),
                                  Frame(1, 2, 0, 248),     Frame(1, 4, 0x100, 10),
                                  Frame(1, 4, 0x8403, 17), Frame(1, 4, 0x8201, 1),
                                  Frame(1, 4, 0x1480, 256)};
    const QByteArray own[] = {Frame(1, 1, 0, 256),     Frame(1, 3, 0x100, 256),
                              Frame(1, 4, 0x100, 9),   Frame(1, 4, 0x8403, 8),
                              Frame(1, 4, 0x8707, 2),  Frame(1, 4, 0x1700, 256),
                              Frame(1, 5, 33, 0xFF00), WriteFrame(1, 0x9000, {0x10, 0, 60})};
    QByteArray all;
    for (const QByteArray& f : foreign) all += f;
    for (const QByteArray& f : own) all += f;
    mb.send(all);
    // The log holds both received and sent entries: 15 received frames plus 8 replies to the own
    // frames gives 23, which is 7 + 2 * 8.
    ASSERT_TRUE(
        sim.waitForLog([](const QVector<LogEntry>& log) { return log.size() >= 7 + 2 * 8; }, 3000));
    std::string got;
    for (const LogEntry& e : sim.received(Channel::Modbus)) got += e.swallowed ? 'N' : '.';
    EXPECT_EQ(got, std::string(7, 'N') + std::string(8, '.'));
}

// ServiceTime makes each matching request take 250 ms, and requests are served strictly in order.
// Traced for "SUS": S is done at 250, U waits behind it and also leaves at 250, and the second S
// at 500, giving "112". The -5 allows for whole-millisecond clocks.
TEST_F(StationSimTest, FaultServiceTimeAnswersOneRequestAfterTheOther) {
    FaultRule slow;
    slow.addressFirst = 0x8020;
    slow.kind = FaultKind::ServiceTime;
    slow.delayMs = 250;
    slow.count = -1;
    sim.addFault(slow);
    // Requests in one write, S (0x8020) matching the rule, U (0x8000) not;
    // `earliest`: each reply's earliest time after the send, in service times.
    struct Case {
        const char *requests, *earliest;
    };
    for (Case c : {Case{"SSS", "123"}, Case{"SUS", "112"}, Case{"USU", "011"}}) {
        SCOPED_TRACE(c.requests);
        QByteArray all;
        for (int i = 0; c.requests[i]; ++i)
            all += Frame(1, 4, c.requests[i] == 'S' ? 0x8020 : 0x8000, 2);
        QElapsedTimer t;
        t.start();
        mb.send(all);
        for (int i = 0; c.requests[i]; ++i) {
            const QByteArray r = mb.read(13, 5000);
            ASSERT_EQ(r.size(), 13);
            EXPECT_EQ(Word(r, 9), c.requests[i] == 'S' ? 301 : 0x1001);    // in order
            EXPECT_GE(t.elapsed(), (c.earliest[i] - '0') * 250 - 5) << i;  // clocks in whole ms
        }
    }
}

// ShortReply keeps only byteCount data bytes of a read reply and rewrites the length and byte
// count to match. Write replies and exception replies pass through unchanged (kept = -1).
TEST_F(StationSimTest, FaultShortReplyCutsReadRepliesOnly) {
    struct Case {
        QByteArray request;
        int byteCount, kept;  // kept: the data bytes left; -1: the reply unchanged
    };
    for (const Case& c :
         {Case{Frame(1, 4, 0x8403, 16), 6, 6}, Case{Frame(1, 2, 0, 256), 3, 3},
          Case{Frame(1, 3, 0, 2), 10, 4}, Case{WriteFrame(1, 0x8000, {1, 4, 1}), 6, -1},
          Case{Frame(1, 4, 0x0180, 1), 6, -1}}) {
        // The expected reply is taken before the rule is added, so this transaction is not cut.
        // The rule then acts on the second transaction of the same pass.
        QByteArray expected = mb.transact(c.request);
        FaultRule cut;
        cut.kind = FaultKind::ShortReply;
        cut.byteCount = c.byteCount;
        sim.addFault(cut);
        if (c.kept >= 0) {  // length and byte count say what is left
            // The length word counts unit id, function, byte count and data, so it is 3 + kept.
            // Its high byte is 0 because kept stays small here. The holding-register case keeps
            // its 4 bytes, since 10 exceeds what the reply has.
            expected.truncate(9 + c.kept);
            expected[4] = 0;
            expected[5] = static_cast<char>(3 + c.kept);
            expected[8] = static_cast<char>(c.kept);
        }
        EXPECT_EQ(mb.transact(c.request).toHex(), expected.toHex()) << c.request.toHex().data();
    }
}

// Each rule is added only after the previous one has used its single hit, as each check shows.
// Exception turns a function-4 reply into 0x84 with code 6.
TEST_F(StationSimTest, FaultsThatMangleTheReply) {
    FaultRule ex;
    ex.function = 4;
    ex.kind = FaultKind::Exception;
    ex.exceptionCode = 6;
    sim.addFault(ex);
    QByteArray r = mb.transact(Frame(1, 4, 0x8100, 8));
    ASSERT_EQ(r.size(), 9);
    EXPECT_EQ(static_cast<quint8>(r[7]), 0x84);
    EXPECT_EQ(static_cast<quint8>(r[8]), 6);

    FaultRule unit;
    unit.kind = FaultKind::WrongUnitId;
    sim.addFault(unit);
    // WrongUnitId keeps the full 25-byte reply (eight registers) and changes only the unit byte at
    // offset 6, from 1 to 2.
    r = mb.transact(Frame(1, 4, 0x8100, 8));
    ASSERT_EQ(r.size(), 9 + 16);
    EXPECT_EQ(static_cast<quint8>(r[6]), 2);

    FaultRule twice;
    twice.kind = FaultKind::DoubleReply;
    sim.addFault(twice);
    mb.send(Frame(1, 4, 0x8020, 2));
    // DoubleReply sends the same 13 bytes twice. The first copy is kept as the reference reply for
    // the junk checks below.
    QByteArray two = mb.read(26);
    ASSERT_EQ(two.size(), 26);
    EXPECT_EQ(two.left(13), two.mid(13));

    FaultRule tail;
    tail.kind = FaultKind::TrailingJunk;
    sim.addFault(tail);
    mb.send(Frame(1, 4, 0x8020, 2));
    // TrailingJunk appends two fixed bytes after an unchanged reply. LeadingJunk below puts nine
    // fixed bytes before it.
    const QByteArray tailed = mb.read(15);
    ASSERT_EQ(tailed.size(), 15);
    EXPECT_EQ(tailed.left(13), two.left(13));
    EXPECT_EQ(tailed.mid(13), QByteArray("\xDE\xAD"));

    FaultRule lead;
    lead.kind = FaultKind::LeadingJunk;
    sim.addFault(lead);
    mb.send(Frame(1, 4, 0x8020, 2));
    EXPECT_EQ(mb.read(9 + 13), QByteArray::fromHex("00000000012C050400") + two.left(13));

    FaultRule junk;
    junk.kind = FaultKind::Garbage;
    junk.garbage = "\x01\x02\x03";
    sim.addFault(junk);
    mb.send(Frame(1, 4, 0x8020, 2));
    // Garbage sends only the configured bytes in place of the reply. The next request is answered
    // normally with 13 bytes.
    EXPECT_EQ(mb.read(3), QByteArray("\x01\x02\x03"));
    EXPECT_EQ(mb.transact(Frame(1, 4, 0x8020, 2)).size(), 13);
}

// Three pieces need two pauses, so the 265-byte reply (9 + 256) takes at least 2 * 150 ms. The
// first read returns less than the whole reply, yet it already holds the length word 259.
TEST_F(StationSimTest, FaultSplitSendsPiecesWithPauses) {
    FaultRule split;
    split.kind = FaultKind::Split;
    split.pieces = 3;
    split.delayMs = 150;
    sim.addFault(split);
    QElapsedTimer t;
    t.start();
    mb.send(Frame(1, 4, 0x0000, 128));
    QByteArray first = mb.readSome();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.size(), 265);
    QByteArray rest = mb.read(265 - static_cast<int>(first.size()), 2000);
    EXPECT_GE(t.elapsed(), 2 * 150 - 5);
    EXPECT_EQ(first.size() + rest.size(), 265);
    EXPECT_EQ(Word(first, 4), 259);
}

// ClosePartial sends part of the 25-byte reply and then closes. mb is dead after that, so the rest
// of the test uses a new client.
TEST_F(StationSimTest, FaultsThatCloseTheConnection) {
    FaultRule partial;
    partial.kind = FaultKind::ClosePartial;
    sim.addFault(partial);
    mb.send(Frame(1, 4, 0x8100, 8));
    QByteArray half = mb.read(25, 1000);
    EXPECT_GT(half.size(), 0);
    EXPECT_LT(half.size(), 25);
    EXPECT_TRUE(mb.waitClosed());

    RawClient again;
    ASSERT_TRUE(again.connectTo(sim.modbusPort()));
    // The rule matches command code 0x0001 (the first written register) and slot 2 (the second).
    // Slot 4's command is answered, while slot 2's closes the connection before any reply and
    // before it takes effect.
    FaultRule drop;
    drop.kind = FaultKind::CloseConnection;
    drop.command = 0x0001;  // NMT command
    drop.slot = 2;
    sim.addFault(drop);
    // Another slot's command passes; slot 2's closes the connection unanswered.
    EXPECT_EQ(again.transact(WriteFrame(1, 0x8000, {0x0001, 4, 1})).size(), 12);
    again.send(WriteFrame(1, 0x8000, {0x0001, 2, 1}));
    EXPECT_TRUE(again.read(1, 500).isEmpty());
    EXPECT_TRUE(again.waitClosed());
    EXPECT_EQ(sim.station().slot[2].nmtState, NmtOperation);  // the lost command did nothing
    EXPECT_EQ(sim.station().slot[4].nmtState, NmtPreOperation);
}

// 600 image bytes are split by ChunkWrites into five writes. After two chunks the simulator holds
// image.left(256), which is 128 bytes per chunk, and 600 / 128 rounds up to five. The simulator
// and ChunkWrites are given the same table, and the stored image is compared with the plain bytes.
TEST_F(StationSimTest, UpgradeOverTheWireSurvivesAConnectionDrop) {
    SlotBehaviour b;
    b.chunkAcceptMs = 5;
    b.resetDelayMs = 50;
    sim.setSlotBehaviour(2, b);
    const std::array<quint8, 64> table = {1, 2, 3, 4, 5, 6, 7, 8};  // the tool's own table
    sim.setScrambleTable(table);
    QByteArray image;
    for (int i = 0; i < 600; ++i) image.append(static_cast<char>(i * 13 + 5));
    const auto chunks = ChunkWrites(image, 2, table);
    ASSERT_EQ(chunks.size(), 5);
    // The third chunk write never arrives: the connection closes instead.
    FaultRule drop;
    drop.kind = FaultKind::CloseConnection;
    drop.function = 16;
    drop.addressFirst = 0x0200;
    drop.command = 0x8000;
    drop.slot = 2;
    // skip = 2 lets the first two matching chunk writes through, and the third closes the
    // connection.
    drop.skip = 2;
    sim.addFault(drop);

    // A one-register reply is 11 bytes. Anything else, such as an exception or a closed
    // connection, becomes -1.
    auto reg = [](RawClient& c, int address) {
        QByteArray r = c.transact(Frame(1, 4, address, 1));
        return r.size() == 11 ? Word(r, 9) : -1;
    };
    // 0x0242 is slot 2's module id and 0x0252 is slot 2's NMT state (block base 0x0240 plus 16).
    // After command 0x0080 with argument 3 the state reads 8.
    EXPECT_EQ(reg(mb, 0x0242), 0x004A);
    EXPECT_EQ(reg(mb, 0x0252), 32);
    ASSERT_EQ(mb.transact(WriteFrame(1, 0x8000, {0x0001, 2, 1})).size(), 12);
    ASSERT_EQ(mb.transact(WriteFrame(1, 0x8000, {0x0080, 2, 3})).size(), 12);
    EXPECT_EQ(reg(mb, 0x0252), 8);
    ASSERT_EQ(mb.transact(WriteFrame(1, 0x8000, {0x0081, 2, 0, 0, 600})).size(), 12);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(mb.transact(WriteFrame(1, 0x0200, chunks[i])).size(), 12);
        // Each chunk takes 5 ms to accept in this slot's behaviour, so a 20 ms wait gives it time
        // before the status at 0x1600 is read.
        nxsim_test::WaitMs(20);
        QByteArray st = mb.transact(Frame(1, 4, 0x1600, 2));
        ASSERT_EQ(st.size(), 13);
        EXPECT_EQ(Word(st, 9), 2);
    }
    mb.send(WriteFrame(1, 0x0200, chunks[2]));
    EXPECT_TRUE(mb.waitClosed());
    EXPECT_EQ(sim.firmware(2).chunks, 2);
    EXPECT_EQ(sim.firmware(2).image, image.left(256));

    // A second run finds the module still in its bootloader and starts over.
    RawClient again;
    ASSERT_TRUE(again.connectTo(sim.modbusPort()));
    // The drop left slot 2 in state 8. Command 0x0081 restarts the upload with size 600, and all
    // five chunks are sent again.
    EXPECT_EQ(reg(again, 0x0252), 8);
    ASSERT_EQ(again.transact(WriteFrame(1, 0x8000, {0x0081, 2, 0, 0, 600})).size(), 12);
    for (const auto& c : chunks) ASSERT_EQ(again.transact(WriteFrame(1, 0x0200, c)).size(), 12);
    ASSERT_EQ(again.transact(WriteFrame(1, 0x8000, {0x0080, 2, 1})).size(), 12);
    ASSERT_EQ(again.transact(WriteFrame(1, 0x8000, {0x0080, 2, 2})).size(), 12);
    EXPECT_EQ(reg(again, 0x0252), NmtBootupOk);
    // resetDelayMs is 50, so after 100 ms the slot has moved on from NmtBootupOk to NmtOperation,
    // with one reset recorded.
    nxsim_test::WaitMs(100);
    EXPECT_EQ(reg(again, 0x0252), NmtOperation);
    FirmwareUpload fw = sim.firmware(2);
    EXPECT_TRUE(fw.finished);
    EXPECT_EQ(fw.image, image);
    EXPECT_EQ(fw.resets, 1);
}

// The header registers are a code, slot * 256 + channel (slot 2, channel 3), the byte count 238,
// then two zeros. The 238 bytes follow as 119 registers, low byte first, making 124 registers. The
// frame is 13 + 248 = 261 bytes, so the length word is 261 - 6 = 255.
TEST_F(StationSimTest, LargestHartRequestIsTakenOverTheWire) {
    // 238 HART bytes: Length 255 (the whole Length byte), 124 registers.
    QVector<quint16> regs = {0x4000, 2 * 256 + 3, 238, 0, 0};
    QByteArray hart;
    for (int k = 0; k < 238; ++k) hart.append(static_cast<char>(0xFF - k));
    for (int k = 0; k < 238; k += 2)
        regs.append(static_cast<quint16>((static_cast<quint8>(hart[k + 1]) << 8) |
                                         static_cast<quint8>(hart[k])));
    const QByteArray frame = WriteFrame(1, 0x0200, regs);
    ASSERT_EQ(frame.size(), 261);
    ASSERT_EQ(Word(frame, 4), 255);
    const QByteArray r = mb.transact(frame);
    ASSERT_EQ(r.size(), 12);
    EXPECT_EQ(static_cast<quint8>(r[7]), 0x10);
    EXPECT_EQ(Word(r, 8), 0x0200);
    EXPECT_EQ(Word(r, 10), 124);
    const auto requests = sim.hartRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].slot, 2);
    EXPECT_EQ(requests[0].channel, 3);
    EXPECT_EQ(requests[0].data, hart);
    // The connection goes on serving.
    EXPECT_EQ(mb.transact(Frame(1, 4, 0x8020, 2)).size(), 13);
}

// A nonzero protocol id closes the connection without a reply. The received log still keeps the
// offending bytes.
TEST_F(StationSimTest, MalformedHeaderDropsTheConnection) {
    QByteArray bad = Frame(1, 4, 0, 1);
    bad[2] = 0x55;  // protocol id other than 0
    mb.send(bad);
    EXPECT_TRUE(mb.waitClosed());
    auto rx = sim.received(Channel::Modbus);
    ASSERT_FALSE(rx.isEmpty());
    EXPECT_EQ(rx.last().bytes, bad);
}

// TextRefuse answers "-1" once, and the next getfwver is served. The silent rule lets one getnetid
// through and then swallows every later one, so those reads time out empty after 300 ms.
TEST_F(StationSimTest, TextFaults) {
    FaultRule refuse;
    refuse.channel = Channel::Text;
    refuse.textPrefix = "19!getfwver";
    refuse.kind = FaultKind::TextRefuse;
    sim.addFault(refuse);
    FaultRule silent;
    silent.channel = Channel::Text;
    silent.textPrefix = "19!getnetid";
    silent.skip = 1;
    silent.count = -1;
    sim.addFault(silent);
    EXPECT_EQ(tx.text("19!getfwver"), "-1");
    EXPECT_EQ(tx.text("19!getfwver"), "301");
    EXPECT_EQ(tx.text("19!getnetid"), "1");      // skipped once
    EXPECT_EQ(tx.text("19!getnetid", 300), "");  // then never answered
    EXPECT_EQ(tx.text("19!getnetid", 300), "");
    EXPECT_EQ(tx.text("19!controller"), "NX-4410");
}

// Two text and two Modbus transactions give four received and four sent entries, eight in all. The
// seq numbers rise across both channels.
TEST_F(StationSimTest, RequestLogKeepsBothChannelsInOrder) {
    sim.clearLog();
    tx.text("19!controller");
    mb.transact(Frame(1, 4, 0x8020, 2));
    tx.text("19!getnetid");
    mb.transact(WriteFrame(1, 0x8000, {0x0001, 0, 1}));
    ASSERT_TRUE(sim.waitForLog([](const QVector<LogEntry>& log) { return log.size() >= 8; }, 2000));
    auto rx = sim.log();
    QVector<LogEntry> received;
    for (const auto& e : rx)
        if (e.direction == Direction::Received) received.append(e);
    ASSERT_EQ(received.size(), 4);
    EXPECT_EQ(received[0].channel, Channel::Text);
    EXPECT_EQ(received[0].bytes, "19!controller");
    EXPECT_EQ(received[1].channel, Channel::Modbus);
    EXPECT_EQ(received[1].function, 4);
    EXPECT_EQ(received[1].address, 0x8020);
    EXPECT_EQ(received[1].quantity, 2);
    EXPECT_EQ(received[2].bytes, "19!getnetid");
    EXPECT_EQ(received[3].function, 16);
    EXPECT_EQ(received[3].values, (QVector<quint16>{1, 0, 1}));
    for (int i = 1; i < rx.size(); ++i) EXPECT_GT(rx[i].seq, rx[i - 1].seq);
    EXPECT_EQ(sim.received(Channel::Text).size(), 2);
    // logSince returns only entries after the given seq. From the third-to-last entry that leaves
    // the last two, and from the last entry it leaves none.
    auto tail = sim.logSince(rx[rx.size() - 3].seq);
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail[0].seq, rx[rx.size() - 2].seq);
    EXPECT_TRUE(sim.logSince(rx.last().seq).isEmpty());
}

// Requests on two connections at once are each answered on their own socket. The log tells them
// apart by connection.
TEST_F(StationSimTest, SeveralClientsAtOnce) {
    RawClient a, b;
    ASSERT_TRUE(a.connectTo(sim.modbusPort()));
    ASSERT_TRUE(b.connectTo(sim.modbusPort()));
    a.send(Frame(1, 4, 0x8020, 2));
    b.send(Frame(1, 4, 0x8000, 2));
    EXPECT_EQ(Word(a.read(13), 9), 301);
    EXPECT_EQ(Word(b.read(13), 9), 0x1001);
    auto rx = sim.received(Channel::Modbus);
    ASSERT_GE(rx.size(), 2);
    EXPECT_NE(rx[rx.size() - 1].connection, rx[rx.size() - 2].connection);
}

// A port already held by a QTcpServer makes start fail. The error names that port and the
// simulator is not left running. A second start on port 0 succeeds, and calling stop twice is
// accepted.
TEST(StationSimStart, BusyPortIsReported) {
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    StationSim sim;
    SimOptions opt;
    opt.modbusPort = busy.serverPort();
    QString error;
    EXPECT_FALSE(sim.start(opt, &error));
    EXPECT_TRUE(error.contains(QString::number(busy.serverPort()))) << error.toStdString();
    EXPECT_FALSE(sim.isRunning());
    // Stopping and restarting on free ports works.
    opt.modbusPort = 0;
    EXPECT_TRUE(sim.start(opt, &error));
    sim.stop();
    sim.stop();
}

// Slot 2's eight AI registers are 32..39, which is data offset 64 and 16 bytes. Slot 5's pulse
// pairs 80..87 take two registers each, which is offset 4 * 80 and 32 bytes. Both must differ
// after 600 ms.
TEST(StationSimStart, LiveInputsMove) {
    StationSim sim;
    ASSERT_TRUE(sim.start());
    RawClient mb;
    ASSERT_TRUE(mb.connectTo(sim.modbusPort()));
    // The KB-521 of the default station sits in slot 2 (AI index 32..39), the
    // KB-580 in slot 5 (PI pairs 80..87).
    QByteArray a = mb.transact(Frame(1, 4, 0, 128));
    QByteArray pa = mb.transact(Frame(1, 4, 0x80, 256));
    nxsim_test::WaitMs(600);
    QByteArray b = mb.transact(Frame(1, 4, 0, 128));
    QByteArray pb = mb.transact(Frame(1, 4, 0x80, 256));
    EXPECT_NE(b.mid(9 + 64, 16), a.mid(9 + 64, 16));
    EXPECT_NE(pb.mid(9 + 4 * 80, 32), pa.mid(9 + 4 * 80, 32));
    // Counter clear sets the counter of channel 0 back.
    ASSERT_EQ(mb.transact(WriteFrame(1, 0x8000, {0x0060, 5, 1})).size(), 12);
    EXPECT_LT(sim.pulseInput(5 * 16), sim.pulseInput(5 * 16 + 7));
}

#ifdef NXSIM_PROGRAM
namespace {

// Starts nxsim on free loopback ports; returns the Modbus and text ports it
// reports (0 when it does not).
std::array<quint16, 2> StartNxsim(QProcess& p, const QStringList& options) {
    // Ports are requested as 0 and read back from the program's standard output. The loop stops
    // once "text-port=" has been seen or no output arrives for 5 s, and a port line that never
    // appears leaves its entry at 0.
    p.start(
        NXSIM_PROGRAM,
        QStringList{"--address", "127.0.0.1", "--modbus-port", "0", "--text-port", "0"} + options);
    QByteArray out;
    while (!out.contains("text-port=") && p.waitForReadyRead(5000))
        out += p.readAllStandardOutput();
    std::array<quint16, 2> ports{};
    for (const QByteArray& line : out.split('\n'))
        for (int i : {0, 1})
            if (line.startsWith(i == 0 ? "modbus-port=" : "text-port="))
                ports[i] = static_cast<quint16>(line.mid(line.indexOf('=') + 1).toUInt());
    return ports;
}

}  // namespace

// The program is started with net id 9, a KB-510 in slot 7 and MCU version 200, so requests use
// unit id 9. Slot 7's module id lies at data offset 2 * 7.
TEST(NxsimProgram, PicksFreePortsAndServes) {
    QProcess p;
    const auto [mp, tp] = StartNxsim(
        p, {"--net-id", "9", "--slot", "7:KB-510", "--mcu-version", "200", "--reply-delay", "20"});
    RawClient mb, tx;
    ASSERT_TRUE(mb.connectTo(mp));
    ASSERT_TRUE(tx.connectTo(tp));
    EXPECT_EQ(tx.text("19!getnetid"), "9");
    QByteArray ids = mb.transact(Frame(9, 4, 0x8100, 8));
    ASSERT_EQ(ids.size(), 25);
    EXPECT_EQ(Word(ids, 9 + 14), 0x0020);  // KB-510 in slot 7
    QByteArray versions = mb.transact(Frame(9, 4, 0x8020, 2));
    ASSERT_EQ(versions.size(), 13);
    EXPECT_EQ(Word(versions, 9), 200);
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
}

// Every bad setup ends with exit code 2. For each option list, standard error must name its first
// argument: for "--service-time 9 --reply-delay 9" the message has to mention --service-time.
TEST(NxsimProgram, BadStationFileIsReportedClearly) {
    QProcess p;
    p.start(NXSIM_PROGRAM, {"--station", "/nonexistent/station.txt"});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("cannot read station file"));
    QProcess q;
    q.start(NXSIM_PROGRAM, {"--address", "0.0.0.0"});
    ASSERT_TRUE(q.waitForFinished(5000));
    EXPECT_EQ(q.exitCode(), 2);
    EXPECT_TRUE(q.readAllStandardError().contains("loopback"));
    for (const QStringList& args :
         {QStringList{"--reply-delay", "-5"}, QStringList{"--reply-delay", "abc"},
          QStringList{"--service-time", "-5"}, QStringList{"--service-time", "60001"},
          QStringList{"--service-time", "9", "--reply-delay", "9"},
          QStringList{"--lose-every", "0"}, QStringList{"--repeat-every", "x"},
          QStringList{"--repeat-gap", "-1"},
          QStringList{"--repeat-every", "5", "--reply-delay", "9"},
          QStringList{"--junk-every", "0"},
          QStringList{"--junk-every", "2", "--service-time", "9"}}) {
        QProcess r;
        r.start(NXSIM_PROGRAM, args);
        ASSERT_TRUE(r.waitForFinished(5000));
        EXPECT_EQ(r.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.readAllStandardError().contains(args[0].toLatin1()))
            << args.join(' ').toStdString();
    }
}

// Seven requests with one in three lost leave four answered, and two of those are repeated after
// 50 ms: six 13-byte replies and then silence.
TEST(NxsimProgram, LosesAndRepeatsOneReplyInN) {
    QProcess p;
    RawClient mb;
    ASSERT_TRUE(mb.connectTo(
        StartNxsim(p, {"--lose-every", "3", "--repeat-every", "2", "--repeat-gap", "50"})[0]));
    // Requests 1, 4 and 7 are lost; of the other four (2, 3, 5, 6), the
    // 1st and 3rd (2 and 5) are answered twice.
    QByteArray requests;
    for (int i = 0; i < 7; ++i) requests += Frame(1, 4, 0x8020, 2);
    mb.send(requests);
    EXPECT_EQ(mb.read(6 * 13, 5000).size(), 6 * 13);
    EXPECT_TRUE(mb.read(1, 300).isEmpty());
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
}

// The holding-register read of 3 is swallowed as foreign. Of the three version reads, the first
// and third arrive behind nine junk bytes, making 3 * 13 + 2 * 9 = 57 bytes. The reply is taken
// from offset 9, just after the first junk.
TEST(NxsimProgram, LeadsOneReplyInNWithJunkAndSwallowsForeignRequests) {
    QProcess p;
    RawClient mb;
    ASSERT_TRUE(mb.connectTo(StartNxsim(p, {"--junk-every", "2", "--swallow-foreign"})[0]));
    // The mark-like read is swallowed; of the three others the 1st and 3rd
    // come after a made-up header.
    const QByteArray versions = Frame(1, 4, 0x8020, 2);
    mb.send(versions + Frame(1, 3, 0, 3) + versions + versions);
    const QByteArray got = mb.read(3 * 13 + 2 * 9, 5000);
    const QByteArray junk = QByteArray::fromHex("00000000012C050400"), reply = got.mid(9, 13);
    EXPECT_EQ(got, junk + reply + reply + junk + reply);
    EXPECT_TRUE(mb.read(1, 300).isEmpty());
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
}

// With a 300 ms service time on all Modbus requests, the second reply cannot leave before 600 ms.
// The bound allows 5 ms for whole-millisecond clocks.
TEST(NxsimProgram, ServiceTimeServesModbusRequestsInTurn) {
    QProcess p;
    RawClient mb;
    ASSERT_TRUE(mb.connectTo(StartNxsim(p, {"--service-time", "300"})[0]));
    QElapsedTimer t;
    t.start();
    mb.send(Frame(1, 4, 0x8020, 2) + Frame(1, 4, 0x8000, 2));
    EXPECT_EQ(mb.read(26, 5000).size(), 26);
    EXPECT_GE(t.elapsed(), 2 * 300 - 5);  // the second request waited for the first
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
}
#endif
