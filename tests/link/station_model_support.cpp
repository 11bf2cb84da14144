/*
 * Models a Modbus station for property tests: it generates random schedules of program requests
 * and per-request faults, and Station turns each received request frame into reply pieces queued
 * at simulated times. Receive takes the next fault in turn, builds the reply and queues genuine,
 * junk, split and copied pieces. Due hands them out in time order and holds other pieces back
 * until a split reply's second part has gone out. Heal ends all faults. Records of genuine
 * replies, delivery times and replies by request let a test judge what the program accepted, and
 * TaggedQueue hands out delivered bytes while noting which delivery they came from.
 */
#include "station_model_support.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "link/RegisterMap.h"

namespace model {

namespace {

// Big-endian: bytes 0x12 0x34 give 0x1234.
uint16_t Word(const ModbusFrame& f, size_t at) {
    return static_cast<uint16_t>(f[at] << 8 | f[at + 1]);
}

// Such reads get f.ListRegisters registers in ReplyTo instead of the quantity asked. The slot
// output is not used here.
bool IsChannelList(uint16_t start) {
    int slot = 0;
    const RegisterBlock* b = FindConfigBlock(start, &slot);
    return b != nullptr && b->ByteCount == kByteCountUpTo32;
}

// Length counts unit, function and body, so a 4-byte body gives length 6 and a 12-byte frame.
Bytes Frame(uint8_t unit, uint8_t function, const Bytes& body) {
    const size_t length = 2 + body.size();
    Bytes f(8 + body.size());
    f[4] = static_cast<uint8_t>(length >> 8);
    f[5] = static_cast<uint8_t>(length);
    f[6] = unit;
    f[7] = function;
    std::copy(body.begin(), body.end(), f.begin() + 8);
    return f;
}

// Register contents: never a zero byte, so that nothing inside a reply looks
// like the start of another one.
uint8_t DataByte(const ModbusFrame& request, uint32_t epoch, size_t i) {
    // The hash covers the request from the unit id on, plus epoch and i. The same request, epoch
    // and position therefore always give the same byte, so a copy or a repeat carries identical
    // values.
    uint32_t h = 2166136261u ^ epoch;
    for (size_t k = 6; k < request.size(); ++k) h = (h ^ request[k]) * 16777619u;
    h = (h ^ static_cast<uint32_t>(i)) * 16777619u;
    // h % 255 is 0..254, so adding 1 keeps every byte in 1..255.
    return static_cast<uint8_t>(1 + h % 255);
}

}  // namespace

// Every frame is for unit 1. param picks a slot as param % 8 (param 11 gives slot 3) and the
// values written, so reads with the same Ask and slot build identical frames.
Request MakeRequest(Ask ask, uint16_t param) {
    using nxlink::RequestRole;
    const auto read = [](uint8_t fc, uint16_t start, uint16_t q) {
        return BuildReadRequest(1, fc, start, q);
    };
    // Values are param * 31 + i, truncated to 16 bits: param 2 with n 3 gives 62, 63, 64.
    const auto words = [param](size_t n) {
        std::vector<uint16_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(param * 31 + i);
        return v;
    };
    const auto slot = static_cast<uint16_t>(param % 8);
    switch (ask) {
        case Ask::DiPoll:
            return {ask, read(FcReadDiscreteInputs, 0, 256), RequestRole::Polled, "1"};
        case Ask::DoPoll:
            return {ask, read(FcReadCoils, 0, 256), RequestRole::Polled, "1"};
        case Ask::AiPoll:
            return {ask, read(FcReadInputRegisters, 0, 128), RequestRole::Polled, "1"};
        case Ask::AoPoll:
            return {ask, read(FcReadHoldingRegisters, 0, 128), RequestRole::Polled, "1"};
        case Ask::PiPoll:
            return {ask, read(FcReadInputRegisters, 0x80, 256), RequestRole::Polled, "2"};
        case Ask::PoPoll:
            return {ask, read(FcReadHoldingRegisters, 0x100, 256), RequestRole::Polled, "2"};
        case Ask::IomStatus:
            return {ask, read(FcReadInputRegisters, 0x240, 120), RequestRole::Polled, "3", 100};
        case Ask::McuStatus:
            return {ask, read(FcReadInputRegisters, 0x200, 42), RequestRole::Polled, "4", 100};
        case Ask::KeepAlive:
            return {ask, read(FcReadInputRegisters, 0x100, 9), RequestRole::Polled, "4", 100};
        case Ask::ConfigRead: {
            // Judged reads use the decimal start address as text: slot 3 gives 0x8103 and "33027".
            const auto start = static_cast<uint16_t>(0x8100 + slot);
            return {ask, read(FcReadInputRegisters, start, 8), RequestRole::Judged,
                    std::to_string(start), 500};
        }
        case Ask::ChannelList: {
            const auto start = static_cast<uint16_t>(0x8400 + slot);
            return {ask, read(FcReadInputRegisters, start, 8), RequestRole::Judged,
                    std::to_string(start), 500};
        }
        case Ask::HartWrite: {
            // 6 to 9 registers, chosen by param % 4.
            const auto w = words(6 + param % 4);
            return {ask, BuildWriteMultipleRegisters(1, 0x200, w), RequestRole::Polled, "1"};
        }
        case Ask::HartRead:
            // Slot s reads 256 registers from 0x1400 + 0x100 * s: slot 2 starts at 0x1600 with
            // text "12".
            return {ask,
                    read(FcReadInputRegisters, static_cast<uint16_t>(0x1400 + 0x100 * slot), 256),
                    RequestRole::Judged, std::to_string(10 + slot), 500};
        case Ask::DoClick:
            // Bit 3 of param picks the value: params 8..15 give 0xFF, params 0..7 give 0x00.
            return {ask,
                    BuildWriteSingleCoil(1, static_cast<uint16_t>(32 + slot),
                                         (param / 8) % 2 ? 0xFF : 0x00),
                    RequestRole::Write, ""};
        case Ask::AoClick:
            // Register `slot` gets param * 37 mod 65536, so param 63 writes 2331.
            return {ask, BuildWriteSingleRegister(1, slot, static_cast<uint16_t>(param * 37)),
                    RequestRole::Write, ""};
        case Ask::Command: {
            // 3 to 12 registers at 0x8000, whose decimal form is the "32768" text.
            const auto w = words(3 + param % 10);
            return {ask, BuildWriteMultipleRegisters(1, 0x8000, w), RequestRole::Judged, "32768",
                    500};
        }
        // Count names no request; it, and any value outside the cases, falls back to DiPoll with
        // param 0.
        case Ask::Count:
            break;
    }
    return MakeRequest(Ask::DiPoll, 0);
}

const char* Name(Ask ask) {
    // Indexed by the Ask value, so the order must follow Ask's. These are also the words
    // NX_MODEL_ASKS matches.
    static const char* const names[] = {"DI",      "DO",      "AI",        "AO",  "PI",   "PO",
                                        "IOMstat", "MCUstat", "keepalive", "cfg", "list", "hartW",
                                        "hartR",   "DOclick", "AOclick",   "cmd"};
    return ask < Ask::Count ? names[static_cast<size_t>(ask)] : "?";
}

std::ostream& operator<<(std::ostream& os, const Action& a) {
    return os << "+" << a.GapMs << "ms " << Name(a.What) << "(" << a.Param << ")";
}

std::ostream& operator<<(std::ostream& os, const Fault& f) {
    os << "{";
    // Only the parts set are shown, and the list size only when it differs from the 8 asked.
    if (f.DelayMs) os << "delay " << f.DelayMs << " ";
    if (f.Lose) os << "lost ";
    if (f.Refuse) os << "refused ";
    if (f.Copy) os << "copy+" << f.CopyGapMs << " ";
    if (f.Split) os << "split@" << f.SplitAt << "+" << f.SplitPauseMs << " ";
    if (f.Junk) os << (f.Junk == 1 ? "junk " : "fakeheader ");
    if (f.ListRegisters != 8) os << "list" << int{f.ListRegisters};
    return os << "}";
}

std::ostream& operator<<(std::ostream& os, const Silence& s) {
    // The window is half-open: a reply at FromMs + ForMs is no longer silenced.
    return os << "silent " << s.FromMs << ".." << s.FromMs + s.ForMs
              << (s.Hold ? " (answered at its end)" : "");
}

std::ostream& operator<<(std::ostream& os, const Schedule& s) {
    os << "actions:";
    for (const Action& a : s.Actions) os << " " << a;
    os << "\nfaults by request:";
    for (const Fault& f : s.Faults) os << " " << f;
    for (const Silence& x : s.Silences) os << "\n" << x;
    if (s.SwallowMarks) os << "\nmarks never answered";
    if (s.ChangeValues) os << "\nvalues change";
    return os;
}

namespace {

// Generators both kinds of schedule draw from: true one time in w + 1; any
// of the program's requests; a channel list's registers, mostly the 8 asked.
rc::Gen<bool> Rare(uint32_t w) { return rc::gen::weightedElement<bool>({{w, false}, {1, true}}); }
// inRange excludes its upper bound, so every Ask below Count can be drawn and Count never is.
rc::Gen<Ask> AnyAsk() {
    return rc::gen::cast<Ask>(rc::gen::inRange<uint8_t>(0, static_cast<uint8_t>(Ask::Count)));
}
// Six times in seven the answer has the 8 registers asked; otherwise it has 0 to 16, which may
// fall short of the request or exceed it.
rc::Gen<uint8_t> ListRegisters() {
    return rc::gen::weightedOneOf<uint8_t>(
        {{6, rc::gen::just<uint8_t>(8)}, {1, rc::gen::inRange<uint8_t>(0, 17)}});
}

}  // namespace

rc::Gen<Schedule> GenSchedule(bool hours) {
    namespace gen = rc::gen;
    // With hours, long gaps and silences run up to an hour instead of 70 s. Most gaps (10 in 14)
    // stay under 300 ms.
    const uint32_t longest = hours ? 3600000u : 70000u;
    const auto gap = gen::weightedOneOf<uint32_t>({{10, gen::inRange<uint32_t>(0, 300)},
                                                   {3, gen::inRange<uint32_t>(300, 3000)},
                                                   {1, gen::inRange<uint32_t>(3000, longest)}});
    const auto action =
        gen::build<Action>(gen::set(&Action::GapMs, gap), gen::set(&Action::What, AnyAsk()),
                           gen::set(&Action::Param, gen::inRange<uint16_t>(0, 64)));
    // Delays are mostly 0..2 ms (12 in 16). Lose, Refuse and Split come 1 in 7 and Copy 1 in 5.
    // Faults are later used in turn, one per received request.
    const auto fault = gen::build<Fault>(
        gen::set(&Fault::DelayMs,
                 gen::weightedOneOf<uint32_t>({{12, gen::inRange<uint32_t>(0, 3)},
                                               {3, gen::inRange<uint32_t>(3, 800)},
                                               {1, gen::inRange<uint32_t>(800, 12000)}})),
        gen::set(&Fault::Lose, Rare(6)), gen::set(&Fault::Refuse, Rare(6)),
        gen::set(&Fault::Copy, Rare(4)),
        gen::set(&Fault::CopyGapMs,
                 gen::weightedOneOf<uint32_t>({{4, gen::inRange<uint32_t>(0, 5)},
                                               {4, gen::inRange<uint32_t>(5, 1000)},
                                               {1, gen::inRange<uint32_t>(1000, 20000)}})),
        gen::set(&Fault::Split, Rare(6)), gen::set(&Fault::SplitAt, gen::inRange<uint16_t>(1, 520)),
        gen::set(&Fault::SplitPauseMs, gen::inRange<uint32_t>(0, 12000)),
        gen::set(&Fault::Junk, gen::weightedElement<uint8_t>({{14, 0}, {1, 1}, {1, 2}})),
        gen::set(&Fault::ListRegisters, ListRegisters()));
    // Silences start within the first 30 s and last at least 100 ms.
    const auto silence =
        gen::build<Silence>(gen::set(&Silence::FromMs, gen::inRange<uint32_t>(0, 30000)),
                            gen::set(&Silence::ForMs, gen::inRange<uint32_t>(100, longest)),
                            gen::set(&Silence::Hold, gen::arbitrary<bool>()));
    // NX_MODEL_FAULTS (e.g. "copy,lose") and NX_MODEL_ASKS (e.g. "cmd") narrow
    // a long run to some faults and requests, to find a fault of one kind.
    const auto only = [](const char* variable, const char* word) {
        // Wrapping the list and the word in commas makes this a whole-word match: ",copy,lose,"
        // contains ",lose," but not ",los,". An unset variable allows every word.
        const char* list = std::getenv(variable);
        return list == nullptr || std::string(",").append(list).append(",").find(
                                      std::string(",") + word + ",") != std::string::npos;
    };
    // Applied through gen::map, so schedules shrunk after a failure stay narrowed.
    const auto narrow = [only](Schedule s) {
        for (Fault& f : s.Faults) {
            if (!only("NX_MODEL_FAULTS", "delay")) f.DelayMs = 0;
            f.Lose = f.Lose && only("NX_MODEL_FAULTS", "lose");
            f.Refuse = f.Refuse && only("NX_MODEL_FAULTS", "refuse");
            f.Copy = f.Copy && only("NX_MODEL_FAULTS", "copy");
            f.Split = f.Split && only("NX_MODEL_FAULTS", "split");
            if (!only("NX_MODEL_FAULTS", "junk")) f.Junk = 0;
        }
        if (!only("NX_MODEL_FAULTS", "silence")) s.Silences.clear();
        s.SwallowMarks = s.SwallowMarks && only("NX_MODEL_FAULTS", "swallow");
        // Actions whose Ask name is not listed are dropped, so NX_MODEL_ASKS=cmd keeps only
        // Command actions.
        std::erase_if(s.Actions,
                      [&](const Action& a) { return !only("NX_MODEL_ASKS", Name(a.What)); });
        return s;
    };
    return gen::map(
        gen::build<Schedule>(
            gen::set(&Schedule::Actions, gen::container<std::vector<Action>>(action)),
            gen::set(&Schedule::Faults, gen::container<std::vector<Fault>>(fault)),
            gen::set(&Schedule::Silences, gen::map(gen::container<std::vector<Silence>>(silence),
                                                   [](std::vector<Silence> v) {
                                                       // At most two silence windows.
                                                       if (v.size() > 2) v.resize(2);
                                                       return v;
                                                   })),
            gen::set(&Schedule::SwallowMarks, Rare(3)), gen::set(&Schedule::ChangeValues, Rare(1))),
        narrow);
}

rc::Gen<Schedule> GenShortSchedule() {
    namespace gen = rc::gen;
    // Gaps stay within 0..300 ms. No refusals, silences or swallowed marks are drawn; those keep
    // the defaults of Fault and Schedule.
    const auto action = gen::build<Action>(gen::set(&Action::GapMs, gen::inRange<uint32_t>(0, 301)),
                                           gen::set(&Action::What, AnyAsk()),
                                           gen::set(&Action::Param, gen::inRange<uint16_t>(0, 64)));
    const auto fault = gen::build<Fault>(
        gen::set(&Fault::DelayMs,
                 gen::weightedOneOf<uint32_t>(
                     {{6, gen::inRange<uint32_t>(0, 3)},
                      {4, gen::inRange<uint32_t>(3, 301)},
                      {1, gen::inRange<uint32_t>(301, 900)}})),  // past the give-up time: late
        gen::set(&Fault::Lose, Rare(6)), gen::set(&Fault::Copy, Rare(4)),
        gen::set(&Fault::CopyGapMs, gen::inRange<uint32_t>(0, 201)),
        gen::set(&Fault::Split, Rare(6)), gen::set(&Fault::SplitAt, gen::inRange<uint16_t>(1, 520)),
        gen::set(&Fault::SplitPauseMs, gen::inRange<uint32_t>(0, 201)),
        gen::set(&Fault::Junk, gen::weightedElement<uint8_t>({{10, 0}, {1, 1}, {1, 2}})),
        gen::set(&Fault::ListRegisters, ListRegisters()));
    // n is drawn from [lo, hi) and then exactly n elements are built, giving 3 to 10 actions and 1
    // to 10 faults.
    const auto sized = [](auto g, int lo, int hi) {
        return gen::mapcat(gen::inRange(lo, hi), [g](int n) {
            return gen::container<std::vector<typename decltype(g)::ValueType>>(
                static_cast<size_t>(n), g);
        });
    };
    // Full ranges from the first case on: a real-time run checks few cases.
    return gen::resize(100, gen::build<Schedule>(gen::set(&Schedule::Actions, sized(action, 3, 11)),
                                                 gen::set(&Schedule::Faults, sized(fault, 1, 11)),
                                                 gen::set(&Schedule::ChangeValues, Rare(3))));
}

Bytes Station::ReplyTo(const ModbusFrame& frame, const Fault& f) const {
    const uint8_t unit = frame[6];
    const uint8_t fn = frame[7];
    // Single writes echo address and value (bytes 8..11) with no fault applied.
    if (fn == FcWriteSingleCoil || fn == FcWriteSingleRegister)
        return Frame(unit, fn, Bytes(frame.begin() + 8, frame.begin() + 12));
    if (fn == FcWriteMultipleRegisters) {
        // A refusal is an exception reply: the function code with its high bit set, then code 4.
        if (f.Refuse) return Frame(unit, 0x80 | fn, {4});
        return Frame(unit, fn, Bytes(frame.begin() + 8, frame.begin() + 12));
    }
    const uint16_t start = Word(frame, 8);
    const uint16_t quantity = Word(frame, 10);
    // Bits pack eight to a byte: 256 discrete inputs give 32 bytes, and 128 registers give 256
    // bytes.
    size_t n =
        fn == FcReadCoils || fn == FcReadDiscreteInputs ? (quantity + 7u) / 8u : 2u * quantity;
    // A channel list answers with f.ListRegisters registers whatever the request's quantity.
    if (fn == FcReadInputRegisters && IsChannelList(start)) n = 2u * f.ListRegisters;
    // The count byte keeps n mod 256, so 256 data bytes carry a count of 0.
    Bytes body{static_cast<uint8_t>(n)};
    for (size_t i = 0; i < n; ++i) body.push_back(DataByte(frame, epoch_, i));
    return Frame(unit, fn, body);
}

void Station::Push(uint32_t at, Bytes data, Origin from) {
    // An unsplit piece: not a second part, and with no later part to wait for.
    pending_.emplace(at, Delivery{at, std::move(data), from, false, 0, std::nullopt});
}

void Station::Receive(const ModbusFrame& frame, uint64_t id, bool program, uint32_t now) {
    // Faults cycle by received count: with 3 entries, requests 0, 1, 2, 3 use faults 0, 1, 2, 0.
    Fault f =
        schedule_.Faults.empty() ? Fault{} : schedule_.Faults[received_ % schedule_.Faults.size()];
    // Counted before any early return, so swallowed, silenced and lost requests still use up their
    // fault entry.
    ++received_;
    if (schedule_.SwallowMarks && !program) return;
    // Starting no earlier than the last scheduled reply keeps replies in request order: a 500 ms
    // delay on a request at 0 holds a request at 100 until at least 500.
    uint32_t at = std::max(now, lastReplyMs_);
    if (healedAt_) {
        f = Fault{};
    } else {
        for (const Silence& s : schedule_.Silences)
            if (now >= s.FromMs && now - s.FromMs < s.ForMs) {
                if (!s.Hold) return;
                at = std::max(at, s.FromMs + s.ForMs);
            }
    }
    // A lost request leaves no genuine reply, so GenuineReply returns nullptr for its id.
    if (f.Lose) return;
    Bytes reply = ReplyTo(frame, f);
    at += f.DelayMs;
    genuine_[id] = reply;
    // Keyed by the request from the unit id on, so requests that differ only in bytes 0..5 share
    // one list.
    byRequest_[Bytes(frame.begin() + 6, frame.end())].push_back(reply);
    if (f.Junk == 1) {
        Bytes junk;
        // 1 + id % 7 bytes derived from id, with any zero byte replaced, queued at the reply's
        // time ahead of it.
        for (size_t i = 0; i < 1 + id % 7; ++i)
            junk.push_back(static_cast<uint8_t>(0x11 + 29 * i + id));
        std::replace(junk.begin(), junk.end(), uint8_t{0}, uint8_t{0x5A});
        Push(at, junk, {Origin::Junk, 0});
    } else if (f.Junk == 2) {
        Push(at, {0, 0, 0, 0, 0x01, 0x2C, 0x05, 0x04, 0x00}, {Origin::Junk, 0});
    }
    const Origin own{Origin::Genuine, id};
    // A split applies only when SplitAt falls inside the reply. The first part carries the time
    // its second part is due, and the second part carries the first part's time for Heal.
    if (f.Split && f.SplitAt < reply.size()) {
        const uint32_t first = at;
        pending_.emplace(at, Delivery{at, Bytes(reply.begin(), reply.begin() + f.SplitAt), own,
                                      false, 0, at + f.SplitPauseMs});
        at += f.SplitPauseMs;
        pending_.emplace(at, Delivery{at, Bytes(reply.begin() + f.SplitAt, reply.end()), own, true,
                                      first, std::nullopt});
    } else {
        Push(at, reply, own);
    }
    // lastReplyMs_ takes the end of the reply, after any split pause, but not the copy's time, so
    // later replies can arrive before a copy.
    lastReplyMs_ = at;
    // The copy repeats the reply's bytes under Origin::Copy, CopyGapMs after the genuine reply.
    if (f.Copy) Push(at + f.CopyGapMs, reply, {Origin::Copy, id});
}

std::vector<Delivery> Station::Due(uint32_t now) {
    std::vector<Delivery> due;
    while (!pending_.empty() && pending_.begin()->first <= now) {
        Delivery d = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        // While a split reply's first part is out, any other due piece moves to its second part's
        // time, so no bytes land between the two parts. The moved piece keeps its original AtMs.
        if (restAt_ && !d.Rest) {
            pending_.emplace(*restAt_, std::move(d));
            continue;
        }
        // A first part sets restAt_ to its second part's time; a second part, with no RestAtMs,
        // clears it.
        restAt_ = d.RestAtMs;
        // Only the first genuine piece of a request is recorded, at its scheduled AtMs.
        if (d.From.What == Origin::Genuine && !deliveredAt_.contains(d.From.Request))
            deliveredAt_[d.From.Request] = d.AtMs;
        due.push_back(std::move(d));
    }
    return due;
}

std::optional<uint32_t> Station::NextDue() const {
    // Empty once every queued piece has been handed out.
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first;
}

void Station::Heal(uint32_t now) {
    // The rest of a reply already begun still comes.
    healedAt_ = now;
    lastReplyMs_ = now;
    // Keeps only the second parts of split replies whose first part went out before now; delayed
    // replies, copies and junk are dropped. lastReplyMs_ moves to the latest part kept, so new
    // replies follow it.
    std::erase_if(pending_, [&](const auto& p) {
        const bool begun = p.second.Rest && restAt_ && p.second.FirstAtMs < now;
        if (begun) lastReplyMs_ = std::max(lastReplyMs_, p.first);
        return !begun;
    });
}

const Bytes* Station::GenuineReply(uint64_t id) const {
    const auto it = genuine_.find(id);
    // nullptr for ids that got no reply (lost, swallowed, or silenced without Hold) and for
    // unknown ids.
    return it == genuine_.end() ? nullptr : &it->second;
}

bool Station::Delivered(uint64_t id, uint32_t now) const {
    const auto it = deliveredAt_.find(id);
    // True only once the first genuine piece's scheduled time is at or before now.
    return it != deliveredAt_.end() && it->second <= now;
}

bool Station::IsGenuineOfIdentity(const Bytes& reply, const ModbusFrame& request) const {
    // Every reply made for an identical request counts, so a copy, or the answer to an earlier
    // identical request, matches.
    const auto it = byRequest_.find(Bytes(request.begin() + 6, request.end()));
    return it != byRequest_.end() &&
           std::find(it->second.begin(), it->second.end(), reply) != it->second.end();
}

void TaggedQueue::Append(const Delivery& d) {
    // Each byte carries its own origin, so partial reads can still tell where bytes came from.
    for (const uint8_t b : d.Data) bytes_.emplace_back(b, d.From);
}

size_t TaggedQueue::PeekInto(uint8_t* out, size_t n) const {
    // Copies without removing and returns min(n, queued bytes).
    const size_t k = std::min(n, bytes_.size());
    for (size_t i = 0; i < k; ++i) out[i] = bytes_[i].first;
    return k;
}

std::vector<uint8_t> TaggedQueue::GetData(size_t n) {
    std::vector<uint8_t> out;
    // last_ is the origin of the first byte taken, becomes Mixed if the bytes came from different
    // deliveries, and is the default Origin for n 0. A non-zero n needs a non-empty queue, since
    // front() is read first.
    last_ = n ? bytes_.front().second : Origin{};
    for (size_t i = 0; i < n && !bytes_.empty(); ++i) {
        out.push_back(bytes_.front().first);
        if (!(bytes_.front().second == last_)) last_ = {Origin::Mixed, 0};
        bytes_.pop_front();
    }
    return out;
}

}  // namespace model
