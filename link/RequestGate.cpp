#include "link/RequestGate.h"

#include <QScopeGuard>
#include <algorithm>
#include <utility>

#include "link/LinkLog.h"
#include "link/RegisterMap.h"

namespace nxlink {

namespace {

uint16_t Word(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

bool IsRead(uint8_t function) {
    return function == FcReadCoils || function == FcReadDiscreteInputs ||
           function == FcReadHoldingRegisters || function == FcReadInputRegisters;
}

bool Reached(uint32_t t, uint32_t deadline) { return static_cast<int32_t>(t - deadline) >= 0; }

uint32_t GiveUpAt(const SentRequest& r) { return r.SentAtMs + r.GiveUpMs; }

// Data bytes of the full answer to a read.
size_t FullReadData(const SentRequest& r) {
    const bool bits = r.Function == FcReadCoils || r.Function == FcReadDiscreteInputs;
    return bits ? (r.Quantity + 7u) / 8u : 2u * r.Quantity;
}

// A read of a channel list, whose reply may carry any byte count up to 32.
bool IsChannelListRead(const SentRequest& r) {
    // Configuration blocks lie in 0x8000..0x8FFF; which of those addresses
    // start a channel list is worked out once (every Upload read asks).
    constexpr uint16_t kFirst = 0x8000;
    static const std::array<bool, 0x1000> kListStarts = [] {
        std::array<bool, 0x1000> starts{};
        for (size_t a = 0; a < starts.size(); ++a) {
            int slot = 0;
            const RegisterBlock* block = FindConfigBlock(static_cast<long>(kFirst + a), &slot);
            starts[a] = block != nullptr && block->ByteCount == kByteCountUpTo32;
        }
        return starts;
    }();
    return r.Function == FcReadInputRegisters && r.Start >= kFirst &&
           r.Start < kFirst + kListStarts.size() && kListStarts[r.Start - kFirst];
}

// The data bytes a read's reply may carry: any count up to 32 for a channel
// list; the full answer up to 255 bytes, where the byte count tells what
// came; for a longer answer, which carries its byte count modulo 256, at
// least what the reply rules need (the HART reply area may be shorter than
// the whole block) and at most the full answer.
void SetReplyDataRange(SentRequest& r) {
    if (!IsRead(r.Function)) return;
    if (IsChannelListRead(r)) {
        r.MaxData = static_cast<uint16_t>(kMaxChannelListBytes);
        return;
    }
    const size_t full = FullReadData(r);
    r.MaxData = static_cast<uint16_t>(full);
    r.MinData =
        full <= 255
            ? r.MaxData
            : static_cast<uint16_t>(std::min(full, static_cast<size_t>(kHartReplyMinBytes) - 9));
}

// The unit id and PDU of a frame (what a copy repeats byte for byte), hashed
// (FNV-1a).
uint64_t Hash(std::span<const uint8_t> frame) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 6; i < frame.size(); ++i) h = (h ^ frame[i]) * 1099511628211ull;
    return h;
}

// The order marks, in the order their function is chosen: reads of registers
// the program reads too, with a byte count its own reads of that function
// never have (its bit images are 32 bytes, its holding-register images 256
// and 512), so that no reply of the program's is taken for a mark's. The k-th
// shape of a function asks k x Step items.
struct MarkRead {
    uint8_t Function;
    uint16_t Step;
    uint16_t Count;
};
constexpr std::array<MarkRead, 3> kMarks{
    {{FcReadHoldingRegisters, 1, 125}, {FcReadDiscreteInputs, 8, 31}, {FcReadCoils, 8, 31}}};
// Ghosts kept at most, of requests and of marks.
constexpr size_t kMaxGhosts = 16;
constexpr size_t kMaxGhostMarks = 4;
constexpr size_t kMaxResolved = 8;
// Requests kept that took another request's reply before any copy showed.
constexpr size_t kMaxSuspects = 8;
// Steps open at most (the oldest is revoked): more than an Upload's reads.
constexpr size_t kMaxOpenSteps = 256;
// Identities of ghosts let go kept at most (the oldest goes first).
constexpr size_t kMaxGone = 64;

}  // namespace

bool ReplyFits(std::span<const uint8_t> reply, const SentRequest& request) {
    const std::optional<MbapHeader> header = ParseMbapHeader(reply);
    if (!header || reply.size() < 9 || reply.size() != 6u + header->Length) return false;
    const uint8_t function = reply[7];
    if (function == (request.Function | 0x80)) return header->Length == 3;
    if (function != request.Function) return false;
    if (!IsRead(function))
        return header->Length == 6 && Word(reply, 8) == request.Start &&
               Word(reply, 10) == request.Quantity;
    if (header->Length < 3) return false;
    const size_t data = header->Length - 3u;
    return data >= request.MinData && data <= request.MaxData;
}

bool RequestGate::Arrival::CarriesData() const { return Bytes.size() > 7 && IsRead(Bytes[7]); }

void RequestGate::Settle(uint32_t now) {
    Expire(now);
    for (SentRequest& r : wire_) {
        if (!r.Live() || !Reached(now, GiveUpAt(r))) continue;
        // A mark sent for a reply just taken holds nothing, and its loss
        // says nothing of a backlog in the station (it had just answered):
        // a ghost at once, so that it neither holds the probe nor stays
        // past the mark ghosts' bound.
        r.At = r.GhostWhenGivenUp || r.ForReply ? Stage::Ghost : Stage::GivenUp;
        qCDebug(lcLinkState, "request #%llu given up: no reply",
                static_cast<unsigned long long>(r.Id));
        if (!r.Held.empty()) {
            // The order never showed whether the held reply was its own (the
            // station may not answer marks): its own may still come, and
            // is then its ghost's.
            if (!r.HeldStored) Decide(ReplyMatch::Doubtful, r);
            r.Held.clear();
            r.At = Stage::Ghost;
        }
    }
}

std::vector<Decision> RequestGate::Drain() { return std::exchange(decided_, {}); }

const SentRequest* RequestGate::Live() const {
    for (const SentRequest& r : wire_)
        if (r.Live()) return &r;
    return nullptr;
}

std::optional<uint32_t> RequestGate::LiveDeadline() const {
    std::optional<uint32_t> first;
    for (const SentRequest& r : wire_)
        if (r.Live() && (!first || Reached(*first, GiveUpAt(r)))) first = GiveUpAt(r);
    return first;
}

Clearance RequestGate::Clear(uint8_t function, uint8_t unitId, uint32_t now) {
    Settle(now);
    if (Live()) return {Clearance::Wait, {}, std::nullopt};
    const bool held = Holds(function);
    if (GivenUpCount() >= kMaxInStation) {
        // What was given up may still be in the station, which works one
        // request after the other: a probe once the link was quiet a while.
        const uint32_t probeAt = lastActivityMs_ + std::max(kProbeMs, GiveUpMs());
        if (!Reached(now, probeAt)) return {Clearance::Wait, {}, probeAt};
    }
    if (!held) return {Clearance::Go, {}, std::nullopt};
    if (std::optional<ModbusFrame> mark = NextMark(function, unitId, now))
        return {Clearance::SendMark, std::move(*mark), std::nullopt};
    // No mark is free: the oldest entry given up a probe time ago holds its
    // function no more.
    for (SentRequest& r : wire_)
        if (r.At == Stage::GivenUp) {
            if (!Reached(now, GiveUpAt(r) + kProbeMs))
                return {Clearance::Wait, {}, GiveUpAt(r) + kProbeMs};
            r.At = Stage::Ghost;
            return Clear(function, unitId, now);
        }
    return {Clearance::Wait, {}, now + kProbeMs};
}

std::optional<RequestGate::Confirmation> RequestGate::ConfirmationDue(uint32_t now) {
    Settle(now);
    markWanted_ = false;
    for (auto it = wire_.begin(); it != wire_.end(); ++it) {
        SentRequest& r = *it;
        if (r.Held.empty() || r.Check != HeldCheck::None) continue;
        const bool first = std::none_of(
            wire_.begin(), it, [&r](const SentRequest& w) { return ReplyFits(r.Held, w); });
        if (r.GhostWhenGivenUp && IsRead(r.Function) && first && !copiesSeen_) {
            // The held reply was a ghost's or its own, and nothing before it
            // waits for a reply of its shape: the next one is of its identity
            // either way (its own, or the one sent now), which a mark's reply
            // cannot show. The read again, its reply of the same place. (At a
            // station that sends copies, that reply may be the held one's
            // copy, and the read sent again one more ghost: a mark then.)
            r.Check = HeldCheck::Again;
            return Confirmation{BuildReadRequest(r.UnitId, r.Function, r.Start, r.Quantity), r.Role,
                                r.Key, r.GiveUpMs, r.Ticket};
        }
        // Without a free mark, the clock decides.
        r.Check = HeldCheck::Mark;
        orderWanted_.reset();
        return ReplyMark(r.Function, r.UnitId, now);
    }
    if (const std::optional<MarkFor> of = std::exchange(orderWanted_, std::nullopt))
        return ReplyMark(of->Function, of->UnitId, now);
    return std::nullopt;
}

std::optional<RequestGate::Confirmation> RequestGate::ReplyMark(uint8_t function, uint8_t unitId,
                                                                uint32_t now) {
    replyMark_ = NextMark(function, unitId, now);
    if (!replyMark_) return std::nullopt;
    return Confirmation{*replyMark_, RequestRole::Mark, {}, 0};
}

uint64_t RequestGate::Note(const ModbusFrame& frame, RequestRole role, std::string key,
                           uint32_t waitMs, uint32_t now, uint64_t ticket) {
    SentRequest r;
    r.Id = nextId_++;
    r.Role = role;
    if (frame.size() >= static_cast<size_t>(kReadFrameSize)) {
        r.UnitId = frame[6];
        r.Function = frame[7];
        r.Start = Word(frame, 8);
        r.Quantity = Word(frame, 10);
    }
    r.Identity = Hash(frame);
    r.Key = std::move(key);
    r.SentAtMs = now;
    r.GiveUpMs = role == RequestRole::Judged ? waitMs : GiveUpMs();
    // The mark ConfirmationDue gave goes now, or not at all.
    const bool forReply = std::exchange(replyMark_, std::nullopt) == frame;
    r.ForReply = role == RequestRole::Mark && forReply;
    r.Ticket = ticket;
    SetReplyDataRange(r);
    lastActivityMs_ = now;
    wire_.push_back(std::move(r));
    return wire_.back().Id;
}

std::vector<Decision> RequestGate::Take(std::span<const uint8_t> reply, uint32_t now) {
    Settle(now);
    lastActivityMs_ = now;
    // The reply before, for the next round trip (NoteRoundTrip).
    const auto servedAfter = qScopeGuard([this, now] { lastReplyMs_ = now; });
    const uint64_t hash = Hash(reply);
    // A reply seen before and dropped again is remembered anew, as before:
    // its copies are told for the copy memory from its last sighting.
    const auto seenAgain = qScopeGuard([this, hash, now] { Refresh(hash, now); });
    const Arrival a{reply, hash, now, !SeenBefore(hash, std::nullopt, now)};
    arriving_ = &a;
    takerId_ = 0;
    openedId_ = 0;
    const auto placed = qScopeGuard([this] { arriving_ = nullptr; });
    // A ghost let go that it fits may be the one it answers: back on the
    // wire in its place by age (after a request given up before it, which
    // stayed), for the rules below.
    for (auto g = gone_.begin(); g != gone_.end();) {
        if (!a.Fits(g->Request)) {
            ++g;
            continue;
        }
        InsertByAge(g->Request);
        g = --g->Count == 0 ? gone_.erase(g) : g + 1;
    }
    if (openSteps_.empty()) {
        Place(a);
        return Drain();  // nothing to settle: a step it opens took it
    }
    // The tickets of the entries it fits: an open step's own reply, or that
    // of the read sent again for it, comes after the one it took.
    std::vector<uint64_t> tickets;
    for (const SentRequest& r : wire_)
        if (r.Ticket != 0 && !r.Resolved() && a.Fits(r)) tickets.push_back(r.Ticket);
    Place(a);
    std::erase_if(openSteps_, [&](const OpenStep& open) {
        const SentRequest& step = open.Request;
        if (step.Id == takerId_ || step.Id == openedId_ || open.Reply == a.Hash ||
            std::find(tickets.begin(), tickets.end(), step.Ticket) == tickets.end())
            return false;
        Revoke(step);
        return true;
    });
    // A read's data taken by nobody (it fits nothing, or was dropped) may be
    // a step's own, displaced, too, though seen before (a block that repeats
    // another's bytes). An echo or a refusal seen before is no sign: the
    // same bytes answer many requests, and a step that took them has their
    // outcome.
    if (a.Certain || (takerId_ == 0 && a.CarriesData())) SettleSteps(a);
    return Drain();
}

void RequestGate::Place(const Arrival& a) {
    // A request back on the wire because it took another's reply before any
    // copy showed (most likely its own, the same bytes) waits only for a
    // reply never seen as another's: one seen surely as another's passes it
    // by for the entries after it.
    const auto e = std::find_if(wire_.begin(), wire_.end(), [&](const SentRequest& r) {
        return !r.Resolved() && a.Fits(r) &&
               !(r.Suspect && SeenBefore(a.Hash, r.Identity, a.Now, true));
    });
    if (e == wire_.end())
        TakeUnplaced(a);
    else if (e->Ghost())
        TakeAtGhost(e, a);
    else if (e->Role == RequestRole::Mark)
        TakeAtMark(e, a);
    else if (!e->Held.empty())
        TakeSecond(e, a);
    else if (e->Live())
        TakeLive(e, a);
    else
        TakeLate(e, a);
}

void RequestGate::TakeUnplaced(const Arrival& a) {
    const auto resolved = std::find_if(wire_.begin(), wire_.end(), [&](const SentRequest& r) {
        return r.Resolved() && a.Fits(r);
    });
    if (resolved != wire_.end()) {
        // The own reply of a request that took a reply seen before (a
        // copy, maybe) may be this one: not another identity's to store,
        // and its copies nobody's.
        const bool displaced = std::any_of(
            suspects_.begin(), suspects_.end(),
            [&](const SentRequest& r) { return a.Fits(r) && r.Identity != resolved->Identity; });
        if (displaced) {
            Remember(a.Hash, 0, a.Now);
        } else if (!SeenBefore(a.Hash, resolved->Identity, a.Now)) {
            Decide(ReplyMatch::Late, *resolved, a.Vector());
            Remember(a.Hash, resolved->Identity, a.Now);
        }
        wire_.erase(resolved);
    } else if (SeenBefore(a.Hash, 0, a.Now)) {
        // A reply a request took before, again: the station sends copies.
        SawCopy();
    } else if (a.Certain) {
        Remember(a.Hash, 0, a.Now);  // a copy of it is nobody's
    }
}

void RequestGate::TakeAtGhost(const Entry& e, const Arrival& a) {
    if (!PlaceAtGhost(e, a)) return;
    // What it took may be a kept request's own reply, displaced: its own
    // may still come.
    if (!copiesSeen_ && Displacer(a, e->Id)) Suspect(*e);
    wire_.erase(e);
}

bool RequestGate::PlaceAtGhost(const Entry& e, const Arrival& a) {
    // Long given up: its reply, or the reply of a later request it fits
    // (the ghost's then never came). Stored only where either would put
    // it; a request in flight of the ghost's identity takes it, and
    // becomes a ghost itself (its own reply may still come, for the same
    // place).
    const auto later = std::find_if(std::next(e), wire_.end(), [&](const SentRequest& r) {
        return !r.Ghost() && !r.Resolved() && a.Fits(r);
    });
    const auto otherIt = std::find_if(std::next(e), wire_.end(), [&](const SentRequest& r) {
        return a.Fits(r) && r.Identity != e->Identity;
    });
    const bool other = otherIt != wire_.end();
    SentRequest* taker = later != wire_.end() && later->Live() ? &*later : &*e;
    // Seen as another's: until the station showed that it sends copies,
    // only surely so (a reply the order could not place between two
    // requests is no copy there, and may be this identity's).
    const bool foreignSeen = SeenBefore(a.Hash, e->Identity, a.Now, !copiesSeen_);
    // A request in flight after the ghost that holds nothing yet.
    const bool inFlight = taker != &*e && taker->Held.empty() && taker->Role != RequestRole::Mark;
    // The order decides between the ghost and such a request of another
    // identity.
    const bool holdable = other && inFlight && taker->Identity != e->Identity;
    if (!copiesSeen_ && inFlight && a.CarriesData() && !a.Certain &&
        !SeenBefore(a.Hash, taker->Identity, a.Now)) {
        // Seen before only as the request in flight's identity's (the
        // same registers read again): of its place, whoever's it was. (Not
        // an exception reply, nor a write's echo: those are the same for
        // requests of other places.)
        TakeAndWaitOn(*taker, a.Bytes, a.Now);
        return false;
    }
    if (!a.Certain && (other || foreignSeen)) {
        // Seen before: a copy (of a reply it or its twin took, or of
        // another's), or its own with the same bytes. Not another
        // request's to take, nor surely the ghost's: its own may still
        // come. It may have been the request in flight's own, too: that
        // one's held reply, should it take one, is then not surely its.
        if (later != wire_.end()) later->GhostWhenGivenUp = true;
        if (inFlight) WantOrder(*taker);
        return false;
    }
    if (holdable) {
        // The ghost's reply, or the request in flight's: held, and the
        // order decides (its own reply before a mark's, or the mark's).
        Hold(*taker, a.Bytes, false);
        // A mark's reply cannot tell which it was (the ghost's, and the
        // request's own lost; or the request's own): only its own
        // reply before the mark's can.
        taker->GhostWhenGivenUp = true;
        Decide(ReplyMatch::Held, *taker);
        Remember(a.Hash, e->Identity, a.Now, taker->Identity);
        return true;
    }
    // A suspect's reply is not stored: it stored one already, and what
    // comes for it may be the reply of a request after it that its own
    // displaced.
    if (!other && !foreignSeen && taker->Role != RequestRole::Mark &&
        (taker != &*e || (taker->Role == RequestRole::Polled && !e->Suspect))) {
        if (taker == &*e) {
            Decide(ReplyMatch::Late, *taker, a.Vector());
        } else {
            TakeAndWaitOn(*taker, a.Bytes, a.Now);
            // Either way the station answered up to here, or is about to
            // (the taker's own reply): what is before waits no longer.
            for (auto it = std::next(e); &*it != taker; ++it) it->LaterAnswered = true;
        }
    } else {
        // Whose it was shows when the later request's own reply comes or
        // not: without it, that one waits for nothing more once given up.
        if (other && later != wire_.end()) later->GhostWhenGivenUp = true;
        if (inFlight) WantOrder(*taker);
        qCDebug(lcLinkState, "reply to #%llu dropped: the request was long given up",
                static_cast<unsigned long long>(e->Id));
    }
    // Whose it was stays open when a request of another identity fits it.
    Remember(a.Hash, e->Identity, a.Now,
             other                  ? otherIt->Identity
             : later != wire_.end() ? later->Identity
                                    : e->Identity);
    // A reply seen before (of its identity) may be a copy: the ghost's
    // own may still come, and is its own then (also when a request in
    // flight took it).
    return a.Certain;
}

void RequestGate::TakeAtMark(const Entry& e, const Arrival& a) {
    // A mark's shape is its own within the copy memory: a reply seen
    // before is a copy.
    if (!a.Certain) {
        SawCopy();
        return;
    }
    Decide(ReplyMatch::Mark, *e);
    NoteRoundTrip(*e, a.Now, !e->Live());
    markAnswered_ = e->Id;
    Answered(e, a);
}

void RequestGate::TakeSecond(const Entry& e, const Arrival& a) {
    const bool foreign = SeenBefore(a.Hash, e->Identity, a.Now);
    if (e->Check == HeldCheck::Again) {
        // The reply after the held one, the read sent again behind it: of
        // its identity (its own, or the second read's, which stays as a
        // ghost), unless it may be a copy of another's; else the give-up
        // decides.
        if (copiesSeen_ && SeenBefore(a.Hash, e->Identity, a.Now)) return;
        for (auto it = std::next(e); it != wire_.end(); ++it)
            if (it->Identity == e->Identity && it->Live()) it->At = Stage::Ghost;
        NoteRoundTrip(*e, a.Now, false);
        Decide(MatchOf(*e), *e, a.Vector());
        Answered(e, a);
        return;
    }
    // The second reply of a request holding a possible copy: one of the
    // two is a copy. A reply that cannot be another request's is its
    // answer, as are the same bytes again when the held reply was surely
    // of its identity; else nobody can tell.
    const bool same = Hash(e->Held) == a.Hash;
    const SentRequest r = *e;
    // The held reply again tells nothing when it may have been a ghost's
    // or another request's (a copy of it, or of its copy), or when it is
    // a write's echo (every write of that register and quantity has the
    // same one): the mark's reply decides.
    if (same && (r.GhostWhenGivenUp || !r.HeldStored || !IsRead(r.Function))) return;
    if (SawCopy()) {
        // The requests kept should a copy show are back on the wire: the
        // reply is weighed against them first (one may be its own).
        Place(a);
        return;
    }
    if (!same && !a.Certain && !foreign && !r.GhostWhenGivenUp) {
        // Another reply of its identity seen before: a copy too, maybe,
        // and its own may still come. Of its place either way: stored,
        // and the mark's reply decides.
        Decide(MatchOf(r), r, a.Vector());
        e->Held = a.Vector();
        e->HeldStored = true;
        return;
    }
    if (same || !foreign) {
        if (!same) {
            Decide(MatchOf(r), r, a.Vector());
            // The held reply was not its own: a step before it may have
            // displaced it.
            RevokeDisplaced(r.Held, r.Id);
        }
        if (!same && !a.Certain) {
            // Seen before as its identity's: a copy of an older one,
            // maybe, and its own may still come, for the same place.
            e->Held.clear();
            e->At = Stage::Ghost;
        } else {
            Answered(e, a);
        }
    } else {
        // Neither may be its own: that may still come, and is its own
        // then, so it stays on the wire, given up.
        Decide(r.HeldStored ? ReplyMatch::Unexpected : ReplyMatch::Doubtful, r);
        e->Held.clear();
        e->At = Stage::GivenUp;
    }
}

void RequestGate::TakeLive(const Entry& e, const Arrival& a) {
    const bool foreign = SeenBefore(a.Hash, e->Identity, a.Now);
    // Held only on a connection whose station sends copies (replies of
    // two requests are often the same bytes, two channels set alike):
    // there a reply seen before may be a copy, and this request's own
    // reply may still come, so that nothing else goes before the order
    // shows. One seen only as this request's own is stored at once (it
    // is of its place either way).
    if (!a.Certain && copiesSeen_) {
        Hold(*e, a.Bytes, !foreign);
        NoteRoundTrip(*e, a.Now, false);
        Decide(foreign ? ReplyMatch::Held : MatchOf(*e), *e, a.Vector());
        return;
    }
    NoteRoundTrip(*e, a.Now, false);
    Decide(MatchOf(*e), *e, a.Vector());
    lastAnswered_ = Shape{e->Function, e->MinData, e->MaxData};
    Answered(e, a);
}

void RequestGate::TakeLate(const Entry& e, const Arrival& a) {
    const bool foreign = SeenBefore(a.Hash, e->Identity, a.Now);
    // Late: the reply of a request given up, unless it may be another's.
    if (foreign) {
        qCDebug(lcLinkState, "reply dropped: it may be a copy of another request's (#%llu)",
                static_cast<unsigned long long>(e->Id));
        return;
    }
    NoteRoundTrip(*e, a.Now, true);
    const ReplyMatch match = e->Role == RequestRole::Judged  ? ReplyMatch::GivenUp
                             : e->Role == RequestRole::Write ? ReplyMatch::Write
                                                             : ReplyMatch::Late;
    Decide(match, *e, a.Vector());
    // At a station that sends copies, a reply seen before may be a copy of
    // its own: the request's reply may still come, and it stays.
    if (a.Certain || !copiesSeen_) Answered(e, a);
}

bool RequestGate::CouldBegin(uint8_t function, uint16_t length) const {
    const auto could = [&](uint8_t f, uint16_t minData, uint16_t maxData) {
        if (function == (f | 0x80)) return length == 3;
        if (function != f) return false;
        if (!IsRead(function)) return length == 6;
        return length >= 3 && length - 3u >= minData && length - 3u <= maxData;
    };
    return std::any_of(
               wire_.begin(), wire_.end(),
               [&](const SentRequest& r) { return could(r.Function, r.MinData, r.MaxData); }) ||
           std::any_of(gone_.begin(), gone_.end(),
                       [&](const Gone& g) {
                           return could(g.Request.Function, g.Request.MinData, g.Request.MaxData);
                       }) ||
           (lastAnswered_ &&
            could(lastAnswered_->Function, lastAnswered_->MinData, lastAnswered_->MaxData));
}

void RequestGate::Forget() {
    // A new connection may lead to another station: its pace is learnt anew.
    *this = RequestGate();
}

uint32_t RequestGate::GiveUpMs() const {
    if (roundTripCount_ == 0) return kMinGiveUpMs;
    const size_t n = std::min(roundTripCount_, roundTrips_.size());
    std::array<uint32_t, 8> sorted = roundTrips_;
    std::sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n));
    const uint64_t median = sorted[(n - 1) / 2];
    return static_cast<uint32_t>(std::clamp<uint64_t>(3 * median, kMinGiveUpMs, kMaxGiveUpMs));
}

std::optional<ModbusFrame> RequestGate::NextMark(uint8_t own, uint8_t unitId, uint32_t now) {
    std::erase_if(marks_,
                  [now](const MarkUse& m) { return !Reached(m.AtMs + kCopyMemoryMs, now); });
    // A mark of the request's own function is taken only when no other is
    // free: an exception to it would look like the request's.
    for (const bool ownFunction : {false, true})
        for (size_t i = 0; i < kMarks.size(); ++i) {
            const MarkRead& m = kMarks[i];
            if ((m.Function == own) != ownFunction || Holds(m.Function)) continue;
            for (uint16_t tries = 0; tries < m.Count; ++tries) {
                const auto k = static_cast<uint16_t>(markCursor_[i] % m.Count + 1);
                markCursor_[i] = k;
                const auto quantity = static_cast<uint16_t>(k * m.Step);
                // Nor while a mark of its shape may still be answered.
                const auto same = [&](const SentRequest& r) {
                    return r.Role == RequestRole::Mark && r.Function == m.Function &&
                           r.Quantity == quantity;
                };
                const bool used =
                    std::any_of(marks_.begin(), marks_.end(),
                                [&](const MarkUse& u) {
                                    return u.Function == m.Function && u.Quantity == quantity;
                                }) ||
                    std::any_of(wire_.begin(), wire_.end(), same) ||
                    std::any_of(gone_.begin(), gone_.end(),
                                [&](const Gone& g) { return same(g.Request); });
                if (used) continue;
                marks_.push_back({m.Function, quantity, now});
                return BuildReadRequest(unitId, m.Function, 0, quantity);
            }
        }
    return std::nullopt;
}

bool RequestGate::Holds(uint8_t function) const {
    // A mark's reply never looks like a request's: marks hold nothing.
    return std::any_of(wire_.begin(), wire_.end(), [function](const SentRequest& r) {
        return r.At == Stage::GivenUp && r.Role != RequestRole::Mark && r.Function == function;
    });
}

size_t RequestGate::GivenUpCount() const {
    return static_cast<size_t>(std::count_if(
        wire_.begin(), wire_.end(), [](const SentRequest& r) { return r.At == Stage::GivenUp; }));
}

void RequestGate::Expire(uint32_t now) {
    for (auto it = wire_.begin(); it != wire_.end(); ++it) {
        if (it->At != Stage::GivenUp || !Reached(now, GiveUpAt(*it) + kProbeMs)) continue;
        const bool laterMarkLost = std::any_of(
            std::next(it), wire_.end(),
            [](const SentRequest& r) { return r.Role == RequestRole::Mark && !r.Live(); });
        if (it->LaterAnswered || laterMarkLost) {
            it->At = Stage::Ghost;
            qCDebug(lcLinkState, "request #%llu waited for no more",
                    static_cast<unsigned long long>(it->Id));
        }
    }
    // A ghost goes when a certain reply resolves it, or when too many are
    // kept: marks' first (a mark's reply fits nothing else), then the oldest;
    // a resolved read after the copy memory.
    std::erase_if(wire_, [now](const SentRequest& r) {
        return r.Resolved() && Reached(now, GiveUpAt(r) + kCopyMemoryMs);
    });
    for (const int kind : {0, 1, 2}) {
        const auto isOne = [kind](const SentRequest& r) {
            return kind == 2 ? r.Resolved()
                             : r.Ghost() && (r.Role == RequestRole::Mark) == (kind == 0);
        };
        auto count = static_cast<size_t>(std::count_if(wire_.begin(), wire_.end(), isOne));
        const size_t keep = kind == 0 ? kMaxGhostMarks : kind == 1 ? kMaxGhosts : kMaxResolved;
        for (auto it = wire_.begin(); count > keep && it != wire_.end();)
            if (isOne(*it)) {
                if (kind != 2) LetGo(std::move(*it));
                it = wire_.erase(it);
                --count;
            } else {
                ++it;
            }
    }
}

void RequestGate::TakeAndWaitOn(SentRequest& taker, std::span<const uint8_t> reply, uint32_t now) {
    // Whoever's it was, the station answered within the taker's wait: its
    // pace, which a chain of such takers (a constant poll reply after a
    // silence) would otherwise never show.
    NoteRoundTrip(taker, now, false);
    Decide(MatchOf(taker), taker, {reply.begin(), reply.end()});
    taker.At = Stage::Ghost;
    // A reply it held for the order to decide is moot: it took one of its
    // place, and nothing more goes for the held one.
    taker.Held.clear();
}

void RequestGate::Suspect(const SentRequest& r) {
    suspects_.push_back(r);
    // Back on the wire it waits for its own reply, holding none.
    suspects_.back().Held.clear();
    suspects_.back().Check = HeldCheck::None;
    if (suspects_.size() > kMaxSuspects) suspects_.pop_front();
}

const SentRequest* RequestGate::Displacer(const Arrival& a, uint64_t before) const {
    const auto it = std::find_if(suspects_.begin(), suspects_.end(), [&](const SentRequest& s) {
        return s.Id > markAnswered_ && s.Id < before && a.Fits(s);
    });
    return it == suspects_.end() ? nullptr : &*it;
}

void RequestGate::LetGo(SentRequest r) {
    const auto same = std::find_if(gone_.begin(), gone_.end(), [&r](const Gone& g) {
        return g.Request.Identity == r.Identity && g.Request.Role == r.Role;
    });
    if (same != gone_.end()) {
        ++same->Count;
        return;
    }
    if (gone_.size() == kMaxGone) gone_.erase(gone_.begin());
    gone_.push_back({std::move(r), 1});
}

bool RequestGate::SeenAs(uint64_t reply, uint64_t identity) const {
    const auto it = seenByReply_.find(reply);
    return it != seenByReply_.end() &&
           std::any_of(it->second.begin(), it->second.end(), [identity](const Sighting& s) {
               return s.Identity == identity || s.Identity2 == identity;
           });
}

bool RequestGate::SeenBefore(uint64_t reply, std::optional<uint64_t> identity, uint32_t now,
                             bool surely) const {
    const auto it = seenByReply_.find(reply);
    if (it == seenByReply_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const Sighting& s) {
        const bool other = surely ? s.Identity != *identity && s.Identity2 != *identity
                                  : s.Identity != *identity || s.Identity2 != *identity;
        return (!identity || other) && !Reached(now, s.AtMs + kCopyMemoryMs);
    });
}

void RequestGate::Refresh(uint64_t reply, uint32_t now) {
    const auto it = seenByReply_.find(reply);
    // Not when remembered at this moment already (by the Take it ends).
    if (it == seenByReply_.end() || it->second.back().AtMs == now ||
        Reached(now, it->second.back().AtMs + kCopyMemoryMs))
        return;
    const Sighting last = it->second.back();
    Remember(reply, last.Identity, now, last.Identity2);
}

void RequestGate::Remember(uint64_t reply, uint64_t identity, uint32_t now,
                           std::optional<uint64_t> identity2) {
    const Seen seen{reply, identity, identity2.value_or(identity), now};
    const auto samePair = [](const Seen& a) {
        return [&a](const Sighting& s) {
            return s.Identity == a.Identity && s.Identity2 == a.Identity2;
        };
    };
    seen_.push_back(seen);
    std::vector<Sighting>& sightings = seenByReply_[reply];
    const auto known = std::find_if(sightings.begin(), sightings.end(), samePair(seen));
    const uint32_t count = known == sightings.end() ? 1 : known->Count + 1;
    if (known != sightings.end()) sightings.erase(known);
    sightings.push_back({seen.Identity, seen.Identity2, now, count});
    while (seen_.size() > kCopyMemorySize || Reached(now, seen_.front().AtMs + kCopyMemoryMs)) {
        const Seen& oldest = seen_.front();
        const auto it = seenByReply_.find(oldest.Reply);
        const auto s = std::find_if(it->second.begin(), it->second.end(), samePair(oldest));
        if (--s->Count == 0) it->second.erase(s);
        if (it->second.empty()) seenByReply_.erase(it);
        seen_.pop_front();
    }
}

void RequestGate::NoteRoundTrip(const SentRequest& taker, uint32_t now, bool late) {
    // A round trip counts from the send or from the reply before, whichever
    // came last: a reply queued behind a late one says nothing of the pace.
    const uint32_t ms = now - std::max(taker.SentAtMs, lastReplyMs_);
    // One late reply says nothing of the station's pace; two in a row do.
    const bool lateBefore = std::exchange(lastLate_, late);
    if (late && !lateBefore) return;
    roundTrips_[roundTripCount_ % roundTrips_.size()] = ms;
    ++roundTripCount_;
    // A request in flight is given up at the pace learnt now when that is
    // quicker than the pace it went with (a judged one keeps its sender's
    // wait): a loss costs one give-up time, whatever came before.
    const uint32_t giveUp = GiveUpMs();
    for (SentRequest& r : wire_)
        if (r.Live() && r.Role != RequestRole::Judged) r.GiveUpMs = std::min(r.GiveUpMs, giveUp);
}

bool RequestGate::SawCopy() {
    if (std::exchange(copiesSeen_, true)) return false;
    // A step open whose own reply may still come stays open when it goes
    // back on the wire (below): that reply, or a later one, settles it.
    // One kept no more may have taken a copy, and its own reply may meet
    // any request of its shape: revoked.
    std::erase_if(openSteps_, [this](const OpenStep& step) {
        const bool kept =
            std::any_of(suspects_.begin(), suspects_.end(),
                        [&](const SentRequest& s) { return s.Id == step.Request.Id; });
        if (!kept) Revoke(step.Request);
        return !kept;
    });
    // The station sends copies: a request that took another request's reply
    // may have taken a copy, and its own reply may still come. It is back on
    // the wire as a ghost, so that its reply is taken for no other request,
    // however long ago it went (a silence answered at its end brings replies
    // later than the copy memory).
    for (SentRequest& r : suspects_) {
        r.At = Stage::Ghost;
        r.Suspect = true;
        InsertByAge(std::move(r));
    }
    return !std::exchange(suspects_, {}).empty();
}

void RequestGate::InsertByAge(SentRequest r) {
    const uint64_t id = r.Id;
    wire_.insert(
        std::find_if(wire_.begin(), wire_.end(), [id](const SentRequest& w) { return w.Id > id; }),
        std::move(r));
}

void RequestGate::WantOrder(const SentRequest& inFlight) {
    // A reply the request in flight fits was dropped, for ghosts before it
    // fit too: a mark at once, whose reply resolves them (else each
    // request of the shape meets them again).
    orderWanted_ = MarkFor{inFlight.Function, inFlight.UnitId};
}

void RequestGate::Hold(SentRequest& r, std::span<const uint8_t> reply, bool stored) {
    r.Held.assign(reply.begin(), reply.end());
    r.HeldStored = stored;
    ++heldCount_;
    markWanted_ = true;
}

void RequestGate::Decide(ReplyMatch match, const SentRequest& request, std::vector<uint8_t> reply) {
    // Held: at that request, for the order to decide.
    const bool took = match != ReplyMatch::Doubtful && match != ReplyMatch::Unexpected &&
                      match != ReplyMatch::Revoked;
    if (arriving_ && took && takerId_ == 0) {
        const Arrival& a = *arriving_;
        takerId_ = request.Id;
        // A judged request that took a reply the order cannot place yet: a
        // reply seen as another's (a station whose blocks repeat each
        // other's bytes, or the first copy), or a reply a request still open
        // may have displaced. Its step stays open until the order shows.
        // Any other entry that takes a reply an open step may have
        // displaced carries the chain on (its own reply may be the one that
        // shows it): open too, with no sender to tell.
        // So does one that takes a reply of a step revoked just before: that
        // step's own reply is still to come, seen before or not.
        const auto before = [&](const SentRequest& o) { return o.Id < request.Id && a.Fits(o); };
        const bool chain =
            (a.Certain && std::any_of(openSteps_.begin(), openSteps_.end(),
                                      [&](const OpenStep& o) { return before(o.Request); })) ||
            std::any_of(revokedSteps_.begin(), revokedSteps_.end(), before);
        const bool step = match == ReplyMatch::Dispatch && request.Role == RequestRole::Judged &&
                          request.Ticket != 0 && !copiesSeen_ &&
                          (a.Certain ? Displacer(a, request.Id) != nullptr || chain
                                     : SeenBefore(a.Hash, request.Identity, a.Now));
        if (step || chain) {
            openedId_ = request.Id;
            // Its reply is placed by the last request sent for it (the
            // read sent again, when one went).
            uint64_t last = request.Id;
            for (const SentRequest& r : wire_)
                if (request.Ticket != 0 && r.Ticket == request.Ticket) last = std::max(last, r.Id);
            openSteps_.push_back({request, a.Hash, a.Vector(), a.Certain || chain, last});
            if (openSteps_.size() > kMaxOpenSteps) {
                Revoke(openSteps_.front().Request);
                openSteps_.erase(openSteps_.begin());
            }
        }
    }
    decided_.push_back({match, request, std::move(reply)});
}

void RequestGate::Revoke(const SentRequest& step) {
    revokedSteps_.push_back(step);
    if (revokedSteps_.size() > kMaxSuspects) revokedSteps_.pop_front();
    if (step.Role != RequestRole::Judged || step.Ticket == 0) return;  // no sender to tell
    qCDebug(lcLinkState, "request #%llu revoked: its reply may have been another's",
            static_cast<unsigned long long>(step.Id));
    decided_.push_back({ReplyMatch::Revoked, step, {}});
}

void RequestGate::SettleSteps(const Arrival& a) {
    // The station answers in order: an open step's own reply comes before
    // the reply of any entry sent after it.
    std::vector<OpenStep> revoked;
    const auto revoke = [&](const OpenStep& open) {
        Revoke(open.Request);
        revoked.push_back(open);
        return true;
    };
    std::erase_if(openSteps_, [&](const OpenStep& open) {
        const SentRequest& step = open.Request;
        if (step.Id == openedId_) return false;
        // Back on the wire, it took another reply; or it took one before the
        // reply of an entry sent before it: not its own.
        if (step.Id == takerId_ || (a.Certain && takerId_ != 0 && takerId_ < step.Id))
            return revoke(open);
        // Of its shape, and fits nothing later: the one it took was not its
        // own. Bytes seen before are so only when they are not the ones it
        // took (else a copy, or the same values), and it took a reply a step
        // before it may have displaced, or they were its identity's.
        if (takerId_ > step.Id || !a.Fits(step) ||
            (!a.Certain &&
             (a.Hash == open.Reply || (!open.Chained && !SeenAs(a.Hash, step.Identity)))))
            return false;
        return revoke(open);
    });
    // What a revoked step took may be the own reply of a step before it
    // that it fits, displaced.
    while (!revoked.empty()) {
        const OpenStep later = std::move(revoked.back());
        revoked.pop_back();
        std::erase_if(openSteps_, [&](const OpenStep& open) {
            return open.Request.Id < later.Request.Id && open.Reply != later.Reply &&
                   ReplyFits(later.Bytes, open.Request) && revoke(open);
        });
    }
    // Answered past it with no reply of its shape between: the one it took
    // was its own (or its own was lost). One of its shape may be its own,
    // displaced: the taker stays open with it.
    if (a.Certain)
        std::erase_if(openSteps_, [&](const OpenStep& open) {
            return takerId_ > open.Last && !a.Fits(open.Request);
        });
}

void RequestGate::RevokeDisplaced(std::span<const uint8_t> reply, uint64_t before) {
    const uint64_t hash = Hash(reply);
    std::erase_if(openSteps_, [&](const OpenStep& open) {
        if (open.Request.Id >= before || open.Reply == hash || !ReplyFits(reply, open.Request))
            return false;
        Revoke(open.Request);
        return true;
    });
}

bool RequestGate::StepsOpen(uint64_t fromTicket) const {
    return std::any_of(openSteps_.begin(), openSteps_.end(),
                       [&](const OpenStep& s) { return s.Request.Ticket >= fromTicket; });
}

void RequestGate::ConfirmSteps() {
    if (!openSteps_.empty())
        orderWanted_ =
            MarkFor{openSteps_.back().Request.Function, openSteps_.back().Request.UnitId};
}

void RequestGate::CloseSteps(uint64_t fromTicket) {
    std::erase_if(openSteps_, [&](const OpenStep& s) { return s.Request.Ticket >= fromTicket; });
}

void RequestGate::Answered(const Entry& answered, const Arrival& a) {
    Remember(a.Hash, answered->Identity, a.Now);
    // A request that took a reply seen before, before any copy showed, may
    // have taken a copy: its own reply, displaced, may be this one, taken
    // by the next request of its shape and the next. A certain reply then
    // shows only that the station is done with what went before that
    // request (unless a mark after it was answered since: the displaced
    // reply came before the mark's).
    uint64_t sureBefore = answered->Id;
    if (const SentRequest* d = a.Certain ? Displacer(a, answered->Id) : nullptr) sureBefore = d->Id;
    // A reply seen before (another request's, or one of its own
    // identity's), or one such a request may have displaced, taken before
    // any copy showed: should one show, this request's own reply may still
    // come.
    if (!copiesSeen_ && (!a.Certain || sureBefore != answered->Id)) Suspect(*answered);
    const auto sure = [&](const SentRequest& r) { return a.Certain && r.Id < sureBefore; };
    for (auto it = wire_.begin(); it != answered; ++it) {
        it->LaterAnswered = true;
        if (!sure(*it)) continue;
        if (!it->Held.empty()) {
            // Its own reply: the order shows that no other came before a
            // certain later one.
            // Unless a reply that fitted it was dropped before (a ghost's, or
            // its own): then nobody can tell.
            Remember(Hash(it->Held), it->Identity, a.Now);
            if (it->GhostWhenGivenUp)
                Decide(it->HeldStored ? ReplyMatch::Unexpected : ReplyMatch::Doubtful, *it);
            else if (!it->HeldStored)
                Decide(MatchOf(*it), *it, std::move(it->Held));
        } else if (it->Role != RequestRole::Mark && !it->Ghost() && !it->Resolved()) {
            qCDebug(lcLinkState, "request #%llu never answered",
                    static_cast<unsigned long long>(it->Id));
        }
    }
    const auto end = std::next(answered);
    if (!a.Certain) {
        wire_.erase(answered, end);
        return;
    }
    if (sureBefore == answered->Id) gone_.clear();
    wire_.erase(std::remove_if(wire_.begin(), answered,
                               [&](SentRequest& r) {
                                   if (!sure(r)) return false;
                                   // A suspect stores no late reply: what comes
                                   // for it may be a later request's that its
                                   // own displaced.
                                   if (r.Role != RequestRole::Polled || !r.Held.empty() ||
                                       r.Live() || r.Suspect)
                                       return true;
                                   r.At = Stage::Resolved;
                                   return false;
                               }),
                end);
}

ReplyMatch RequestGate::MatchOf(const SentRequest& r) {
    switch (r.Role) {
        case RequestRole::Mark:
            return ReplyMatch::Mark;
        case RequestRole::Write:
            return ReplyMatch::Write;
        case RequestRole::Judged:
        case RequestRole::Polled:
            break;
    }
    return ReplyMatch::Dispatch;
}

}  // namespace nxlink
