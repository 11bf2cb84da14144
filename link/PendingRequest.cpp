#include "link/PendingRequest.h"

#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <memory>

#include "link/LinkLog.h"
#include "link/RegisterMap.h"
#include "link/ReplyDispatcher.h"
#include "platform/EventWait.h"
#include "platform/WinsockControl.h"
#include "platform/diag.h"
#include "platform/dialogs.h"
#include "platform/ticks.h"

namespace {
int g_modbusWaits = 0;
}

std::string KeyConfigRead(uint16_t start) { return std::to_string(start); }

std::string KeyHartReply(int slot) { return std::to_string(10 + slot); }

std::optional<long> KeyNumber(std::string_view key) {
    if (key.empty() || key.size() > 10) return std::nullopt;
    const size_t digits = key[0] == '-' ? 1 : 0;
    if (digits == key.size()) return std::nullopt;
    // No leading zeros ("0" itself excepted), so every value has one text.
    if (key[digits] == '0' && key.size() > digits + 1) return std::nullopt;
    long v = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    if (v == 0 && digits == 1) return std::nullopt;  // "-0"
    return v;
}

ReplyOutcome ClassifyKey(std::string_view key) {
    const auto n = KeyNumber(key);
    if (!n) return ReplyOutcome::Failed;
    if (*n == 0) return ReplyOutcome::Done;
    if (*n > 0) return ReplyOutcome::TimedOut;
    if (*n == -1) return ReplyOutcome::Refused;
    return ReplyOutcome::Failed;
}

const char* OutcomeText(ReplyOutcome outcome) {
    switch (outcome) {
        case ReplyOutcome::TimedOut:
            return kTextResponseTimeout;
        case ReplyOutcome::Refused:
            return kTextReceiveError;
        default:
            return "";
    }
}

int ModbusWaitsInProgress() { return g_modbusWaits; }

void LogSentFrame(const ModbusFrame& frame, uint64_t id) {
    if (lcLinkFrames().isDebugEnabled())
        qCDebug(lcLinkFrames, "send #%llu %s", static_cast<unsigned long long>(id),
                rt::HexBytes(frame.data(), frame.size()).c_str());
}

namespace nxlink {

namespace {

// Whether tick count `t` has reached `deadline`.
bool Reached(uint32_t t, uint32_t deadline) { return static_cast<int32_t>(t - deadline) >= 0; }

// A send and what became of it, as its waiting sender sees it. The sender
// owns it; the link knows it only while the sender waits.
struct Ticket {
    uint64_t Id = 0;
    enum State { Queued, Sent, Dropped, Failed } What = Queued;
    uint64_t Request = 0;  // its id on the wire
    uint32_t SentAtMs = 0;
    bool Decided = false;  // its reply was accepted or refused, or shown doubtful
    ReplyOutcome Outcome = ReplyOutcome::TimedOut;
    std::unique_ptr<rt::RuntimeError> Error;  // Failed: the send's error
};

struct QueuedSend {
    uint64_t Ticket = 0;
    ModbusFrame Frame;
    std::string Key;
    RequestRole Role = RequestRole::Polled;
    uint32_t WaitMs = 0;
    std::optional<uint32_t> DeadlineMs;  // dropped unsent when it has not gone by then
};

// Everything the link keeps of one Modbus connection.
struct ModbusLink {
    RequestGate Gate;
    std::deque<QueuedSend> Queue;
    std::vector<Ticket*> Waiters;  // the tickets of the senders that wait
    uint64_t NextTicket = 1;
    QTimer* Timer = nullptr;            // a child of the control: the next deadline of the queue
    std::optional<uint32_t> RetryAtMs;  // the gate lets the head go no earlier
    ReplyDispatch Dispatch = DispatchModbusReply;  // the one TakeModbusReplies was last given
    std::vector<uint64_t> Revoked;  // the tickets of steps revoked on this connection
    bool Pumping = false;
    bool Taking = false;
};

std::map<const QObject*, ModbusLink>& Links() {
    static std::map<const QObject*, ModbusLink> links;
    return links;
}

void Pump(rt::WinsockControl& ws);

ModbusLink& LinkOf(rt::WinsockControl& ws) {
    // Every send and every arrival looks its connection's link up: the last
    // one found is kept at hand.
    static const QObject* lastKey = nullptr;
    static ModbusLink* lastLink = nullptr;
    if (lastKey == &ws) return *lastLink;
    auto [it, made] = Links().try_emplace(&ws);
    if (made) {
        QObject::connect(&ws, &QObject::destroyed, [key = &ws] {
            Links().erase(key);
            if (lastKey == key) lastKey = nullptr;
        });
        it->second.Timer = new QTimer(&ws);
        it->second.Timer->setSingleShot(true);
        it->second.Timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(it->second.Timer, &QTimer::timeout, &ws, [&ws] { Pump(ws); });
    }
    lastKey = &ws;
    lastLink = &it->second;
    return it->second;
}

Ticket* Waiter(ModbusLink& link, uint64_t ticket) {
    for (Ticket* t : link.Waiters)
        if (t->Id == ticket) return t;
    return nullptr;
}

// A send leaves the queue: its waiting sender, if any, learns how.
void Finish(ModbusLink& link, uint64_t ticket, Ticket::State what,
            std::unique_ptr<rt::RuntimeError> error = nullptr) {
    Ticket* t = Waiter(link, ticket);
    if (t == nullptr) return;
    t->What = what;
    t->Error = std::move(error);
}

void StopWaiting(ModbusLink& link, const Ticket& t) { std::erase(link.Waiters, &t); }

// Takes a send that is still queued out of the queue.
void Withdraw(ModbusLink& link, uint64_t ticket) {
    std::erase_if(link.Queue, [ticket](const QueuedSend& q) { return q.Ticket == ticket; });
}

// Drops every send of the queue: the connection is not connected. A waiting
// sender gets the error a send on the closed connection raises.
void DropQueue(ModbusLink& link) {
    while (!link.Queue.empty()) {
        QueuedSend send = std::move(link.Queue.front());
        link.Queue.pop_front();
        qCDebug(lcLinkState, "request not sent: the connection is not connected");
        Finish(link, send.Ticket, Ticket::Failed,
               std::make_unique<rt::RuntimeError>(rt::NotConnectedError()));
    }
}

// The timer wakes the queue at its head's deadline or when the request in
// flight is given up, whichever comes first.
void ArmTimer(ModbusLink& link) {
    if (link.Queue.empty()) {
        link.Timer->stop();
        return;
    }
    std::optional<uint32_t> next = link.Queue.front().DeadlineMs;
    const auto sooner = [&next](std::optional<uint32_t> t) {
        if (t && (!next || !Reached(*t, *next))) next = t;
    };
    sooner(link.Gate.LiveDeadline());
    sooner(link.RetryAtMs);
    if (!next) {
        link.Timer->stop();
        return;
    }
    const int32_t left = static_cast<int32_t>(*next - rt::GetTickCount());
    link.Timer->start(std::max(0, left));
}

uint64_t PutOnWire(rt::WinsockControl& ws, ModbusLink& link, const ModbusFrame& frame,
                   RequestRole role, const std::string& key, uint32_t waitMs, uint64_t ticket,
                   uint32_t now) {
    ws.SendData(frame);
    const uint64_t id = link.Gate.Note(frame, role, key, waitMs, now, ticket);
    LogSentFrame(frame, id);
    return id;
}

void ApplyDecisions(ModbusLink& link, ReplyDispatch dispatch);

// Sends a mark; a send that fails raises the socket's run-time error.
void SendMark(rt::WinsockControl& ws, ModbusLink& link, const ModbusFrame& mark, uint32_t now) {
    PutOnWire(ws, link, mark, RequestRole::Mark, {}, 0, 0, now);
}

// Sends what the gate lets go, in the queue's order, and what a held reply
// waits for (a mark, or its read again).
void Pump(rt::WinsockControl& ws) {
    ModbusLink& link = LinkOf(ws);
    if (link.Pumping) return;  // the loop up the stack goes on
    link.Pumping = true;
    const auto leave = qScopeGuard([&link] {
        link.Pumping = false;
        ArmTimer(link);
    });
    if (ws.State() != rt::sckConnected) return DropQueue(link);
    if (const auto c = link.Gate.ConfirmationDue(rt::GetTickCount())) {
        try {
            // No sender waits for it: its reply is stored, or decides.
            PutOnWire(ws, link, c->Frame, c->Role, c->Key, c->WaitMs, c->Ticket,
                      rt::GetTickCount());
        } catch (const rt::RuntimeError&) {
            // The connection broke: the next send, or the next tick, finds it.
        }
    }
    ApplyDecisions(link, link.Dispatch);
    bool drained = false;
    while (!link.Queue.empty()) {
        if (ws.State() != rt::sckConnected) return DropQueue(link);
        const uint32_t now = rt::GetTickCount();
        link.Gate.Settle(now);
        ApplyDecisions(link, link.Dispatch);
        QueuedSend& head = link.Queue.front();
        if (head.DeadlineMs && Reached(now, *head.DeadlineMs)) {
            qCDebug(lcLinkState, "request not sent: the link did not clear in time: %s",
                    rt::HexBytes(head.Frame.data(), head.Frame.size()).c_str());
            const uint64_t ticket = head.Ticket;
            link.Queue.pop_front();
            Finish(link, ticket, Ticket::Dropped);
            continue;
        }
        const Clearance clear = link.Gate.Clear(head.Frame[7], head.Frame[6], now);
        ApplyDecisions(link, link.Dispatch);
        link.RetryAtMs = clear.RetryAtMs;
        if (clear.What == Clearance::Wait) return;
        if (!drained) {
            // A reply that is already on the connection cannot answer a
            // request not yet sent (a copy that came right behind a reply):
            // it is taken first.
            drained = true;
            if (ws.ReadPending()) {
                TakeModbusReplies(ws, link.Dispatch);
                continue;
            }
        }
        drained = false;
        if (clear.What == Clearance::SendMark) {
            try {
                SendMark(ws, link, clear.Mark, now);
            } catch (const rt::RuntimeError& e) {
                // The connection broke under the mark: the head gets the error.
                const uint64_t ticket = head.Ticket;
                link.Queue.pop_front();
                Finish(link, ticket, Ticket::Failed, std::make_unique<rt::RuntimeError>(e));
            }
            continue;
        }
        QueuedSend send = std::move(head);
        link.Queue.pop_front();
        try {
            const uint64_t id =
                PutOnWire(ws, link, send.Frame, send.Role, send.Key, send.WaitMs, send.Ticket, now);
            if (Ticket* t = Waiter(link, send.Ticket)) {
                t->Request = id;
                t->SentAtMs = now;
            }
            Finish(link, send.Ticket, Ticket::Sent);
        } catch (const rt::RuntimeError& e) {
            Finish(link, send.Ticket, Ticket::Failed, std::make_unique<rt::RuntimeError>(e));
        }
    }
}

// Queues a send, with the ticket of its waiting sender (or none), and lets
// the queue go.
void Enqueue(rt::WinsockControl& ws, ModbusFrame frame, const std::string& key, RequestRole role,
             uint32_t waitMs, Ticket* waiter) {
    ModbusLink& link = LinkOf(ws);
    if (role == RequestRole::Write && frame.size() >= static_cast<size_t>(kReadFrameSize)) {
        // A newer value for an output whose write still waits takes its place.
        for (QueuedSend& q : link.Queue)
            if (q.Role == RequestRole::Write &&
                std::equal(frame.begin() + 7, frame.begin() + 10, q.Frame.begin() + 7)) {
                q.Frame = std::move(frame);
                return;
            }
    }
    const uint64_t ticket = link.NextTicket++;
    if (waiter) {
        waiter->Id = ticket;
        link.Waiters.push_back(waiter);
    }
    // The request in flight gets its time; then a poll, and an order mark it
    // may need, get the link's give-up time, and a sender that judges its
    // outcome (a step of Upload or Download, a read the user asked for) long
    // enough for the link to find its place again after a short silence of
    // the station. Counted from now, not from when it reaches the head: sends
    // do not pile up behind each other. A write waits while connected: a
    // click is never dropped.
    const uint32_t now = rt::GetTickCount();
    link.Gate.Settle(now);
    std::optional<uint32_t> deadline;
    if (role != RequestRole::Write) {
        const std::optional<uint32_t> live = link.Gate.LiveDeadline();
        const uint32_t from = live && !Reached(now, *live) ? *live : now;
        deadline =
            from + (role == RequestRole::Judged ? std::max(link.Gate.GiveUpMs(), kJudgedGateWaitMs)
                                                : link.Gate.GiveUpMs());
    }
    link.Queue.push_back(QueuedSend{ticket, std::move(frame), key, role, waitMs, deadline});
    Pump(ws);
}

// A send of a sender that does not wait: a failure at once is raised; once
// it waits in the queue, nobody hears of it any more.
void EnqueueUnwaited(rt::WinsockControl& ws, ModbusFrame frame, const std::string& key,
                     RequestRole role) {
    Ticket ticket;
    Enqueue(ws, std::move(frame), key, role, 0, &ticket);
    StopWaiting(LinkOf(ws), ticket);
    if (ticket.Error) throw rt::RuntimeError(*ticket.Error);
}

}  // namespace

RequestGate& GateOf(rt::WinsockControl& ws) { return LinkOf(ws).Gate; }

bool ModbusGateBusy(rt::WinsockControl& ws) {
    if (ws.State() != rt::sckConnected) return false;
    ModbusLink& link = LinkOf(ws);
    link.Gate.Settle(rt::GetTickCount());
    ApplyDecisions(link, link.Dispatch);
    return !link.Queue.empty() || link.Gate.Live() != nullptr;
}

void ResetModbusGate(rt::WinsockControl& ws) {
    ModbusLink& link = LinkOf(ws);
    link.Gate.Forget();
    link.Revoked.clear();
    DropQueue(link);
    link.Timer->stop();
}

namespace {

// Hands what the gate decided to the senders: a reply that answers a keyed
// request is dispatched under the request's own key, a waiting sender gets
// its own request's outcome, the rest is dropped with a debug line.
void Apply(ModbusLink& link, ReplyDispatch dispatch, const std::vector<Decision>& decisions) {
    for (const Decision& d : decisions) {
        const SentRequest& request = d.Request;
        const auto id = static_cast<unsigned long long>(request.Id);
        const auto hex = [&d] { return rt::HexBytes(d.Reply.data(), d.Reply.size()); };
        Ticket* t = Waiter(link, request.Ticket);
        const char* dropped = nullptr;
        switch (d.Match) {
            case ReplyMatch::Dispatch:
            case ReplyMatch::Late:
                break;
            case ReplyMatch::Held:
                qCDebug(lcLinkState, "reply to #%llu held: it may be another request's copy", id);
                continue;
            case ReplyMatch::Doubtful:
                qCDebug(lcLinkState, "request #%llu doubtful: it may have taken a copy", id);
                if (t != nullptr) {
                    t->Decided = true;
                    t->Outcome = ReplyOutcome::TimedOut;
                }
                continue;
            case ReplyMatch::Revoked:
                link.Revoked.push_back(request.Ticket);
                if (t != nullptr) t->Outcome = ReplyOutcome::TimedOut;
                continue;
            case ReplyMatch::Write:
                dropped = "answers a write";
                break;
            case ReplyMatch::Mark:
                dropped = "answers an order mark";
                break;
            case ReplyMatch::GivenUp:
                dropped = "answers a request given up";
                break;
            case ReplyMatch::Unexpected:
                dropped = "answers no request outstanding";
                break;
        }
        if (dropped || request.Key.empty()) {
            qCDebug(lcLinkState, "reply dropped (%s #%llu): %s",
                    dropped ? dropped : "answers a request without a key", id, hex().c_str());
            continue;
        }
        std::string key = request.Key;
        const DispatchResult result = dispatch(d.Reply, key);
        const bool late = d.Match == ReplyMatch::Late;
        qCDebug(lcLinkFrames, "reply to #%llu %s (key %s, now %s%s)", id, hex().c_str(),
                request.Key.c_str(), key.c_str(), late ? ", stored late" : "");
        if (t != nullptr && (key == KeyDone || key == KeyErrorReply)) {
            t->Decided = true;
            t->Outcome = ClassifyKey(key);
        }
        if (result.Outcome == DispatchOutcome::Failed) {
            // Shown from the event loop, so that replies keep flowing (and
            // this handler returns) while the box is open.
            QTimer::singleShot(
                0, [text = result.Description] { rt::MsgBox(text, rt::vbCritical, "Error"); });
        }
    }
}

void ApplyDecisions(ModbusLink& link, ReplyDispatch dispatch) {
    Apply(link, dispatch, link.Gate.Drain());
}

}  // namespace

uint64_t NextTicket(rt::WinsockControl& ws) { return LinkOf(ws).NextTicket; }

std::vector<uint64_t> RevokedSteps(rt::WinsockControl& ws, uint64_t fromTicket,
                                   uint32_t timeoutMs) {
    ModbusLink& link = LinkOf(ws);
    if (ws.State() == rt::sckConnected && link.Gate.StepsOpen(fromTicket)) {
        // A step's own reply, displaced, comes before the reply of anything
        // sent after it: a mark's reply shows that it did not. A station
        // that answers no marks shows it by the end of the wait.
        link.Gate.ConfirmSteps();
        Pump(ws);
        QPointer<rt::WinsockControl> alive(&ws);
        rt::WaitUntil([&] { return !alive || !link.Gate.StepsOpen(fromTicket); },
                      std::max(timeoutMs, link.Gate.GiveUpMs()));
        if (!alive) return {};
        link.Gate.CloseSteps(fromTicket);
    }
    std::vector<uint64_t> revoked;
    std::copy_if(link.Revoked.begin(), link.Revoked.end(), std::back_inserter(revoked),
                 [fromTicket](uint64_t t) { return t >= fromTicket; });
    return revoked;
}

ReplyOutcome SendStepAndWait(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame,
                             uint32_t timeoutMs) {
    const uint64_t from = NextTicket(ws);
    const ReplyOutcome outcome = SendRequestAndWait(ws, key, std::move(frame), timeoutMs);
    if (outcome == ReplyOutcome::Done && !RevokedSteps(ws, from, timeoutMs).empty())
        return ReplyOutcome::TimedOut;
    return outcome;
}

void TakeModbusReplies(rt::WinsockControl& ws, ReplyDispatch dispatch) {
    ModbusLink& link = LinkOf(ws);
    link.Dispatch = dispatch;
    if (link.Taking) return;  // the loop up the stack takes them
    link.Taking = true;
    {
        const auto leave = qScopeGuard([&link] { link.Taking = false; });
        const auto could = [&link](uint8_t function, uint16_t length) {
            return link.Gate.CouldBegin(function, length);
        };
        TakeArrivalReplies(
            ws,
            [&](const std::vector<uint8_t>& reply) {
                const std::vector<Decision> taken = link.Gate.Take(reply, rt::GetTickCount());
                if (taken.empty())
                    qCDebug(lcLinkState, "reply dropped (answers no request outstanding): %s",
                            rt::HexBytes(reply.data(), reply.size()).c_str());
                Apply(link, dispatch, taken);
            },
            could);
    }
    if (!link.Queue.empty() || link.Gate.ConfirmationWanted()) Pump(ws);
}

}  // namespace nxlink

void SendModbusRequest(rt::WinsockControl& ws, ModbusFrame frame) {
    nxlink::EnqueueUnwaited(ws, std::move(frame), {}, nxlink::RequestRole::Write);
}

void SendKeyedRequest(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame) {
    nxlink::EnqueueUnwaited(ws, std::move(frame), key, nxlink::RequestRole::Polled);
}

ReplyOutcome SendRequestAndWait(rt::WinsockControl& ws, const std::string& key, ModbusFrame frame,
                                uint32_t timeoutMs, nxlink::RequestRole role) {
    using nxlink::Ticket;
    Ticket t;
    nxlink::Enqueue(ws, std::move(frame), key, role, timeoutMs, &t);
    ++g_modbusWaits;
    // The link lives as long as the control.
    QPointer<rt::WinsockControl> alive(&ws);
    nxlink::ModbusLink& link = nxlink::LinkOf(ws);
    const auto leave = qScopeGuard([&] {
        --g_modbusWaits;
        if (!alive) return;
        nxlink::StopWaiting(link, t);
        if (t.What == Ticket::Queued) nxlink::Withdraw(link, t.Id);
    });
    // At the gate: the queue sends it, or drops it at its deadline.
    if (t.What == Ticket::Queued)
        rt::WaitUntil([&] { return !alive || t.What != Ticket::Queued; }, 4 * nxlink::kMaxGiveUpMs);
    if (!alive || t.What == Ticket::Dropped) return ReplyOutcome::TimedOut;
    if (t.What == Ticket::Failed) throw rt::RuntimeError(*t.Error);
    if (t.What == Ticket::Queued) return ReplyOutcome::TimedOut;
    // On the wire: its own reply stored, or the end of its time (a refusal
    // waits it out too). A judged request is given up by the link at that
    // moment, whatever waits inside this wait.
    const uint32_t elapsed = rt::GetTickCount() - t.SentAtMs;
    rt::WaitUntil([&] { return !alive || (t.Decided && t.Outcome == ReplyOutcome::Done); },
                  elapsed < timeoutMs ? timeoutMs - elapsed : 0);
    if (!alive) return ReplyOutcome::TimedOut;
    return t.Decided ? t.Outcome : ReplyOutcome::TimedOut;
}
