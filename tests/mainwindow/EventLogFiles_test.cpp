// The event log and summary files from the real window's lists: byte for
// byte against golden files, the dialog's presets, cancelling, and saves
// that fail (the old file survives whole and the failure is shown).
#include "mainwindow/EventLogFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mainwindow_support.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
// The golden files sit in the data folder beside this source file, as `__FILE__` names it.
const fs::path kDataDir = fs::path(__FILE__).parent_path() / "data";

// Only the listed columns get a subitem, so the other columns of a row keep whatever the list
// gives a new row (for example columns 4, 6 and 8 of the first MCU row).
void AddRow(ui::ListView& lv, const std::string& text,
            std::vector<std::pair<int, const char*>> subs) {
    ui::ListItem row = lv.AddItem(text);
    for (const auto& [i, s] : subs) row.SetSubItem(i, s);
}

class EventLogFilesTest : public testsupport::MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // A parameterised test's name holds a '/': keep the folder one level.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The folder name joins the process id and the test name, so concurrent runs of the suite
        // get separate folders; `remove_all` first clears anything a previous run left under the
        // same name.
        dir =
            fs::temp_directory_path() / ("nx_eventlog_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Open();
    }
    void TearDown() override {
        fs::remove_all(dir);
        MainWindowTest::TearDown();
    }
    void Choose(const fs::path& p) {
        // Scripts the next file dialog to answer OK with this full path and its bare file name.
        dialogs.AnswerFile({true, p.string(), p.filename().string()});
    }
    // The rows mix leading and trailing spaces, embedded quotes, an all-blank row and gaps between
    // subitems, so the golden comparison covers how each of these is written.
    void FillLists() {
        frmMain& w = *window;
        for (const char* text : {"Connecting with NX-4410....", "   padded on both sides  ",
                                 "Net ID \"17\" read", "   "})
            w.lvwEventLog.AddItem(text);
        // The summaries are cleared first, so the file holds only the rows added below.
        w.lvwMCUSummary.ClearItems();
        w.lvwIOMSummary.ClearItems();
        AddRow(w.lvwMCUSummary, "GW-7010",
               {{1, "v1.23"},
                {2, " v4.56"},
                {3, "  Master MCU "},
                {5, "OK"},
                {7, "0x0011"},
                {9, "0x00000000"}});
        AddRow(w.lvwMCUSummary, "Other", {{5, "left out"}});
        AddRow(w.lvwIOMSummary, "0",
               {{1, "KB-521"}, {2, "v1.00"}, {3, "OPERATION"}, {4, "SINGLE"}, {12, "0x0000"}});
        AddRow(w.lvwIOMSummary, "1", {{2, "v9.99"}});
        AddRow(w.lvwIOMSummary, " 2 ", {{1, "AI \"8\""}});
    }
    fs::path dir;
};

struct SaveCase {
    const char* name;
    const char* fileName;  // the dialog's preset
    // Points at the `frmMain` click handler under test; it is called through `->*` on the window.
    void (frmMain::*click)();
    const char* golden;
};

class EventLogGoldenTest : public EventLogFilesTest,
                           public ::testing::WithParamInterface<SaveCase> {};

TEST_P(EventLogGoldenTest, SavesTheListsByteForByteOverAnOldFile) {
    const SaveCase& c = GetParam();
    FillLists();
    // The save writes over an existing file, so the golden comparison also checks that none of the
    // old content remains.
    WriteAll(dir / "out.txt", "an older and much longer file that must disappear\r\n");
    Choose(dir / "out.txt");
    (window.get()->*c.click)();
    // The only dialog shown is the save dialog, whose preset name, filter and save mode are
    // checked here.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].file.fileName, c.fileName);
    EXPECT_EQ(dialogs.shown[0].file.filter, "*.txt|*.txt");
    EXPECT_TRUE(dialogs.shown[0].file.save);
    EXPECT_EQ(ReadAll(dir / "out.txt"), ReadAll(kDataDir / c.golden));
}

INSTANTIATE_TEST_SUITE_P(
    Files, EventLogGoldenTest,
    ::testing::Values(SaveCase{"EventLog", "EventLog.txt", &frmMain::cmdEventLogSave_Click,
                               "golden_eventlog.txt"},
                      SaveCase{"Summary", "Summary.txt", &frmMain::CmdSaveSummary_Click,
                               "golden_summary.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogFilesTest, RowNumbersPadToFourDigitsAndNeverCut) {
    // With 10000 rows the first line is `"0001","r"` plus CR (11 characters). The last line is
    // `"10000","r"` plus CRLF (13 characters), so numbers are padded to four digits but never cut
    // to four.
    for (int i = 1; i <= 10000; ++i) window->lvwEventLog.AddItem("r");
    const std::string text = eventlog::EventLogText(window->lvwEventLog);
    EXPECT_EQ(text.substr(0, 11), "\"0001\",\"r\"\r");
    EXPECT_EQ(text.substr(text.size() - 13), "\"10000\",\"r\"\r\n");
}

TEST_F(EventLogFilesTest, AnEmptyLogReplacesTheFileWithAnEmptyOneAndCancelWritesNothing) {
    WriteAll(dir / "EventLog.txt", "old\r\n");
    // A cancelled dialog must leave the old file untouched.
    dialogs.AnswerFile({false, "", ""});
    window->cmdEventLogSave_Click();
    EXPECT_EQ(ReadAll(dir / "EventLog.txt"), "old\r\n");
    Choose(dir / "EventLog.txt");
    window->cmdEventLogSave_Click();
    // An empty log still produces a file, holding zero bytes, rather than keeping or deleting the
    // old one.
    EXPECT_TRUE(fs::exists(dir / "EventLog.txt"));
    EXPECT_EQ(ReadAll(dir / "EventLog.txt"), "");
}

// Failures that hold for root too: a folder that is a regular file, and a
// write that runs into the file-size limit (a full disk) over an old file.
struct FailCase {
    const char* name;
    // True: the file-size limit case; false: the case where a regular file stands in for the
    // folder.
    bool sizeLimit;
};

class EventLogFailTest : public EventLogFilesTest,
                         public ::testing::WithParamInterface<FailCase> {};

TEST_P(EventLogFailTest, AFailedSaveKeepsTheOldFileAndShowsTheError) {
    FillLists();
    fs::path target;
    const std::string old = "old log\r\n";
    if (GetParam().sizeLimit) {
        target = dir / "EventLog.txt";
        WriteAll(target, old);
    } else {
        // `notafolder` is a regular file, so no file can be created under it; its own content must
        // survive.
        WriteAll(dir / "notafolder", old);
        target = dir / "notafolder" / "EventLog.txt";
    }
    Choose(target);
    dialogs.AnswerMsgBox(rt::vbOK);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // With `SIGXFSZ` ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (GetParam().sizeLimit) {
        rlimit small = saved;
        // The first log row alone is longer than 16 bytes, so the write always reaches the limit.
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    window->cmdEventLogSave_Click();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // Two dialogs are expected: the file dialog, then the error box, whose prompt must hold text
    // after its fixed prefix.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].prompt.rfind("Save file error: ", 0), 0u) << dialogs.shown[1].prompt;
    EXPECT_GT(dialogs.shown[1].prompt.size(), std::string("Save file error: ").size());
    EXPECT_EQ(dialogs.shown[1].title, "");
    EXPECT_EQ(ReadAll(GetParam().sizeLimit ? target : dir / "notafolder"), old);
    // A failed save leaves the event log's four rows in place.
    EXPECT_EQ(window->lvwEventLog.ListItemCount(), 4);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, EventLogFailTest,
                         ::testing::Values(FailCase{"FolderIsAFile", false},
                                           FailCase{"FileSizeLimit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
