#include "modflash/UnresolvedRequests.h"

#include <gtest/gtest.h>

#include <set>

#include "FakeResponder_support.h"

using namespace modflash;
using namespace modflash::test;

namespace {

bool Take(UnresolvedRequests& u, const Frame& reply) { return u.Take(reply.data(), reply.size()); }

}  // namespace

TEST(UnresolvedRequests, OnlyAMarksReplyResolvesWhatWentBeforeIt) {
    const Frame id = BuildReadInputRegister(RegIomModuleId);
    const Frame command = BuildCommandWrite(CmdNmt, 0, NmtToPreOp);
    UnresolvedRequests u;
    u.Note(id);
    EXPECT_TRUE(u.Conflicts(BuildReadUpgradeStatus(0)));  // its exception reply looks alike
    EXPECT_FALSE(u.Conflicts(command));
    // Its late reply, or a copy of an earlier one like it: dropped, showing nothing.
    EXPECT_TRUE(Take(u, FakeResponder::Reply(id, {2, 0, 1})));
    EXPECT_TRUE(u.Conflicts(id));
    // The first mark reads one holding register; while the station stays
    // silent the same goes again, one run.
    const Frame mark = u.NextMark();
    EXPECT_EQ(mark, BuildOrderMark({kFnReadHoldingRegisters, 1}));
    EXPECT_EQ(u.NextMark(), mark);
    // After another request a new run, of a shape nothing owed has.
    u.Note(command);
    const Frame next = u.NextMark();
    EXPECT_EQ(next, BuildOrderMark({kFnReadCoils, 8}));
    EXPECT_FALSE(Take(u, FakeResponder::Reply(id, {4, 0, 0, 0, 0})));  // no one's
    // One reply of the first run resolves the read; the run's other mark and
    // what came after it are still owed.
    EXPECT_TRUE(Take(u, FakeResponder::Reply(mark, {2, 0, 0})));
    EXPECT_FALSE(u.Conflicts(id));
    EXPECT_TRUE(u.Conflicts(command));
    EXPECT_EQ(u.Entries(), 3u);
    EXPECT_TRUE(Take(u, FakeResponder::Reply(next, {1, 0})));
    EXPECT_EQ(u.Entries(), 0u);
    EXPECT_FALSE(Take(u, FakeResponder::Reply(mark, {2, 0, 0})));
}

TEST(UnresolvedRequests, AMarkComesAgainOnlyAfterEveryOtherAndNeverWhileOwed) {
    const Frame id = BuildReadInputRegister(RegIomModuleId);
    UnresolvedRequests u;
    const auto newRun = [&] {
        u.Note(id);
        return u.NextMark();
    };
    std::set<Frame> sent;
    for (size_t i = 0; i < kOrderMarks.size(); ++i) {
        const Frame m = newRun();
        EXPECT_TRUE(sent.insert(m).second) << i;
        EXPECT_TRUE(Take(u, FakeResponder::ExceptionReply(m, 2))) << i;
    }
    // The first mark is the least recently sent again, unless it is owed.
    const Frame first = newRun();
    EXPECT_EQ(first, BuildOrderMark(kOrderMarks[0]));
    EXPECT_EQ(newRun(), BuildOrderMark(kOrderMarks[1]));
}
