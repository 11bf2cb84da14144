/*
 * Tests how the reply dispatcher treats single replies, byte streams and socket arrivals.
 * DispatchModbusReply takes one reply frame and the pending key. It ends in one of five outcomes:
 * stored (written into ConfigReal[0] or the live images, key set to "0"), refused (key set to the
 * error key), ignored (no request pending), unmatched, or failed (an error and nothing stored).
 * The Dispatcher fixture compares snapshots of the record and images taken before and after each
 * call. FakeQueue drives the framing functions over split, joined, junk-filled and random streams.
 * The DataArrival fixture then runs the same path through a real socket fed by a loopback peer.
 */
#include "link/ReplyDispatcher.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <deque>
#include <random>

#include "config/NodeConfig.h"
#include "link/LiveValues.h"
#include "link/PendingRequest.h"
#include "link/RegisterMap.h"
#include "loopback_support.h"
#include "platform/EventWait.h"
#include "platform/dialogs.h"
#include "tests/support/ConfigRecords.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

using Regs = std::vector<uint16_t>;

// Everything a reply may store: the read record and the six images.
struct Stored {
    // Held by value, so a snapshot stays fixed while the dispatcher writes the live record it was
    // taken from.
    NodeConfig record;
    LiveValuesSnapshot live;
    bool operator==(const Stored&) const = default;
};
// Two snapshots compare equal only if no field of the record and no image value changed in
// between, which is how every no-effect check below is judged.
Stored Snapshot() { return {ConfigReal[0], SnapshotLiveValues()}; }

// Each test starts from the startup record with empty images. Tests that check several cases call
// SetUp again by hand to reset between them.
class Dispatcher : public ::testing::Test {
  protected:
    // Replies are accepted only from the unit numbered NetID, so setting it to 1 lets the replies
    // built with unit 1 through and leaves other units to be refused.
    void SetUp() override {
        ResetConfigRecordsForStartup();
        ResetLiveValues();
        ConfigReal[0].NetID = 1;
    }
    // The key is passed by reference and rewritten by the dispatcher. The whole result is kept in
    // `last` so tests can read its error number and description after a failure.
    DispatchOutcome Run(const Bytes& reply, const std::string& startKey) {
        key = startKey;
        last = DispatchModbusReply(reply, key);
        return last.Outcome;
    }
    // The reply must leave the record, the images and the key as they were.
    void ExpectNoEffect(const Bytes& reply, const std::string& startKey, DispatchOutcome expected) {
        // Taken before the call so that any partial store, even of one field, shows up as a
        // difference afterwards.
        const Stored before = Snapshot();
        EXPECT_EQ(Run(reply, startKey), expected);
        EXPECT_EQ(key, startKey);
        EXPECT_TRUE(Snapshot() == before) << "a refused reply changed the record";
    }
    // The record every dispatched reply writes into.
    NodeConfig& n() { return ConfigReal[0]; }

    // Holds the pending key after the last Run: "0" once a reply is stored, the error key once one
    // is refused, unchanged otherwise.
    std::string key;
    DispatchResult last;
};

// Values wrap as 16-bit. Sequence(3, 0x100) gives 0x100, 0x101, 0x102, and Sequence(128, 0, 3)
// gives 0, 3, 6 and so on up to 381.
Regs Sequence(int count, uint16_t first = 1, uint16_t step = 1) {
    Regs r;
    for (int i = 0; i < count; ++i) r.push_back(static_cast<uint16_t>(first + i * step));
    return r;
}

// ---- Unit id, function code, pending key ----------------------------------

TEST_F(Dispatcher, ReplyOfAnotherUnitIsRefusedWhateverTheKey) {
    // Monitor, status, HART and configuration keys alike: a unit-2 reply sets the key to the error
    // key and stores nothing, so the unit check comes before any key-specific rule.
    for (const char* k : {"1", "2", "3", "4", "13", "33024", "32768"}) {
        const Stored before = Snapshot();
        EXPECT_EQ(Run(RegistersReply(2, FcReadHoldingRegisters, 0, Regs(128, 5)), k),
                  DispatchOutcome::Refused);
        EXPECT_EQ(key, KeyErrorReply) << k;
        EXPECT_TRUE(Snapshot() == before);
    }
}

TEST_F(Dispatcher, NoReplyIsAcceptedWhileTheNetIdIsInvalid) {
    // With NetID 0 the unit-0 reply is still refused, so no unit id matches an invalid NetID.
    n().NetID = 0;
    EXPECT_EQ(Run(RegistersReply(0, FcReadInputRegisters, 0, Regs(128, 5)), "1"),
              DispatchOutcome::Refused);
    n().NetID = 256;  // would wrap to unit 0 as one byte
    EXPECT_EQ(Run(RegistersReply(0, FcReadInputRegisters, 0, Regs(128, 5)), "1"),
              DispatchOutcome::Refused);
    // The image stays at its reset value, showing neither invalid NetID let the 128 register
    // values through.
    EXPECT_EQ(AIValue(0), 0);
}

// An exception reply (function with its high bit set) and the echoes of single-coil and
// single-register writes are all refused, and each sets the key to "-1" whatever key was pending.
TEST_F(Dispatcher, ExceptionRepliesAndSingleWriteEchoesAreRefused) {
    const Stored before = Snapshot();
    EXPECT_EQ(Run(MakeReply(1, 0x83, {0x02}), "1"), DispatchOutcome::Refused);
    EXPECT_EQ(key, "-1");
    EXPECT_EQ(Run(MakeReply(1, FcWriteSingleCoil, {0, 0x25, 0xFF, 0}), "33792"),
              DispatchOutcome::Refused);
    EXPECT_EQ(key, "-1");
    EXPECT_EQ(Run(MakeReply(1, FcWriteSingleRegister, {0, 0x12, 0x2E, 0xE0}), "32768"),
              DispatchOutcome::Refused);
    EXPECT_EQ(key, "-1");
    // Function 7 with no data is refused as well, and none of the four replies changed the record.
    EXPECT_EQ(Run(MakeReply(1, 0x07, {}), "4"), DispatchOutcome::Refused);
    EXPECT_TRUE(Snapshot() == before);
}

// None of these keys names a pending request, so even a reply from another unit or an exception is
// ignored rather than refused: the pending-key check runs before the unit check.
TEST_F(Dispatcher, ReplyWithoutAPendingRequestIsIgnored) {
    for (const char* k : {"", "0", "-1", "Controller", "007"}) {
        ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, 0, Regs(128, 9)), k,
                       DispatchOutcome::Ignored);
        ExpectNoEffect(RegistersReply(9, FcReadInputRegisters, 0, Regs(128, 9)), k,
                       DispatchOutcome::Ignored);
        ExpectNoEffect(MakeReply(1, 0x83, {1}), k, DispatchOutcome::Ignored);
    }
}

// ---- Monitor images ---------------------------------------------------------

TEST_F(Dispatcher, BitImagesArePackedBitZeroFirst) {
    // The first byte is the byte count, 32. The 32 data bytes that follow are i*37+1 wrapped to a
    // byte, so byte 0 is 0x01 and byte 1 is 0x26.
    Bytes data{32};
    for (int i = 0; i < 32; ++i) data.push_back(static_cast<uint8_t>(i * 37 + 1));
    EXPECT_EQ(Run(MakeReply(1, FcReadDiscreteInputs, data), "1"), DispatchOutcome::Stored);
    // A stored reply completes the request by setting the key to "0".
    EXPECT_EQ(key, "0");
    // Input 8*i+j is bit j of data byte i, e.g. input 9 is bit 1 of 0x26, which is set.
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 8; ++j)
            ASSERT_EQ(DIValue(8 * i + j), ((data[1 + i] >> j) & 1) != 0) << i << "/" << j;
    // A discrete-input reply writes only the DI image; the DO image keeps its reset value.
    EXPECT_EQ(SnapshotLiveValues().DO, LiveValuesSnapshot{}.DO);

    // The same bytes under the coil function fill the DO image, so the two images come out equal.
    EXPECT_EQ(Run(MakeReply(1, FcReadCoils, data), "1"), DispatchOutcome::Stored);
    EXPECT_EQ(SnapshotLiveValues().DO, SnapshotLiveValues().DI);
    // Byte 0 = 0x01: coil 0 on, coils 1..7 off; byte 1 = 0x26: coils 9, 10, 13.
    EXPECT_TRUE(DOValue(0));
    EXPECT_FALSE(DOValue(1));
    EXPECT_TRUE(DOValue(9) && DOValue(10) && DOValue(13) && !DOValue(8));
}

TEST_F(Dispatcher, BitImageRulesNeedKeyOneAndByteCount32) {
    // 33 bytes of 0xFF; only the byte count is changed below.
    Bytes data(33, 0xFF);
    data[0] = 31;
    // Byte count 31 does not match the bit-image rule, and the key is left as it was.
    ExpectNoEffect(MakeReply(1, FcReadCoils, data), "1", DispatchOutcome::Unmatched);
    data[0] = 32;
    // Byte count 32 is right, but key "2" is not the bit-image key, so again nothing matches.
    ExpectNoEffect(MakeReply(1, FcReadCoils, data), "2", DispatchOutcome::Unmatched);
    // Byte count 32 but only 20 data bytes: nothing stored, the sender times out.
    ExpectNoEffect(MakeReply(1, FcReadCoils, Bytes(data.begin(), data.begin() + 21)), "1",
                   DispatchOutcome::Failed);
    // The failure carries a runtime error number and its text, which are later shown as the error
    // message.
    EXPECT_EQ(last.ErrorNumber, rt::ErrSubscriptOutOfRange);
    EXPECT_EQ(last.Description, "Subscript out of range");
}

// Register values are stored as signed 16-bit: 0xFFFF becomes -1 and 0x8000 becomes -32768, while
// Sequence(128, 0, 3) leaves register 2 at 6.
TEST_F(Dispatcher, RegisterImagesAreSigned16Bit) {
    Regs regs = Sequence(128, 0, 3);
    regs[0] = 0xFFFF;
    regs[1] = 0x8000;
    regs[127] = 0x7FFF;
    EXPECT_EQ(Run(RegistersReply(1, FcReadInputRegisters, 0, regs), "1"), DispatchOutcome::Stored);
    EXPECT_EQ(AIValue(0), -1);
    EXPECT_EQ(AIValue(1), -32768);
    EXPECT_EQ(AIValue(2), 6);
    EXPECT_EQ(AIValue(127), 32767);
    // An input-register reply leaves the output image at its reset value.
    EXPECT_EQ(AOValue(0), 0);
    EXPECT_EQ(Run(RegistersReply(1, FcReadHoldingRegisters, 0, regs), "1"),
              DispatchOutcome::Stored);
    // The holding-register reply with the same values fills the AO image identically.
    EXPECT_EQ(SnapshotLiveValues().AO, SnapshotLiveValues().AI);
    // Byte count must be 0; functions 3 and 4 with other keys match nothing.
    ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, 2, regs), "1",
                   DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, FcReadHoldingRegisters, 0, regs), "3",
                   DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, FcReadHoldingRegisters, 0, regs), "33024",
                   DispatchOutcome::Unmatched);
}

// Each pair value is two registers, high word first. 0xFFFF,0xFFFE gives 0xFFFFFFFE = -2.
// 0x0001,0x0002 gives 65536+2 = 65538. The last pair, 0x8000,0x0000, gives INT32_MIN.
TEST_F(Dispatcher, PairImagesAreSigned32BitHighWordFirst) {
    Regs regs(256, 0);
    regs[0] = 0xFFFF;
    regs[1] = 0xFFFE;
    regs[2] = 0x0001;
    regs[3] = 0x0002;
    regs[254] = 0x8000;
    regs[255] = 0x0000;
    // Key "2" takes a 256-register reply and stores 128 pair values.
    EXPECT_EQ(Run(RegistersReply(1, FcReadInputRegisters, 0, regs), "2"), DispatchOutcome::Stored);
    EXPECT_EQ(PIValue(0), -2);
    EXPECT_EQ(PIValue(1), 65538);
    EXPECT_EQ(PIValue(127), INT32_MIN);
    // Holding registers fill the PO image with the same pairing.
    EXPECT_EQ(Run(RegistersReply(1, FcReadHoldingRegisters, 0, regs), "2"),
              DispatchOutcome::Stored);
    EXPECT_EQ(POValue(0), -2);
    EXPECT_EQ(POValue(127), INT32_MIN);
}

TEST_F(Dispatcher, ShortPairImageStoresNothing) {
    // A 128-register reply under the 32-bit key: 265 bytes cover only half
    // of the image. Nothing of it is stored and the key stays.
    ExpectNoEffect(RegistersReply(1, FcReadHoldingRegisters, 0, Regs(128, 0x1111)), "2",
                   DispatchOutcome::Failed);
    // The half-sized reply fails with the subscript error rather than filling the first 64 pairs.
    EXPECT_EQ(last.Description, "Subscript out of range");
}

// ---- Status blocks ----------------------------------------------------------

TEST_F(Dispatcher, ModuleStatusFillsPresentSlotsOnly) {
    // Only slots 1 and 7 are present. Slot 2 is absent, and its NMT state is preset to 16 to show
    // absent slots are never written.
    n().SlotPresent(1) = kTrue;
    n().SlotPresent(7) = kTrue;
    n().NMTState(2) = 16;
    const Regs regs = Sequence(120, 0x100);  // register i holds 0x100 + i
    // Maps a register address in the block starting at 0x240 to its value, e.g. reg(0x251) =
    // regs[0x11] = 0x111.
    const auto reg = [&](uint16_t address) { return static_cast<int>(regs[address - 0x240]); };
    EXPECT_EQ(Run(RegistersReply(1, FcReadInputRegisters, regs), "3"), DispatchOutcome::Stored);
    // Each 16-bit field of slot s is one register at a fixed address plus s. Each 32-bit field is
    // a register pair at base plus 2*s, high word first.
    for (int s : {1, 7}) {
        EXPECT_EQ(n().NMTState(s), reg(0x250 + s));
        EXPECT_EQ(n().DuplexStatus(s), reg(0x258 + s));
        EXPECT_EQ(n().UnderLowLimit(s), reg(0x268 + s));
        EXPECT_EQ(n().UnderLowLowLimit(s), reg(0x270 + s));
        EXPECT_EQ(n().ExceedHighLimit(s), reg(0x278 + s));
        EXPECT_EQ(n().ExceedHighHighLimit(s), reg(0x280 + s));
        EXPECT_EQ(n().ChBrokenStatus(s), reg(0x288 + 2 * s) * 65536 + reg(0x289 + 2 * s));
        EXPECT_EQ(n().LightEmcy(s), reg(0x298 + 2 * s) * 65536 + reg(0x299 + 2 * s));
        EXPECT_EQ(n().HeavyEmcy(s), reg(0x2A8 + 2 * s) * 65536 + reg(0x2A9 + 2 * s));
    }
    // Absent slots 0, 2 and 6 keep what they held.
    EXPECT_EQ(n().NMTState(2), 16);
    EXPECT_EQ(n().DuplexStatus(0), 0);
    EXPECT_EQ(n().HeavyEmcy(6), 0);
    // 119 registers give byte count 238 rather than the block's 240, so the rule for key "3" does
    // not match.
    ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, Regs(119, 1)), "3",
                   DispatchOutcome::Unmatched);
}

// A 42-register status reply under key "4". Register 2 is 0xFFFF and reads back as -1, so these
// fields are signed. The fault words are high-first register pairs, and the last register (0x29)
// is the TCP timeout.
TEST_F(Dispatcher, ControllerStatusAndTheKeepAlive) {
    Regs regs(42, 0);
    regs[0] = 0x21;
    regs[1] = 16;
    regs[2] = 0xFFFF;
    regs[3] = 3;
    regs[4] = 0x8000;  // light fault, high word
    regs[5] = 0x0001;
    regs[6] = 0x0000;
    regs[7] = 0x00FF;
    regs[8] = 0x00A5;
    regs[0x29] = 3600;
    EXPECT_EQ(Run(RegistersReply(1, FcReadInputRegisters, regs), "4"), DispatchOutcome::Stored);
    EXPECT_EQ(n().McuStatus, 0x21);
    EXPECT_EQ(n().OtherMcuStatus, 16);
    EXPECT_EQ(n().CanStatus, -1);
    EXPECT_EQ(n().PwmStatus, 3);
    // 0x8000 and 0x0001 combine to 0x80000001, stored as a negative 32-bit value.
    EXPECT_EQ(n().LightFault, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(n().HeavyFault, 0xFF);
    EXPECT_EQ(n().DipSwitch, 0xA5);
    EXPECT_EQ(n().TcpTimeout, 3600);
    // The keep-alive's reply: 9 registers, byte count 18, completes nothing.
    ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, Regs(9, 1)), "4",
                   DispatchOutcome::Unmatched);
}

// ---- HART reply area ----------------------------------------------------------

Bytes HartReplyBytes(Regs head, size_t totalBytes) {
    // Builds a reply of exactly totalBytes bytes: 9 bytes of header, unit, function and count,
    // then (totalBytes-9)/2 registers with count byte 0. For 521 bytes that gives 256 registers.
    Regs regs = std::move(head);
    regs.resize((totalBytes - 9) / 2, 0);
    return RegistersReply(1, FcReadInputRegisters, 0, regs);
}

// Data byte 3 is preset to show that bytes beyond the reply's data length are left alone.
TEST_F(Dispatcher, HartReplyExchangesTheBytesOfEachRegister) {
    n().Hart(3).Data(3) = 0x99;
    // Registers 0..2 are status, error code and data length. The data bytes start at register 5
    // and come out low byte first, so 0x4241 gives 0x41 then 0x42.
    const Bytes reply = HartReplyBytes({2, 5, 3, 0, 0, 0x4241, 0x0043, 0x4445}, 521);
    ASSERT_EQ(reply.size(), 521u);
    // Keys "10" to "17" select HART slots 0 to 7, so "13" writes Hart(3) and leaves Hart(2) at its
    // default.
    EXPECT_EQ(Run(reply, "13"), DispatchOutcome::Stored);
    const HartReply& h = n().Hart(3);
    EXPECT_EQ(h.ProcessStatus, 2);
    EXPECT_EQ(h.ErrorCode, 5);
    EXPECT_EQ(h.DataLength, 3);
    EXPECT_EQ(h.Data(0), 0x41);
    EXPECT_EQ(h.Data(1), 0x42);
    EXPECT_EQ(h.Data(2), 0x43);
    EXPECT_EQ(h.Data(3), 0x99);  // beyond DataLength: kept
    EXPECT_EQ(n().Hart(2), HartReply{});
}

TEST_F(Dispatcher, HartReplyBounds) {
    // Shorter than 501 bytes, another byte count, or key 18: nothing matches.
    ExpectNoEffect(HartReplyBytes({2, 0, 3}, 499), "10", DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, 2, Regs(256, 0)), "10",
                   DispatchOutcome::Unmatched);
    ExpectNoEffect(HartReplyBytes({2, 0, 3}, 521), "18", DispatchOutcome::Unmatched);
    // A 521-byte reply carries 502 data bytes: 502 fit, 503 do not.
    EXPECT_EQ(Run(HartReplyBytes({2, 0, 502}, 521), "17"), DispatchOutcome::Stored);
    EXPECT_EQ(n().Hart(7).DataLength, 502);
    // A length of 503 asks for one byte more than the reply carries, and 32767 far more; both fail
    // with nothing stored.
    ExpectNoEffect(HartReplyBytes({1, 0, 503}, 521), "16", DispatchOutcome::Failed);
    ExpectNoEffect(HartReplyBytes({1, 0, 32767}, 521), "16", DispatchOutcome::Failed);
    // A status that does not fit its field.
    ExpectNoEffect(HartReplyBytes({0x8000, 0, 3}, 521), "11", DispatchOutcome::Failed);
    // The status 0x8000 overflows its field, and the whole reply is dropped with the overflow
    // error.
    EXPECT_EQ(last.Description, "Overflow");
}

TEST_F(Dispatcher, HartDataNeverRunsPastItsField) {
    // A reply longer than any the station sends: the 513-byte field decides.
    Regs head{2, 0, 513};
    // 600 registers, more data than the 513-byte field can hold, so the stated length alone
    // decides how far the copy runs.
    Bytes reply = HartReplyBytes(head, 9 + 2 * 600);
    // Every byte from offset 19, where the data begins, is set to its own offset so the source of
    // each stored byte can be traced.
    for (size_t i = 19; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Run(reply, "10"), DispatchOutcome::Stored);
    // With the bytes of each register exchanged, data byte k comes from offset 19 + (k^1). So byte
    // 512 comes from offset 532 = 20+512, and byte 511 from 529 = 18+511.
    EXPECT_EQ(n().Hart(0).Data(512), reply[20 + 512]);
    EXPECT_EQ(n().Hart(0).Data(511), reply[18 + 511]);
    // Length 514 would run one byte past the field, so the reply fails instead of being cut.
    head[2] = 514;
    ExpectNoEffect(HartReplyBytes(head, 9 + 2 * 600), "10", DispatchOutcome::Failed);
}

// ---- Configuration blocks --------------------------------------------------------

// Every configuration block: a reply of its byte count is stored and
// completes the key; one byte count more, or a reply one byte short of its
// data, changes nothing.
TEST_F(Dispatcher, EveryConfigurationBlockHasItsRule) {
    // Counts the blocks actually checked, so that a change to the register map that drops or adds
    // a block is noticed.
    int checked = 0;
    for (const RegisterBlock* b : AllRegisterBlocks()) {
        // Blocks with a fixed key, blocks read with another function and the slot reply area are
        // covered elsewhere. What is left is the configuration chain keyed by start address.
        if (b->Key != nullptr || b->Function != FcReadInputRegisters || b == &RegSlotReplyArea)
            continue;
        SCOPED_TRACE(b->Name);
        // Per-slot blocks are asked for slot 5, so their key is the block start plus 5.
        const int slot = b->PerSlot ? 5 : 0;
        const std::string k = KeyConfigRead(static_cast<uint16_t>(b->Start + slot));
        // Blocks that take any count up to 32 are answered with 16 registers, which is 32 bytes.
        const int count = b->ByteCount == kByteCountUpTo32 ? 16 : b->ByteCount / 2;
        const Regs regs = Sequence(count, 1);  // small values fit every encoding
        // Each sub-case starts from the reset record so the first store is always visible as a
        // change.
        SetUp();
        const Stored before = Snapshot();
        EXPECT_EQ(Run(RegistersReply(1, FcReadInputRegisters, regs), k), DispatchOutcome::Stored);
        EXPECT_EQ(key, "0");
        EXPECT_FALSE(Snapshot() == before) << "stored nothing";

        SetUp();
        // One register more than the fixed count, or 17 registers (34 bytes) for an up-to-32
        // block, makes the byte count wrong.
        if (b->ByteCount != kByteCountUpTo32) {
            ExpectNoEffect(RegistersReply(1, FcReadInputRegisters,
                                          static_cast<uint8_t>(2 * count + 2), Sequence(count + 1)),
                           k, DispatchOutcome::Unmatched);
        } else {
            ExpectNoEffect(RegistersReply(1, FcReadInputRegisters, 34, Sequence(17)), k,
                           DispatchOutcome::Unmatched);
        }
        // Dropping the last byte and lowering the MBAP length by one keeps the frame
        // self-consistent, while its byte count still promises one byte more than is there.
        Bytes shortReply = RegistersReply(1, FcReadInputRegisters, regs);
        shortReply.pop_back();
        shortReply[5] -= 1;
        ExpectNoEffect(shortReply, k, DispatchOutcome::Failed);
        ++checked;
    }
    // 31 blocks, the same number as the rows of the chain table below.
    EXPECT_EQ(checked, 31);
}

TEST_F(Dispatcher, ControllerLevelBlocks) {
    // Two registers under "32800" fill the controller and library versions directly.
    EXPECT_EQ(Run(RegistersReply(1, 4, {201, 150}), "32800"), DispatchOutcome::Stored);
    EXPECT_EQ(n().McuVersion, 201);
    EXPECT_EQ(n().McuLibVersion, 150);
    // These registers are looked up as IDs rather than stored, so the record holds names; a zero
    // register leaves its name empty.
    EXPECT_EQ(Run(RegistersReply(1, 4, {4097, 0}), "32768"), DispatchOutcome::Stored);
    EXPECT_EQ(n().McuName(0), "GW-7010");
    EXPECT_EQ(n().McuName(1), "");
    EXPECT_EQ(Run(RegistersReply(1, 4, {24577, 24577}), "32784"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PowerName(1), "KP-220");
    EXPECT_EQ(n().PowerName(2), "");

    // Module IDs for slots 0..7. A slot is marked present (-1) only when its ID names a known
    // module, so the unknown 999 in slot 3 counts as absent.
    EXPECT_EQ(Run(RegistersReply(1, 4, {49, 0, 16, 999, 1, 0, 0, 0}), "33024"),
              DispatchOutcome::Stored);
    EXPECT_EQ(n().Module(0), "KB-540");
    EXPECT_EQ(n().Module(2), "KB-570");
    EXPECT_EQ(n().Module(3), "");  // unknown ID
    EXPECT_EQ(n().Module(4), "KB-560");
    const int16_t present[] = {-1, 0, -1, 0, -1, 0, 0, 0};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(n().SlotPresent(s), present[s]) << s;

    // Found and configured: both known and different marks the slot.
    EXPECT_EQ(Run(RegistersReply(1, 4, {49, 0, 1, 0, 1, 0, 0, 0}), "33040"),
              DispatchOutcome::Stored);
    EXPECT_EQ(n().PredefModule(0), "KB-540");
    EXPECT_EQ(n().DownloadPending(0), 0);   // equal
    EXPECT_EQ(n().DownloadPending(1), 0);   // neither
    EXPECT_EQ(n().DownloadPending(2), -1);  // KB-570 found, KB-560 configured
    EXPECT_EQ(n().DownloadPending(4), 0);   // equal
    // With nothing configured, slot 2 is no longer marked although a module was found there.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0, 0, 0, 0, 0, 0, 0, 0}), "33040"),
              DispatchOutcome::Stored);
    EXPECT_EQ(n().DownloadPending(2), 0);  // found, none configured

    // Each register splits into two bytes: 0x0103 gives RedundancyToSlot(0) = 1 from the high byte
    // and RedundancyInfo(0) = 3 from the low byte.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x0103, 0x0000, 0x01FF, 0, 0, 0, 0, 0x00AA}), "33088"),
              DispatchOutcome::Stored);
    EXPECT_EQ(n().RedundancyToSlot(0), 1);
    EXPECT_EQ(n().RedundancyInfo(0), 3);
    EXPECT_EQ(n().RedundancyInfo(2), 255);
    EXPECT_EQ(n().RedundancyInfo(7), 0xAA);

    // Sequence(8, 10) makes register 7 hold 17, and Sequence(8, 1) makes register 3 hold 4.
    EXPECT_EQ(Run(RegistersReply(1, 4, Sequence(8, 10)), "33072"), DispatchOutcome::Stored);
    EXPECT_EQ(n().Version(7), 17);
    EXPECT_EQ(Run(RegistersReply(1, 4, Sequence(8, 1)), "33104"), DispatchOutcome::Stored);
    EXPECT_EQ(n().BreakLineFunc(3), 4);
}

TEST_F(Dispatcher, ValueOutOfItsFieldStoresNothingOfTheReply) {
    // The sixth NMT state does not fit a 16-bit field: the five before it
    // are not stored either.
    Regs nmt{32, 32, 16, 64, 4, 0x8000, 32, 32};
    // The overflow error is reported and the record equals its snapshot, so the reply is checked
    // before anything is written.
    ExpectNoEffect(RegistersReply(1, 4, nmt), "33056", DispatchOutcome::Failed);
    EXPECT_EQ(last.ErrorNumber, rt::ErrOverflow);
    // 0xFFFF does not fit the library version, which is 16-bit signed.
    ExpectNoEffect(RegistersReply(1, 4, {201, 0xFFFF}), "32800", DispatchOutcome::Failed);
    ExpectNoEffect(RegistersReply(1, 4, {0x8000, 7}), "34560", DispatchOutcome::Failed);
    ExpectNoEffect(RegistersReply(1, 4, {0x0102, 0x9000}), "33888", DispatchOutcome::Failed);
    // Pulse-output fault modes are bytes.
    ExpectNoEffect(RegistersReply(1, 4, {1, 2, 0x0100}), "34112", DispatchOutcome::Failed);
    // 0x00FF fits a byte and is stored as 255 for slot 0, channel 2.
    EXPECT_EQ(Run(RegistersReply(1, 4, {1, 2, 0x00FF}), "34112"), DispatchOutcome::Stored);
    EXPECT_EQ(n().SafeValueMode(0, 2), 255);
}

// The configuration chain as the station's map gives it: each key (the
// block's start, per-slot blocks for slots 0..7) with the byte count its
// reply must carry (0 = any count up to 32). Keys beside a block match
// nothing.
TEST_F(Dispatcher, ConfigurationChainKeysAndByteCounts) {
    // One row per block: first key, whether it repeats per slot, and the byte count (0 means any
    // up to 32).
    struct Row {
        long base;
        bool perSlot;
        int byteCount;
    };
    const Row rows[] = {
        {32768, false, 4},  {32784, false, 4},  {32800, false, 4},  {33024, false, 16},
        {33040, false, 16}, {33056, false, 16}, {33072, false, 16}, {33088, false, 16},
        {33104, false, 16}, {33280, true, 4},   {33296, true, 4},   {33312, true, 2},
        {33536, true, 0},   {33552, true, 0},   {33568, true, 0},   {33792, true, 0},
        {33808, true, 0},   {33824, true, 0},   {33840, true, 0},   {33856, true, 0},
        {33872, true, 2},   {33888, true, 4},   {34048, true, 0},   {34064, true, 0},
        {34080, true, 0},   {34096, true, 0},   {34112, true, 0},   {34128, true, 0},
        {34304, true, 12},  {34560, true, 4},   {34576, true, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        // Blocks that take any count are checked with the full 32 bytes.
        const int accepted = row.byteCount == 0 ? 32 : row.byteCount;
        const Regs regs = Sequence(accepted / 2, 1);
        // Both the first key and, for per-slot blocks, the last one (base+7) are stored and
        // complete the request.
        for (long k : {row.base, row.base + (row.perSlot ? 7 : 0)}) {
            SetUp();
            EXPECT_EQ(Run(RegistersReply(1, 4, regs), std::to_string(k)), DispatchOutcome::Stored);
            EXPECT_EQ(key, "0");
        }
        SetUp();
        // The key just past the block, base+8 for per-slot blocks and base+1 otherwise, belongs to
        // no rule.
        const std::string beside = std::to_string(row.base + (row.perSlot ? 8 : 1));
        ExpectNoEffect(RegistersReply(1, 4, regs), beside, DispatchOutcome::Unmatched);
        const std::string k = std::to_string(row.base);
        if (row.byteCount == 0) {
            // Any count up to 32 is taken, 34 is not.
            EXPECT_EQ(Run(RegistersReply(1, 4, Sequence(1, 5)), k), DispatchOutcome::Stored);
            ExpectNoEffect(RegistersReply(1, 4, Sequence(17, 1)), k, DispatchOutcome::Unmatched);
        } else {
            // For fixed counts one register fewer and one more are both unmatched, so the count
            // must be exact.
            ExpectNoEffect(RegistersReply(1, 4, Sequence(accepted / 2 - 1, 1)), k,
                           DispatchOutcome::Unmatched);
            ExpectNoEffect(RegistersReply(1, 4, Sequence(accepted / 2 + 1, 1)), k,
                           DispatchOutcome::Unmatched);
        }
    }
}

TEST_F(Dispatcher, ByteCountAndKeyMismatches) {
    // 7 registers under "33040", which needs 16 bytes. "33200" is no block start. "36864" takes
    // only its command echo. "34568" lies past the eight slot keys of 34560.
    ExpectNoEffect(RegistersReply(1, 4, Sequence(7)), "33040", DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, 4, Sequence(8)), "33200", DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, 4, Sequence(3)), "36864", DispatchOutcome::Unmatched);
    ExpectNoEffect(RegistersReply(1, 4, Sequence(2)), "34568", DispatchOutcome::Unmatched);
}

TEST_F(Dispatcher, ChannelListsFillTheChannelsTheByteCountCovers) {
    // Every channel is preset to 77 so that channels the reply does not cover can be told apart.
    for (int c = 0; c < 17; ++c) n().RangeCode(1, c) = 77;
    // Key "33793" is slot 1's range codes. Three registers fill channels 0..2 as signed values and
    // channels 3..16 keep 77.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xFFFF, 48, 0x8000}), "33793"), DispatchOutcome::Stored);
    EXPECT_EQ(n().RangeCode(1, 0), -1);
    EXPECT_EQ(n().RangeCode(1, 1), 48);
    EXPECT_EQ(n().RangeCode(1, 2), -32768);
    for (int c = 3; c < 17; ++c) EXPECT_EQ(n().RangeCode(1, c), 77) << c;
    // An odd byte count covers the whole registers only.
    EXPECT_EQ(Run(RegistersReply(1, 4, 5, {9, 9, 9}), "33793"), DispatchOutcome::Stored);
    EXPECT_EQ(n().RangeCode(1, 1), 9);
    EXPECT_EQ(n().RangeCode(1, 2), -32768);
    // Byte count 0: no channel, but the request is complete.
    EXPECT_EQ(Run(RegistersReply(1, 4, 0, {}), "33793"), DispatchOutcome::Stored);
    // 34 bytes exceed the 32 the block accepts.
    ExpectNoEffect(RegistersReply(1, 4, Sequence(17)), "33793", DispatchOutcome::Unmatched);
}

TEST_F(Dispatcher, SlotBlocksGoToTheirFields) {
    // These two high/low words are not sign-extended: 0xFFFF stays 65535 and 0x8001 stays 32769.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xFFFF, 0x8001}), "33283"), DispatchOutcome::Stored);
    EXPECT_EQ(n().DO_PowerONValue_High(3), 65535);
    EXPECT_EQ(n().DO_PowerONValue_Low(3), 32769);
    EXPECT_EQ(Run(RegistersReply(1, 4, {5, 6}), "33303"), DispatchOutcome::Stored);
    EXPECT_EQ(n().DO_SafeValue_High(7), 5);
    EXPECT_EQ(n().DO_SafeValue_Low(7), 6);
    // One register holds both modes of a channel: high byte power-on mode 2, low byte safe mode 1.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x0201}), "33312"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PowerOnValueMode(0, 0), 2);
    EXPECT_EQ(n().SafeValueMode(0, 0), 1);

    // 0xFF9C is read signed as -100 for slot 2, channel 0.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xFF9C, 100}), "33538"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PowerOnValue(2, 0), -100);
    EXPECT_EQ(Run(RegistersReply(1, 4, {1, 2}), "33554"), DispatchOutcome::Stored);
    EXPECT_EQ(n().SafeValue(2, 1), 2);
    // Channel c's modes come from register c, so channel 1 takes 5 and 6 from the second register.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x0304, 0x0506}), "33570"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PowerOnValueMode(2, 1), 5);
    EXPECT_EQ(n().SafeValueMode(2, 1), 6);

    // 0xD8F0 is -10000 as signed 16-bit.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xD8F0}), "33812"), DispatchOutcome::Stored);
    EXPECT_EQ(n().UserDefLRange(4, 0), -10000);
    EXPECT_EQ(Run(RegistersReply(1, 4, {10000}), "33828"), DispatchOutcome::Stored);
    EXPECT_EQ(n().UserDefHRange(4, 0), 10000);
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xFFFE}), "33844"), DispatchOutcome::Stored);
    EXPECT_EQ(n().LowAlarmVal(4, 0), -2);
    EXPECT_EQ(Run(RegistersReply(1, 4, {3}), "33860"), DispatchOutcome::Stored);
    EXPECT_EQ(n().HighAlarmVal(4, 0), 3);
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x8001}), "33876"), DispatchOutcome::Stored);
    EXPECT_EQ(n().AlarmMode(4), 32769);
    // The first register splits into filter mode high (1) and digital filter mode (2); the second
    // is the mains frequency.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x0102, 60}), "33892"), DispatchOutcome::Stored);
    EXPECT_EQ(n().AIFilterModeHigh(4), 1);
    EXPECT_EQ(n().AIDigitalFilterMode(4), 2);
    EXPECT_EQ(n().MainsFrequency(4), 60);

    EXPECT_EQ(Run(RegistersReply(1, 4, {30000}), "34054"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PO(6).RefTime(0), 30000);
    // Offset time keeps 0xFFFF as 65535, while PWM count below turns the same value into -1.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0xFFFF}), "34070"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PO(6).OffsetTime(0), 65535);  // not sign-extended
    EXPECT_EQ(Run(RegistersReply(1, 4, {0, 7}), "34086"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PO(6).CyclicSteps(1), 7);
    EXPECT_EQ(Run(RegistersReply(1, 4, {0, 8}), "34102"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PO(6).DutySteps(1), 8);
    EXPECT_EQ(Run(RegistersReply(1, 4, {0, 0xFFFF}), "34134"), DispatchOutcome::Stored);
    EXPECT_EQ(n().PO(6).PWMCount(1), -1);

    // Slot 1's pulse input: 0x0203 splits into modes 2 and 3. EdgeTrig is 0xFFFF unsigned. The
    // pair 0xFFFF,0xFFF6 reads as signed -10, and 0x0001,0x0000 as 65536.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x0203, 0xFFFF, 0xFFFF, 0xFFF6, 0x0001, 0x0000}), "34305"),
              DispatchOutcome::Stored);
    EXPECT_EQ(n().PI(1).FreqMode, 2);
    EXPECT_EQ(n().PI(1).LPFMode, 3);
    EXPECT_EQ(n().PI(1).EdgeTrig, 65535);
    EXPECT_EQ(n().PI(1).FilterInterval, -10.0);
    EXPECT_EQ(n().PI(1).Impendance, 65536.0);

    // Slot 2's cold-junction block: setting 1 and value 0xFFF6 = -10. Slot 1 stays at 0.
    EXPECT_EQ(Run(RegistersReply(1, 4, {1, 0xFFF6}), "34562"), DispatchOutcome::Stored);
    EXPECT_EQ(key, "0");
    EXPECT_EQ(n().CJCSetting(2), 1);
    EXPECT_EQ(n().CJCValue(2), -10);
    EXPECT_EQ(n().CJCSetting(1), 0);
    // Slot 7's break-line mode joins two registers high first into 0x00FF1234.
    EXPECT_EQ(Run(RegistersReply(1, 4, {0x00FF, 0x1234}), "34583"), DispatchOutcome::Stored);
    EXPECT_EQ(n().CHBreakLineMode(7), 0x00FF1234);
}

// ---- Command echoes ------------------------------------------------------------

TEST_F(Dispatcher, CommandEchoesCompleteOnlyTheirOwnKey) {
    // The echo's address bytes equal the key: 0x8000 is 32768 and 0x9000 is 36864. An echo
    // completes only the key of its own address.
    const Bytes echo8000 = MakeReply(1, FcWriteMultipleRegisters, {0x80, 0x00, 0x00, 0x03});
    const Bytes echo9000 = MakeReply(1, FcWriteMultipleRegisters, {0x90, 0x00, 0x00, 0x03});
    EXPECT_EQ(Run(echo8000, "32768"), DispatchOutcome::Stored);
    EXPECT_EQ(key, "0");
    EXPECT_EQ(Run(echo9000, "36864"), DispatchOutcome::Stored);
    ExpectNoEffect(echo8000, "36864", DispatchOutcome::Unmatched);
    ExpectNoEffect(echo9000, "32768", DispatchOutcome::Unmatched);
    // The echo of the HART mailbox write leaves the key "1".
    ExpectNoEffect(MakeReply(1, FcWriteMultipleRegisters, {0x02, 0x00, 0x00, 0x06}), "1",
                   DispatchOutcome::Unmatched);
    // An echo cut after its first address byte.
    ExpectNoEffect(MakeReply(1, FcWriteMultipleRegisters, {0x80}), "32768",
                   DispatchOutcome::Failed);
}

// ---- The stream ------------------------------------------------------------------

// A byte queue with the socket control's reading operations.
struct FakeQueue {
    // Bytes received and not yet read, oldest first.
    std::deque<uint8_t> bytes;
    size_t BytesReceived() const { return bytes.size(); }
    // Copies without removing, the way a peek leaves the bytes queued for a later arrival.
    size_t PeekInto(uint8_t* out, size_t n) const {
        n = std::min(n, bytes.size());
        std::copy_n(bytes.begin(), n, out);
        return n;
    }
    // Removes at most n bytes from the front and returns them.
    std::vector<uint8_t> GetData(size_t n) {
        std::vector<uint8_t> out(std::min(n, bytes.size()));
        PeekInto(out.data(), out.size());
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(out.size()));
        return out;
    }
    void DiscardData() { bytes.clear(); }
    // Requests are only counted; nothing answers them.
    void SendData(const ModbusFrame&) { ++requests; }
    int requests = 0;
};

// Everything a fed stream leaves behind. Two feeds of the same reply are compared as a whole.
struct StreamResult {
    Stored stored;
    std::string key;
    std::vector<DispatchOutcome> outcomes;
    size_t leftQueued = 0;
    bool operator==(const StreamResult&) const = default;
};

// Feeds the pieces one arrival after the other, dispatching the reply each
// arrival completes under the current key.
StreamResult Feed(const std::vector<Bytes>& pieces, std::string key) {
    // Slot 2 is present so that the module-status sample stores something visible.
    ResetConfigRecordsForStartup();
    ResetLiveValues();
    ConfigReal[0].NetID = 1;
    ConfigReal[0].SlotPresent(2) = kTrue;
    FakeQueue q;
    StreamResult r;
    for (const Bytes& piece : pieces) {
        q.bytes.insert(q.bytes.end(), piece.begin(), piece.end());
        // One call per piece, as one socket arrival. Each complete reply is dispatched under the
        // running key, so a later reply sees the key an earlier one left.
        TakeArrivalReplies(q, [&](const Bytes& reply) {
            r.outcomes.push_back(DispatchModbusReply(reply, key).Outcome);
        });
    }
    r.stored = Snapshot();
    r.key = key;
    // Bytes too few to frame stay queued and are counted here.
    r.leftQueued = q.bytes.size();
    return r;
}

struct StreamSample {
    const char* name;
    Bytes reply;
    const char* key;
};

std::vector<StreamSample> StreamSamples() {
    // A byte count of 32 followed by 32 bytes of 0xA5^i.
    Bytes bits{32};
    for (int i = 0; i < 32; ++i) bits.push_back(static_cast<uint8_t>(0xA5 ^ i));
    // 256 registers for the HART area, with a data length of 401 in the third register, within the
    // 502 a 521-byte reply carries.
    Regs hart = Sequence(256, 0x0101, 0x0203);
    hart[0] = 2;
    hart[1] = 0;
    hart[2] = 401;
    return {
        {"coils", MakeReply(1, FcReadCoils, bits), "1"},
        {"pulse outputs, 256 registers, byte count 0",
         RegistersReply(1, FcReadHoldingRegisters, 0, Sequence(256, 0x7FF0, 0x1111)), "2"},
        {"module status", RegistersReply(1, FcReadInputRegisters, Sequence(120, 3, 5)), "3"},
        {"HART reply area", RegistersReply(1, FcReadInputRegisters, 0, hart), "12"},
        {"range codes", RegistersReply(1, FcReadInputRegisters, Sequence(16, 40)), "33797"},
        {"command echo", MakeReply(1, FcWriteMultipleRegisters, {0x80, 0, 0, 5}), "32768"},
        {"exception", MakeReply(1, 0x84, {0x02}), "33024"},
        {"shortest reply: an exception of another function", MakeReply(1, 0x90, {0x04}), "4"},
    };
}

TEST(ReplyStream, EverySplitGivesTheSameResult) {
    const Bytes next = RegistersReply(1, FcReadInputRegisters, 0, Regs(128, 0x1234));
    for (const StreamSample& s : StreamSamples()) {
        SCOPED_TRACE(s.name);
        // The reference result: the reply fed in one arrival must produce exactly one outcome, not
        // fail, and leave nothing queued.
        const StreamResult whole = Feed({s.reply}, s.key);
        ASSERT_EQ(whole.outcomes.size(), 1u);
        EXPECT_NE(whole.outcomes[0], DispatchOutcome::Failed);
        EXPECT_EQ(whole.leftQueued, 0u);
        // Every two-piece split must give the same record, images, key and outcomes as the whole
        // reply.
        for (size_t cut = 1; cut < s.reply.size(); ++cut) {
            const Bytes a(s.reply.begin(), s.reply.begin() + static_cast<long>(cut));
            const Bytes b(s.reply.begin() + static_cast<long>(cut), s.reply.end());
            ASSERT_TRUE(Feed({a, b}, s.key) == whole) << "split at " << cut;
        }
        std::vector<Bytes> single;
        for (uint8_t byte : s.reply) single.push_back({byte});
        EXPECT_TRUE(Feed(single, s.key) == whole) << "one byte at a time";

        // Bytes after the reply in the same arrival change nothing it did:
        // too few to judge, they stay queued for the next arrival.
        for (const Bytes& tail : {Bytes{0xDE, 0xAD}, Bytes{0, 0, 0, 0, 0}}) {
            Bytes joined = s.reply;
            joined.insert(joined.end(), tail.begin(), tail.end());
            StreamResult r = Feed({joined}, s.key);
            EXPECT_EQ(r.leftQueued, tail.size());
            r.leftQueued = 0;
            EXPECT_TRUE(r == whole) << "followed by " << tail.size();
        }
        // Another reply in the same arrival gets its own turn.
        Bytes joined = s.reply;
        // Two whole replies in one arrival are framed one after the other.
        joined.insert(joined.end(), next.begin(), next.end());
        const StreamResult both = Feed({joined}, s.key);
        ASSERT_EQ(both.outcomes.size(), 2u);
        EXPECT_EQ(both.outcomes[0], whole.outcomes[0]);
        // In an arrival of its own the next reply is dispatched too: under a
        // key still pending it may match, under "0"/"-1" it is ignored.
        const StreamResult apart = Feed({s.reply, next}, s.key);
        ASSERT_EQ(apart.outcomes.size(), 2u);
        // Once the first reply has set the key to "0" or "-1", the second meets no pending request
        // and must not store.
        if (whole.key == "0" || whole.key == "-1") {
            EXPECT_EQ(apart.outcomes[1], DispatchOutcome::Ignored);
            EXPECT_TRUE(apart.stored == whole.stored);
        }
    }
}

// Bytes 2..3 are the MBAP protocol id and 4..5 the length. The good reply's length is 35: unit,
// function, count and 32 data bytes.
TEST(ReplyStream, HeadersThatCannotBeRepliesAreDropped) {
    const Bytes good = RegistersReply(1, FcReadInputRegisters, Sequence(16, 40));
    auto withHeader = [&](uint8_t p0, uint8_t p1, uint8_t l0, uint8_t l1) {
        Bytes b = good;
        b[2] = p0;
        b[3] = p1;
        b[4] = l0;
        b[5] = l1;
        return b;
    };
    // A nonzero protocol id, lengths of 0 and 1 that are too short for a reply, and lengths of 516
    // and 0xFFFF that exceed the 515 of the largest reply.
    for (const Bytes& bad : {withHeader(0, 1, 0, 35), withHeader(0x80, 0, 0, 35),
                             withHeader(0, 0, 0, 1), withHeader(0, 0, 0, 0),
                             withHeader(0, 0, 0x02, 0x04), withHeader(0xFF, 0xFF, 0xFF, 0xFF)}) {
        // No outcome is produced and the key stays pending.
        const StreamResult r = Feed({bad}, "33797");
        EXPECT_TRUE(r.outcomes.empty());
        EXPECT_LT(r.leftQueued, 7u);  // stepped over up to the last few bytes
        EXPECT_EQ(r.key, "33797");
        // The framing finds the reply that follows.
        const StreamResult after = Feed({bad, good}, "33797");
        ASSERT_EQ(after.outcomes.size(), 1u);
        EXPECT_EQ(after.outcomes[0], DispatchOutcome::Stored);
    }
    // A unit id that no station has.
    for (uint8_t unit : {0, 248, 255}) {
        Bytes bad = good;
        bad[6] = unit;
        EXPECT_TRUE(Feed({bad}, "33797").outcomes.empty()) << int{unit};
    }
    // The largest length a reply can have (256 registers) is taken whole.
    const StreamResult big = Feed({RegistersReply(1, FcReadInputRegisters, 0, Regs(256, 1))}, "2");
    ASSERT_EQ(big.outcomes.size(), 1u);
    EXPECT_EQ(big.outcomes[0], DispatchOutcome::Stored);
    // An incomplete reply waits for the rest, whatever its byte count says.
    const StreamResult half = Feed({Bytes(good.begin(), good.begin() + 20)}, "33797");
    EXPECT_TRUE(half.outcomes.empty());
    // All 20 bytes stay queued until the rest arrives.
    EXPECT_EQ(half.leftQueued, 20u);
}

// ---- Fuzz ---------------------------------------------------------------------------

long FuzzCount() {
    // Setting NX_FUZZ_FRAMES changes the run's length; every fuzz test scales its work from this
    // count.
    const char* env = std::getenv("NX_FUZZ_FRAMES");
    return env ? std::atol(env) : 300000;
}

TEST(ReplyFuzz, RandomAndMutatedRepliesNeverStoreWhenRefused) {
    // A fixed seed, so a failing frame can be reproduced by its index.
    std::mt19937 rng(12345);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Pending keys, monitor, status and HART keys, echo keys, and keys beside or outside any rule.
    std::vector<std::string> keys{"",   "0",  "-1", "1",     "2",     "3",     "4",     "9",  "10",
                                  "13", "17", "18", "32768", "36864", "33105", "36863", "abc"};
    std::vector<Bytes> templates;
    for (const StreamSample& s : StreamSamples()) templates.push_back(s.reply);
    // One well-formed reply per configuration block, paired with that block's key for slot 3.
    for (const RegisterBlock* b : AllRegisterBlocks()) {
        if (b->Function != FcReadInputRegisters || b->Key != nullptr || b == &RegSlotReplyArea)
            continue;
        keys.push_back(KeyConfigRead(static_cast<uint16_t>(b->Start + (b->PerSlot ? 3 : 0))));
        const int count = b->ByteCount == kByteCountUpTo32 ? 16 : b->ByteCount / 2;
        templates.push_back(RegistersReply(1, 4, Sequence(count, 1, 37)));
    }
    // A full status reply and a 128-register holding reply, with values that grow large enough to
    // overflow some fields.
    templates.push_back(RegistersReply(1, 4, Sequence(42, 0, 0x0401)));
    templates.push_back(RegistersReply(1, 3, 0, Sequence(128, 0, 0x0203)));

    ResetConfigRecordsForStartup();
    ResetLiveValues();
    ConfigReal[0].NetID = 1;
    // Only even slots are present, so slot-dependent blocks both store and skip.
    for (int s = 0; s < 8; s += 2) ConfigReal[0].SlotPresent(s) = kTrue;

    const long total = FuzzCount();
    long stored = 0, refused = 0, failed = 0;
    // What the record and the images hold before each frame; taken anew
    // only after a frame that was stored.
    NodeConfig record = ConfigReal[0];
    LiveValuesSnapshot live = SnapshotLiveValues();
    for (long i = 0; i < total; ++i) {
        Bytes f;
        // Every eighth frame is pure random bytes up to 529 long; the rest are templates changed
        // up to three times.
        if (i % 8 == 0) {
            f.resize(pick(530));
            for (auto& b : f) b = static_cast<uint8_t>(rng());
        } else {
            f = templates[pick(templates.size())];
            const int mutations = static_cast<int>(pick(4));
            for (int m = 0; m < mutations; ++m) {
                switch (pick(6)) {
                    case 0:  // flip a byte
                        if (!f.empty()) f[pick(f.size())] ^= static_cast<uint8_t>(1 + pick(255));
                        break;
                    case 1:  // cut the end
                        f.resize(pick(f.size() + 1));
                        break;
                    case 2:  // another byte count
                        if (f.size() > 8) f[8] = static_cast<uint8_t>(rng());
                        break;
                    case 3:  // another function code
                        if (f.size() > 7) f[7] = static_cast<uint8_t>(pick(20));
                        break;
                    case 4:  // a large register value
                        // Sets the top bit of one register's high byte, making its value large or
                        // negative.
                        if (f.size() > 10) f[9 + 2 * pick((f.size() - 9) / 2)] |= 0x80;
                        break;
                    default:  // more bytes
                        f.resize(f.size() + pick(40), static_cast<uint8_t>(rng()));
                        break;
                }
            }
        }
        // Keys are picked independently of the frame, so most pairings are wrong on purpose.
        std::string key = keys[pick(keys.size())];
        const std::string keyBefore = key;
        const DispatchResult r = DispatchModbusReply(f, key);
        // The key must change only as each outcome allows: "0" after a store, "-1" after a
        // refusal, unchanged otherwise.
        switch (r.Outcome) {
            case DispatchOutcome::Stored:
                ++stored;
                ASSERT_EQ(key, "0");
                record = ConfigReal[0];
                live = SnapshotLiveValues();
                // Only a stored frame may change the record, so the baseline moves forward here
                // and the checks below are skipped.
                continue;
            case DispatchOutcome::Refused:
                ++refused;
                ASSERT_EQ(key, "-1");
                break;
            case DispatchOutcome::Failed:
                ++failed;
                ASSERT_FALSE(r.Description.empty());
                ASSERT_EQ(key, keyBefore);
                break;
            default:
                ASSERT_EQ(key, keyBefore);
                break;
        }
        // After a refused, ignored, unmatched or failed frame, the record and images must equal
        // the last baseline exactly.
        ASSERT_TRUE(ConfigReal[0] == record) << "frame " << i << " changed the record";
        ASSERT_TRUE(SnapshotLiveValues() == live) << "frame " << i << " changed the images";
    }
    // The mutations reach every outcome.
    EXPECT_GT(stored, total / 50);
    // Refusals and failures must each show up often enough that the checks above were really
    // exercised.
    EXPECT_GT(refused, total / 50);
    EXPECT_GT(failed, total / 200);
}

TEST(ReplyFuzz, RandomStreamIsCutWithinTheBuffer) {
    std::mt19937 rng(777);
    FakeQueue q;
    const long total = FuzzCount() * 4;
    long cut = 0;
    std::string key = "1";
    ConfigReal[0].NetID = 1;
    // Random arrivals of 1..600 bytes. Any bytes the framing keeps are carried into the next
    // arrival.
    for (long fed = 0; fed < total;) {
        const size_t n = 1 + rng() % 600;
        for (size_t i = 0; i < n; ++i) {
            // Mostly zeros, so that plausible headers come up often.
            q.bytes.push_back(rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0);
        }
        fed += static_cast<long>(n);
        // Each frame cut must lie within what a reply can be, at most 521 bytes, and agree with
        // its own MBAP length.
        while (auto reply = TakeNextReply(q)) {
            ASSERT_GE(reply->size(), 8u);
            ASSERT_LE(reply->size(), 521u);
            ASSERT_EQ(reply->size(), 6u + (static_cast<size_t>((*reply)[4]) << 8 | (*reply)[5]));
            DispatchModbusReply(*reply, key);
            // The key is reset so that every frame meets a pending request.
            key = "1";
            ++cut;
        }
    }
    EXPECT_GT(cut, 0);
}

// A station that answers every request, now and then in pieces, and strews
// junk after a reply in the same arrival, before it, and in arrivals of its
// own between the replies. Junk that cannot begin a reply is stepped over;
// junk that looks like a header may hold the framing until the request is
// given up, when the queue is dropped. A reply with nothing in front of it
// is always taken whole, and no frame that junk made is taken as a reply
// that stores.
TEST(ReplyFuzz, JunkAroundRepliesCostsAtMostTheRequestItPrecedes) {
    std::mt19937 rng(4242);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const std::vector<StreamSample> samples = StreamSamples();
    std::vector<StreamResult> clean;
    // The outcome each sample gives on its own, to compare against once junk surrounds it.
    for (const StreamSample& s : samples) clean.push_back(Feed({s.reply}, s.key));
    auto junk = [&] {
        Bytes j;
        switch (pick(4)) {
            case 0:
                j = {0xDE, 0xAD};
                break;
            case 1:  // mostly zeros, so that plausible headers come up often
                j.resize(1 + pick(14));
                for (auto& b : j) b = pick(3) == 0 ? static_cast<uint8_t>(rng()) : 0;
                break;
            case 2:  // a reply cut short or with a byte changed
                j = samples[pick(samples.size())].reply;
                j.resize(1 + pick(j.size()));
                j[pick(j.size())] ^= static_cast<uint8_t>(1 + pick(255));
                break;
            default:
                j.resize(1 + pick(40));
                for (auto& b : j) b = static_cast<uint8_t>(rng());
                break;
        }
        return j;
    };

    FakeQueue q;
    long cleanRounds = 0, junkRounds = 0, junkRoundsTaken = 0;
    const long rounds = FuzzCount() / 10;
    for (long round = 0; round < rounds; ++round) {
        const size_t which = pick(samples.size());
        const StreamSample& s = samples[which];
        std::string key = s.key;
        // Junk left queued by an earlier round may sit in front of this reply, so such a round is
        // not required to take it.
        const bool queueEmpty = q.bytes.empty();
        std::vector<Bytes> arrivals;
        const size_t pieces = 1 + pick(3);
        // The reply is cut at random points into up to three pieces; the last piece always ends at
        // the reply's end, and pieces may be empty.
        for (size_t p = 0, at = 0; p < pieces; ++p) {
            const size_t end =
                p + 1 == pieces ? s.reply.size() : at + pick(s.reply.size() - at + 1);
            arrivals.emplace_back(s.reply.begin() + static_cast<long>(at),
                                  s.reply.begin() + static_cast<long>(end));
            at = end;
        }
        // 0: clean; 1: junk after the reply, same arrival; 2: junk in front
        // of it, same arrival; 3: junk arrivals of their own before it.
        const size_t mode = pick(4);
        if (mode == 1) {
            const Bytes j = junk();
            arrivals.back().insert(arrivals.back().end(), j.begin(), j.end());
        } else if (mode == 2) {
            const Bytes j = junk();
            arrivals.front().insert(arrivals.front().begin(), j.begin(), j.end());
        } else if (mode == 3) {
            for (size_t k = 1 + pick(2); k > 0; --k) arrivals.insert(arrivals.begin(), junk());
        }
        if (pick(3) == 0)  // arrivals of their own after the reply
            for (size_t k = 1 + pick(2); k > 0; --k) arrivals.push_back(junk());

        bool taken = false;
        for (Bytes& a : arrivals) {
            // Empty pieces are skipped so they count as no arrival.
            if (a.empty()) continue;
            q.bytes.insert(q.bytes.end(), a.begin(), a.end());
            TakeArrivalReplies(q, [&](const Bytes& reply) {
                ASSERT_EQ(reply.size(), 6u + (static_cast<size_t>(reply[4]) << 8 | reply[5]));
                if (taken) return;  // the request was answered: the rest answers nothing
                // Only a frame equal to the reply counts as the answer, and it must give the same
                // outcome as when fed alone.
                if (reply == s.reply) {
                    ASSERT_EQ(DispatchModbusReply(reply, key).Outcome, clean[which].outcomes[0]);
                    taken = true;
                }
            });
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + s.name);
        // With nothing queued before it and junk at most after it, the reply must be taken.
        if (queueEmpty && mode <= 1) {
            ASSERT_TRUE(taken);
            ++cleanRounds;
        } else {
            ++junkRounds;
            junkRoundsTaken += taken ? 1 : 0;
        }
        if (!taken) q.bytes.clear();  // given up: the queue goes
    }
    EXPECT_GT(cleanRounds, rounds / 5);
    // Most junk is stepped over.
    EXPECT_GT(junkRoundsTaken, junkRounds * 3 / 4);
}

// ---- Through the socket ----------------------------------------------------------

class DataArrival : public Dispatcher {
  protected:
    // Resets the record through the base fixture, then routes arrivals on the socket to the reply
    // handler.
    void SetUp() override {
        Dispatcher::SetUp();
        nxlink::ResetModbusGate(ws);
        rt::SetDialogs(&dialogs);
        // Connected before the counter below, so Qt calls it first on each arrival and the counter
        // sees what it left.
        ConnectModbusReplyHandler(ws);
        // Runs after the handler of each arrival: what it left behind.
        QObject::connect(&ws, &rt::WinsockControl::DataArrival, &ws, [this](qint64) {
            ++arrivals;
            // Counts dialogs already present when the handler returns; the error test needs this
            // to stay 0.
            dialogsWhileHandling += static_cast<int>(dialogs.shown.size());
        });
        peer.Accept(ws);
    }
    void TearDown() override {
        ws.Close();
        // Clears the gate so no pending request carries over to the next test.
        nxlink::ResetModbusGate(ws);
        rt::SetDialogs(nullptr);
    }
    rt::ScriptedDialogs dialogs;
    rt::WinsockControl ws;
    LoopbackPeer peer;
    int arrivals = 0;
    int dialogsWhileHandling = 0;
};

TEST_F(DataArrival, ReplySplitOverTwoArrivalsIsDispatchedOnce) {
    // A 521-byte reply to a 256-register read, delivered as 200 bytes and then the rest.
    const Bytes reply = RegistersReply(1, FcReadInputRegisters, 0, Sequence(256, 1, 3));
    SendKeyedRequest(ws, KeyMonitorImage32, BuildReadRequest(1, FcReadInputRegisters, 0x80, 256));
    peer.Send(Bytes(reply.begin(), reply.begin() + 200));
    ASSERT_TRUE(PumpUntil([&] { return ws.BytesReceived() == 200; }));
    // The partial reply is held without being dispatched, so the request is still outstanding.
    EXPECT_TRUE(nxlink::ModbusGateBusy(ws));
    peer.Send(Bytes(reply.begin() + 200, reply.end()));
    ASSERT_TRUE(PumpUntil([&] { return !nxlink::ModbusGateBusy(ws); }));
    // Pair 1 is registers 2 and 3 of Sequence(256, 1, 3), which hold 7 and 10.
    EXPECT_EQ(PIValue(1), 7 * 65536 + 10);
    EXPECT_EQ(ws.BytesReceived(), 0u);
}

TEST_F(DataArrival, ErrorMessageIsShownFromTheEventLoopNotFromTheHandler) {
    SendKeyedRequest(ws, KeyConfigRead(RegCfgVersions.Start),
                     BuildReadRequest(1, FcReadInputRegisters, RegCfgVersions.Start, 2));
    // 0xFFFF overflows the library version, so the reply fails.
    peer.Send(RegistersReply(1, FcReadInputRegisters, {201, 0xFFFF}));
    ASSERT_TRUE(PumpUntil([&] { return !dialogs.shown.empty(); }));
    EXPECT_EQ(arrivals, 1);
    // The handler only records the error; the dialog appears later from the event loop.
    EXPECT_EQ(dialogsWhileHandling, 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Overflow");
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_EQ(dialogs.shown[0].style, rt::vbCritical);
    // The version 201, although it fits, is not stored either.
    EXPECT_EQ(n().McuVersion, 0);
}

TEST_F(DataArrival, ReplyWithoutARequestShowsNothing) {
    // The same overflowing reply with no request pending is ignored, so no error is raised.
    peer.Send(RegistersReply(1, FcReadInputRegisters, {201, 0xFFFF}));
    ASSERT_TRUE(PumpUntil([&] { return arrivals == 1; }));
    peer.Send(MakeReply(1, FcWriteSingleCoil, {0, 1, 0xFF, 0}));
    ASSERT_TRUE(PumpUntil([&] { return arrivals == 2; }));
    // Lets any deferred dialog run before checking that none was shown.
    rt::DoEvents();
    EXPECT_TRUE(dialogs.shown.empty());
}

// One request, then one arrival: the reply that answers it is stored
// wherever it stands in the arrival; what answers nothing is dropped without
// a word, and bytes that cannot begin a reply are stepped over.
TEST_F(DataArrival, EachReplyIsTakenByTheRequestItAnswers) {
    const ModbusFrame ai = BuildReadRequest(1, FcReadInputRegisters, 0, 128);
    // The 0x80 read of 256 registers answered under key "2", as the pair image.
    const ModbusFrame pi = BuildReadRequest(1, FcReadInputRegisters, 0x80, 256);
    const ModbusFrame dout = BuildReadRequest(1, FcReadCoils, 0, 256);
    const ModbusFrame mcu = BuildReadRequest(1, FcReadInputRegisters, RegMcuStatus.Start, 42);
    const Bytes aiReply = RegistersReply(1, FcReadInputRegisters, 0, Regs(128, 9));
    const Bytes piReply = RegistersReply(1, FcReadInputRegisters, 0, Regs(256, 5));
    Bytes bits{32};
    // Byte count 32 then 32 bytes of 0xFF.
    bits.resize(33, 0xFF);
    const Bytes diReply = MakeReply(1, FcReadDiscreteInputs, bits);
    const Bytes doReply = MakeReply(1, FcReadCoils, bits);
    const Bytes coilEcho = MakeReply(1, FcWriteSingleCoil, {0x00, 0x20, 0xFF, 0x00});
    // Concatenates several replies into one arrival.
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        const char* key;
        ModbusFrame request;
        Bytes arrival;
        bool answered;  // the request no longer waits
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {"a late AI reply, then the PI reply", "2", pi, join({aiReply, piReply}), true,
         [] { return AIValue(0) == 0 && PIValue(0) == 5 * 65536 + 5; }},
        {"a DI reply does not answer the DO read", "1", dout, diReply, false,
         [] { return !DIValue(0) && !DOValue(0); }},
        {"a write's echo leaves the status read waiting", "4", mcu, coilEcho, false,
         [] { return true; }},
        {"junk, then the reply", "1", ai, join({{0xDE, 0xAD, 0, 1}, aiReply}), true,
         [] { return AIValue(0) == 9; }},
        {"the reply twice: the copy answers nothing", "1", dout, join({doReply, doReply}), true,
         [] { return DOValue(0) && !DIValue(0); }},
    };
    // Each case starts with empty images and no request outstanding, then sends its own request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLiveValues();
        nxlink::ResetModbusGate(ws);
        SendKeyedRequest(ws, c.key, c.request);
        const int before = arrivals;
        peer.Send(c.arrival);
        // A reply that answers nothing asked is junk: its last bytes, too few
        // for a header, stay queued.
        ASSERT_TRUE(PumpUntil([&] {
            return arrivals > before && ws.BytesReceived() < static_cast<size_t>(kMbapHeaderSize);
        }));
        // Lets deferred work finish before checking the gate and the images.
        rt::DoEvents();
        EXPECT_EQ(nxlink::ModbusGateBusy(ws), !c.answered);
        EXPECT_TRUE(c.stored());
    }
    // None of these cases, including the unanswered ones, may show a dialog.
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
