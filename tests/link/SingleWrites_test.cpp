/*
 * Checks the single coil and register writes that nxlink::ModbusSetDOValue and ModbusSetAOValue
 * send to the simulated station. The tests cover the exact Modbus TCP frames, how an analog value
 * and a range code become a register count, and which inputs are refused with an Error dialog or
 * dropped without one. Each test connects through the fixture, makes its writes, and then compares
 * what the station logged on its Modbus channel and the dialogs shown. The last two tests check
 * that a write's echoed reply is taken as that write's answer, including while a download waits on
 * a command that gets no reply.
 */
#include "link/SingleWrites.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "config/NodeConfig.h"
#include "link/Connection.h"
#include "link/Download.h"
#include "link/PendingRequest.h"
#include "platform/WinsockControl.h"
#include "sequence_support.h"

namespace {

using nxsim::Channel;
using nxsim::FaultKind;
using nxsim::FaultRule;

class SingleWrites : public LinkSequenceTest {
  protected:
    // The station starts for every test, but connecting is left to each test, so the disconnected
    // case can write before any connection exists.
    void SetUp() override {
        LinkSequenceTest::SetUp();
        StartStation();
    }
    // The frames the stand-in received on the Modbus channel once the
    // writes had time to arrive.
    std::vector<std::string> Frames(size_t expected) {
        // Waits up to 2000 ms for at least the expected count. It then pumps 30 ms more so that an
        // unexpected extra frame also lands in the list and makes the caller's vector comparison
        // fail.
        WaitFor(
            [&] { return static_cast<size_t>(sim.received(Channel::Modbus).size()) >= expected; },
            2000);
        PumpFor(30);
        std::vector<std::string> out;
        for (const auto& e : sim.received(Channel::Modbus)) out.push_back(HexBytes(e.bytes));
        return out;
    }
};

TEST_F(SingleWrites, CoilWritesAreByteExact) {
    ConnectOk();
    // 255 switches the coil on, and the first frame carries FF 00 as its value; 0 switches it off
    // and gives 00 00. Address 37 shows as 00 25 in both frames.
    nxlink::ModbusSetDOValue(37, 255);
    ASSERT_TRUE(WaitFor([&] { return sim.coil(37); }, 2000));
    nxlink::ModbusSetDOValue(37, 0);
    EXPECT_EQ(Frames(2), (std::vector<std::string>{"00 00 00 00 00 06 01 05 00 25 FF 00",
                                                   "00 00 00 00 00 06 01 05 00 25 00 00"}));
    EXPECT_FALSE(sim.coil(37));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SingleWrites, AnalogWriteSendsTheCountOfTheRange) {
    ConnectOk();
    // With range code 48 the count grows 500 per unit: 24.0 gives 12000 (2E E0) and 12.0 gives
    // 6000 (17 70). 30.0 is held at the top of the range and sends the same 2E E0 as 24.0.
    nxlink::ModbusSetAOValue(5, 24.0f, 48);
    nxlink::ModbusSetAOValue(6, 30.0f, 48);  // clamped to the range
    nxlink::ModbusSetAOValue(7, -3.0f, 48);  // below the range: count 0
    nxlink::ModbusSetAOValue(8, 12.0f, 48);
    EXPECT_EQ(Frames(4),
              (std::vector<std::string>{
                  "00 00 00 00 00 06 01 06 00 05 2E E0", "00 00 00 00 00 06 01 06 00 06 2E E0",
                  "00 00 00 00 00 06 01 06 00 07 00 00", "00 00 00 00 00 06 01 06 00 08 17 70"}));
    EXPECT_EQ(sim.holdingRegister(5), 12000);
    EXPECT_EQ(sim.holdingRegister(8), 6000);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SingleWrites, ExactHalfCountsGoOutRoundedToEven) {
    // An exact half goes to the even neighbour. For example, 12.5 with code 49 works out to 5312.5
    // and goes out as 5312, and -5.9375 with code 53 works out to -937.5 and goes out as -938.
    ConnectOk();
    const struct {
        float value;
        int16_t code;
        int16_t count;
    } cases[] = {
        {12.5f, 49, 5312},     // 7812.5 - 2500
        {3.125f, 52, 5312},    // 7812.5 - 2500
        {-5.9375f, 53, -938},  // 62.5 - 1000
    };
    int16_t address = 5;
    // Each case writes to its own address, counting up from 5, so the registers can be read back
    // in the same order once all frames have arrived.
    for (const auto& c : cases) nxlink::ModbusSetAOValue(address++, c.value, c.code);
    Frames(std::size(cases));
    address = 5;
    for (const auto& c : cases)
        EXPECT_EQ(sim.holdingRegister(address++), c.count) << c.value << " code " << c.code;
}

TEST_F(SingleWrites, RangeWithoutOutputConversionIsNotWritten) {
    ConnectOk();
    // Codes 47 and 54 sit right beside codes that do convert above (48, 49, 52, 53). Each refused
    // write shows its own Error dialog and sends no frame at all, not even one holding a count of
    // 0.
    for (int16_t code : {0, 7, 47, 54, 256}) {
        nxlink::ModbusSetAOValue(5, 10.0f, code);
    }
    PumpFor(100);
    EXPECT_TRUE(ModbusRequests(sim).empty()) << "no count 0 in place of the value";
    ASSERT_EQ(Messages().size(), 5u);
    for (const auto& shown : dialogs.shown) {
        EXPECT_EQ(shown.title, "Error");
        EXPECT_NE(shown.prompt.find("cannot be written"), std::string::npos) << shown.prompt;
    }
}

TEST_F(SingleWrites, NothingIsSentOrShownWhileDisconnected) {
    // Code 3 would raise an Error dialog on a live connection. No dialog appears here, so the
    // connection check comes before the range check.
    nxlink::ModbusSetDOValue(37, 255);
    nxlink::ModbusSetAOValue(5, 24.0f, 48);
    nxlink::ModbusSetAOValue(5, 24.0f, 3);
    ConnectOk();
    // After a disconnect, a write stays as silent as it was before the first connect.
    nxlink::mnuDisconnect_Click();
    nxlink::ModbusSetDOValue(37, 255);
    PumpFor(100);
    EXPECT_TRUE(ModbusRequests(sim).empty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(sim.coil(37));
}

TEST_F(SingleWrites, NetIdThatIsNoUnitIdIsReportedNotSent) {
    ConnectOk();
    // Each of these NetIDs gives two Error dialogs, one per write, so eight in all. The socket
    // stays connected, so a refused unit ID does not drop the link.
    for (int16_t id : {0, 248, 300, -1}) {
        ConfigReal[0].NetID = id;
        nxlink::ModbusSetDOValue(37, 255);
        nxlink::ModbusSetAOValue(5, 1.0f, 48);
    }
    PumpFor(100);
    EXPECT_TRUE(ModbusRequests(sim).empty());
    ASSERT_EQ(Messages().size(), 8u);
    for (const auto& shown : dialogs.shown) EXPECT_EQ(shown.title, "Error");
    EXPECT_EQ(nxlink::WskTCP502().State(), rt::sckConnected);
}

// A write's echo answers the write: taken off the connection, nothing waits.
TEST_F(SingleWrites, EchoOfAWriteAnswersTheWrite) {
    ConnectOk();
    rt::WinsockControl& ws = nxlink::WskTCP502();
    nxlink::ModbusSetDOValue(3, 255);
    // BytesReceived falling back to 0 shows that the echoed reply was taken off the socket rather
    // than left for a later reader.
    ASSERT_TRUE(WaitFor([&] { return sim.coil(3) && ws.BytesReceived() == 0; }, 2000));
    // Once the echo has answered the write, the gate is free again and its wire buffer holds
    // nothing.
    EXPECT_TRUE(WaitFor([&] { return !nxlink::ModbusGateBusy(ws); }, 2000));
    EXPECT_TRUE(nxlink::GateOf(ws).Wire().empty());
}

TEST_F(SingleWrites, EchoDuringADownloadLeavesTheWaitingCommandToItsTimeout) {
    ConnectOk();
    UploadOk();
    ConfigSetting[0].DownloadPending(1) = kTrue;
    // The station never answers slot 1's opening command; a coil write
    // clicked during that wait goes out once the command was given up, and
    // its echo is no answer to it.
    FaultRule f;
    f.channel = Channel::Modbus;
    f.function = 16;
    f.addressFirst = 0x8000;
    f.command = 1;
    f.slot = 1;
    f.kind = FaultKind::NoReply;
    sim.addFault(f);
    // Fires 50 ms into DownloadConfiguration, which runs the event loop while it waits, so the
    // coil write is clicked during the wait on slot 1's command.
    QTimer::singleShot(50, [] { nxlink::ModbusSetDOValue(40, 255); });
    int16_t node = 0;
    nxlink::DownloadConfiguration(node);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Response Timeout on slot 1"});
    // The slot whose command timed out stays marked for download.
    EXPECT_EQ(ConfigSetting[0].DownloadPending(1), kTrue);
    // The write went out once the unanswered command was given up.
    EXPECT_TRUE(WaitFor([&] { return sim.coil(40); }, 3000));
}

}  // namespace
