// The requests of one connection whose replies may still come, in the order
// they were sent: requests whose transaction timed out, and order marks. The
// station answers a connection's requests in order, each at most once, and
// every request carries the same header, so the shape and the order are all
// that tell one reply from another. A gateway may send a reply twice, the
// copy any time later, and a copy looks like the reply to any request of its
// shape: so only the reply of an order mark, whose shape no other request
// owed has, shows that everything sent before that mark has been answered or
// never will be.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modflash/FlashProtocol.h"

namespace modflash {

class UnresolvedRequests {
  public:
    // Notes a request whose reply did not come within its transaction.
    void Note(const Frame& request);
    // Whether a reply to the request could be taken for one still owed: an
    // entry has its function code (exception replies of one function look
    // alike whatever was asked).
    bool Conflicts(const Frame& request) const;
    // The order mark to send now, noted as owed. While the last entry is a
    // run of marks (no request timed out since), its mark goes again: a
    // reply to any mark of the run shows the same. Otherwise a new run
    // begins with the mark least recently sent whose shape nothing owed
    // has, so that neither a late reply nor a recent copy of an earlier
    // mark's reply fits it.
    Frame NextMark();
    // Offers a whole frame; true when it fits an entry (it is then no one
    // else's and is dropped). A mark's reply resolves every entry before the
    // run of marks it fits, and one mark of that run. Another request's
    // reply resolves nothing: it may be a copy of an earlier reply of the
    // same shape.
    bool Take(const uint8_t* reply, size_t len);
    // How many entries the list holds: at most one request per function
    // (a request of a function owed goes only after a mark's reply resolved
    // it), and a run of marks before, between and after them.
    size_t Entries() const { return entries_.size(); }

  private:
    static constexpr size_t kNoMark = kOrderMarks.size();
    struct Entry {
        Frame request;
        size_t mark = kNoMark;  // which of kOrderMarks, for a run of marks
        int count = 1;          // marks of the run still owed
    };
    std::vector<Entry> entries_;
    // When each mark was last sent (the count of marks sent by then).
    std::array<uint32_t, kOrderMarks.size()> lastSent_{};
    uint32_t marksSent_ = 0;
};

}  // namespace modflash
