/*
 * Keeps one connection's list of owed requests and runs of order marks in the order sent. Note
 * appends a timed-out request, NextMark extends the last run or starts a new one, and Take matches
 * a frame to the first entry it fits, erasing entries only for a mark's reply.
 */
#include "modflash/UnresolvedRequests.h"

#include <algorithm>

namespace modflash {

void UnresolvedRequests::Note(const Frame& request) { entries_.push_back({request}); }

bool UnresolvedRequests::Conflicts(const Frame& request) const {
    // Byte 7 is the function code; a frame too short to have one conflicts with nothing.
    if (request.size() < 8) return false;
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.request[7] == request[7]; });
}

Frame UnresolvedRequests::NextMark() {
    if (entries_.empty() || entries_.back().mark == kNoMark) {
        // Each run follows a request, and each function has at most one
        // request owed: far fewer runs than marks, so one is always free.
        const auto owed = [&](size_t m) {
            return std::any_of(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.mark == m; });
        };
        size_t chosen = 0;
        for (size_t m = 0; m < kOrderMarks.size(); ++m) {
            // A mark replaces the chosen one when it is free and the chosen one is owed, or both
            // are free and it was sent longer ago; a mark never sent has lastSent_ 0.
            if (!owed(m) && (owed(chosen) || lastSent_[m] < lastSent_[chosen])) chosen = m;
        }
        entries_.push_back({BuildOrderMark(kOrderMarks[chosen]), chosen, 0});
    }
    Entry& run = entries_.back();
    ++run.count;
    lastSent_[run.mark] = ++marksSent_;
    return run.request;
}

bool UnresolvedRequests::Take(const uint8_t* reply, size_t len) {
    const auto fit = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return ReplyFits(e.request, reply, len); });
    if (fit == entries_.end()) return false;
    if (fit->mark == kNoMark) return true;
    // Example: entries [A, run of 2]; one mark reply takes the count to 1 and erases only A; a
    // second erases the run too.
    entries_.erase(entries_.begin(), --fit->count > 0 ? fit : fit + 1);
    return true;
}

}  // namespace modflash
