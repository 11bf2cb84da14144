/*
 * Reads a node's configuration from the station over the Modbus TCP link, one input-register read
 * at a time. UploadConfiguration checks the connection and catches errors, then RunUpload sends
 * the controller-level reads of ControllerLevelReads. After that, for each slot marked present, it
 * sends the reads that SlotReads picks from the module's family, channel counts and MCU version. A
 * failed controller read marks every slot absent and ends the upload, while a failed slot read
 * marks only that slot absent. Finally, tickets returned by RevokedSteps are mapped back to the
 * controller or slot that sent them and handled the same way.
 */
#include "link/Upload.h"

#include <algorithm>
#include <array>
#include <exception>

#include "config/ModuleCatalog.h"
#include "config/NodeConfig.h"
#include "link/Connection.h"
#include "link/LinkWindow.h"
#include "link/ModbusFrame.h"
#include "link/PendingRequest.h"
#include "link/RegisterMap.h"
#include "platform/WinsockControl.h"
#include "platform/dialogs.h"
#include "platform/runtime.h"

namespace nxlink {

namespace {

const char* const kInitialError = "Read Initial configuration Error!!!";

// Lowest McuVersion values from which SlotReads adds the PO PWM counter read and, for the two
// named thermocouple models, the AI filter mode read.
constexpr int kPwmCounterFromMcuVersion = 201;
constexpr int kAiFilterFromMcuVersion = 301;
// Index of the predefined-module read, after which the channel counts are set.
constexpr size_t kPredefinedIdsRead = 4;

// Guards a channel count before it becomes a read quantity. A negative count or one above
// kChannelPositions raises a subscript-out-of-range error instead of producing a read, so the
// upload stops in UploadConfiguration's handlers.
uint16_t CheckedCount(int count) {
    if (count < 0 || count > kChannelPositions) rt::Raise(rt::ErrSubscriptOutOfRange);
    return static_cast<uint16_t>(count);
}

// One read: the key is its start address in decimal.
ReplyOutcome Read(rt::WinsockControl& ws, uint8_t unitId, uint16_t start, uint16_t quantity) {
    const ModbusFrame frame = BuildReadRequest(unitId, FcReadInputRegisters, start, quantity);
    return SendRequestAndWait(ws, KeyConfigRead(start), frame, CommandReplyTimeoutMs);
}

// A failed read: the line, then "Response Timeout" or "Receive Error
// Messages"; neither for a key that names no outcome.
void ReportReadFailure(ReplyOutcome outcome, const std::string& line) {
    if (outcome != ReplyOutcome::TimedOut && outcome != ReplyOutcome::Refused) return;
    TheLinkWindow().ReportStatus(line);
    rt::MsgBox(OutcomeText(outcome), rt::vbCritical, "Message");
}

std::string SlotReadError(int slot) {
    return "Read IOM" + std::to_string(slot) + " configuration Error!!!";
}

// Reads and their replies update ConfigReal[node] as the upload goes. Later steps depend on that:
// SlotPresent and the channel counts decide which slot reads are sent.
void RunUpload(rt::WinsockControl& ws, int16_t& node) {
    LinkWindow& w = TheLinkWindow();
    NodeConfig& real = ConfigReal[node];
    const uint8_t unitId = UnitIdFromNetId(real.NetID);
    // A controller-level failure leaves no slot trusted. It reports once with the
    // initial-configuration message, then clears SlotPresent for every slot.
    const auto failAll = [&](ReplyOutcome outcome) {
        ReportReadFailure(outcome, kInitialError);
        for (int s = 0; s < kStationSlots; ++s) real.SlotPresent(s) = kFalse;
    };

    // The first ticket of the controller's reads, of each slot's, and past
    // the last.
    std::array<uint64_t, kStationSlots + 2> from{};
    from[0] = NextTicket(ws);
    const std::vector<UploadRead>& controller = ControllerLevelReads();
    for (size_t i = 0; i < controller.size(); ++i) {
        const UploadRead& r = controller[i];
        const ReplyOutcome outcome = Read(ws, unitId, r.Start, r.Quantity);
        if (outcome != ReplyOutcome::Done) return failAll(outcome);
        w.ReportStatus(r.Line);
        // SlotReads sizes analog, PI and PO reads from the channel counts. Those counts are only
        // set from the model once the predefined-ID read (index 4) has completed, so this must
        // happen before any slot read is built.
        if (i == kPredefinedIdsRead) SetChannelCountsByModel(node);
    }

    for (int s = 0; s < kStationSlots; ++s) {
        from[s + 1] = NextTicket(ws);
        // The slot's start ticket is taken even when the slot is skipped. An absent slot therefore
        // gets an empty range, equal to the next slot's start.
        if (real.SlotPresent(s) != kTrue) continue;
        for (const UploadRead& r : SlotReads(node, s)) {
            const ReplyOutcome outcome = Read(ws, unitId, r.Start, r.Quantity);
            if (outcome != ReplyOutcome::Done) {
                ReportReadFailure(outcome, SlotReadError(s));
                real.SlotPresent(s) = kFalse;
                break;
            }
            w.ReportStatus("Read IOM " + std::to_string(s) + r.Line);
        }
    }
    from[kStationSlots + 1] = NextTicket(ws);
    // A read whose reply the order later showed may have been another
    // request's fails as one that got no reply in time.
    for (const uint64_t ticket : RevokedSteps(ws, from[0], CommandReplyTimeoutMs)) {
        // The upper_bound over the ticket starts finds the part that issued the ticket. For
        // example, with from = {10, 19, 19, 22, ...}, ticket 20 gives index 3 - 1 = 2, which is
        // slot 1. Equal starts resolve to the later part, which is the one that sent reads from
        // that ticket.
        const auto part = std::upper_bound(from.begin(), from.end(), ticket) - from.begin() - 1;
        // Part 0 is the controller-level reads, so a revoked one fails the whole upload, as a
        // direct failure would.
        if (part == 0) return failAll(ReplyOutcome::TimedOut);
        const int s = static_cast<int>(part) - 1;
        // Part kStationSlots + 1 covers tickets at or past the last recorded start, and they are
        // ignored. A slot already marked absent has been reported once and is not reported again.
        if (s >= kStationSlots || real.SlotPresent(s) != kTrue) continue;
        ReportReadFailure(ReplyOutcome::TimedOut, SlotReadError(s));
        real.SlotPresent(s) = kFalse;
    }
    w.ReportStatus("Upload data from NX-4410 finished.");
}

}  // namespace

// The order matters: RunUpload sets the channel counts after entry 4, the predefined-ID read. Each
// entry gives a start register, a register count (2 or 8) and the status line shown when the read
// completes.
const std::vector<UploadRead>& ControllerLevelReads() {
    static const std::vector<UploadRead> reads{
        {RegCfgVersions.Start, 2, "Read MCU & CAN Library version OK!"},
        {RegCfgMcuName.Start, 2, "Read MCU name OK!"},
        {RegCfgPwmName.Start, 2, "Read PWM name OK!"},
        {RegCfgRealModuleId.Start, 8, "Read real ID of all IOM OK!"},
        {RegCfgPredefModuleId.Start, 8, "Read predefined ID of all IOM OK!"},
        {RegCfgFwVersion.Start, 8, "Read all IOM firmware version OK!"},
        {RegCfgNmtState.Start, 8, "Read all IOM NMT status OK!"},
        {RegCfgRedundancy.Start, 8, "Read all IOM redundancy status OK!"},
        {RegCfgLineDropOff.Start, 8, "Read all IOM terminal line drop off detected function OK!"},
    };
    return reads;
}

// Builds one slot's read list from its module model in ConfigReal[node]. Per-channel blocks take
// the slot's channel count as their quantity, and fixed blocks take 1, 2 or 6 registers. A family
// matching none of the branches gives an empty list, so the slot sends nothing.
std::vector<UploadRead> SlotReads(int16_t node, int slot) {
    const NodeConfig& real = ConfigReal[node];
    const std::string model = real.Module(slot);
    const ModuleFamily family = GetModuleFamily(model);
    std::vector<UploadRead> reads;
    auto add = [&](const RegisterBlock& block, uint16_t quantity, const char* line) {
        reads.push_back({SlotBlockStart(block, slot), quantity, line});
    };

    if (family == ModuleFamily::DOFamily) {
        add(RegCfgDoPowerOn, 2, " DO power on value OK!");
        add(RegCfgDoSafe, 2, " DO safe on value OK!");
        add(RegCfgDoFaultMode, 1, " DO fault mode OK!");
    } else if (IsAnalogGroup(model)) {
        // AO modules size their blocks by the AO channel count, and every other analog family by
        // the AI channel count.
        const uint16_t n = CheckedCount(family == ModuleFamily::AOFamily ? real.AOChannel(slot)
                                                                         : real.AIChannel(slot));
        add(RegCfgRangeCode, n, " Range Code OK!");
        add(RegCfgScaleLow, n, " low scaling limit OK!");
        add(RegCfgScaleHigh, n, " high scaling limit OK!");
        add(RegCfgAlarmLow, n, " low alarm limit OK!");
        add(RegCfgAlarmHigh, n, " high alarm limit OK!");
        add(RegCfgAlarmEnable, 1, " alarm enable/disable mode OK!");
        if (family == ModuleFamily::TCFamily) {
            add(RegCfgCjc, 2, " CJC setting OK!");
            // The AI filter read exists only for these two models, and only from MCU version
            // kAiFilterFromMcuVersion onward.
            if ((model == "KA-340" || model == "KB-540") &&
                real.McuVersion >= kAiFilterFromMcuVersion)
                add(RegCfgAiFilterMode, 2, " AI filter mode OK!");
            add(RegCfgBreakLine, 2, " CH breakline/redundancy function OK!");
        } else if (family == ModuleFamily::RTDFamily) {
            add(RegCfgBreakLine, 2, " CH breakline/redundancy function OK!");
        } else if (family == ModuleFamily::AOFamily) {
            add(RegCfgAoPowerOn, n, " AO power on value OK!");
            add(RegCfgAoSafe, n, " AO safe value OK!");
            add(RegCfgAoFaultMode, n, " AO fault mode OK!");
            add(RegCfgBreakLine, 2, " CH breakline function OK!");
        }
    } else if (family == ModuleFamily::PIFamily) {
        add(RegCfgRangeCode, CheckedCount(real.PIChannel(slot)), " PI Range Code OK!");
        add(RegCfgPiConfig, 6, " PI all configuration OK!");
    } else if (family == ModuleFamily::POFamily) {
        const uint16_t p = CheckedCount(real.POChannel(slot));
        add(RegCfgRangeCode, p, " PO Range Code OK!");
        add(RegCfgPoReferenceTime, p, " PO Output Referemnce Time OK!");
        add(RegCfgPoOffsetTime, p, " PO Offset Time OK!");
        add(RegCfgPoCyclicSteps, p, " PO Cyclic Steps OK!");
        add(RegCfgPoDutySteps, p, " PO Duty Steps OK!");
        add(RegCfgPoFaultMode, p, " PO fault mode OK!");
        // Older MCUs get no PWM counter read.
        if (real.McuVersion >= kPwmCounterFromMcuVersion)
            add(RegCfgPoPwmCounter, p, " PO PWM Counter OK!");
    }
    return reads;
}

// Runs the whole upload for one node on the TCP link returned by WskTCP502.
void UploadConfiguration(int16_t& node) {
    // A second upload, or any other transfer started while one runs, returns without doing
    // anything.
    if (TransferInProgress()) return;
    TransferGuard owned;
    LinkWindow& w = TheLinkWindow();
    rt::WinsockControl& ws = WskTCP502();

    try {
        if (ws.State() != rt::sckConnected) {
            rt::MsgBox(kFailConnect, rt::vbOKOnly, "Error");
            w.ReportStatus(kFailConnect);
        } else {
            RunUpload(ws, node);
        }
    } catch (const rt::RuntimeError& e) {
        w.ReportStatus(kInitialError);
        rt::MsgBox("Critical Error: " + e.Description(), rt::vbCritical, "Message");
    } catch (const std::exception& e) {
        w.ReportStatus(kInitialError);
        rt::MsgBox(std::string("Critical Error: ") + e.what(), rt::vbCritical, "Message");
    }
}

}  // namespace nxlink
