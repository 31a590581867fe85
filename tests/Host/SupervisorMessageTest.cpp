// The bytes between the supervisor and a worker: what one side writes the
// other reads back whole, and bytes a broken worker wrote are refused.
#include "Supervisor/Message.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using host::supervisor::Carry;
using host::supervisor::decodeJob;
using host::supervisor::decodeReport;
using host::supervisor::encode;
using host::supervisor::Job;
using host::supervisor::Report;

TEST(SupervisorMessage, WhatIsWrittenIsReadBack) {
  const Job job{"recite.efi \"a b\" \xC3\xA9", Carry{std::string("state\0kept", 10), "shell"}, 3,
                "line 7 of standard input"};
  const auto readJob = decodeJob(encode(job));
  ASSERT_TRUE(readJob) << readJob.error();
  EXPECT_EQ(readJob->commandLine, job.commandLine);
  EXPECT_EQ(readJob->carry, job.carry);
  EXPECT_EQ(readJob->keysRead, 3u);
  EXPECT_EQ(readJob->where, job.where);

  const Report report{1, 0x8000000E, Carry{"", "next"}, {"Landlock is not available here", ""}, 5, true};
  const auto readReport = decodeReport(encode(report));
  ASSERT_TRUE(readReport) << readReport.error();
  EXPECT_EQ(readReport->exitCode, 1);
  EXPECT_EQ(readReport->commandStatus, 0x8000000Eu);
  EXPECT_EQ(readReport->carry, report.carry);
  EXPECT_EQ(readReport->notes, report.notes);
  EXPECT_EQ(readReport->keysRead, 5u);
  EXPECT_TRUE(readReport->endsRun);
}

TEST(SupervisorMessage, EveryCutShortReportIsRefused) {
  const auto whole = encode(Report{0, 0, Carry{"variables", "shell"}, {"a note"}, 1, true});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(decodeReport(std::span(whole).first(size))) << size << " of " << whole.size() << " bytes";
  }
}

TEST(SupervisorMessage, ABrokenReportIsNamed) {
  const auto valid = encode(Report{2, 0, {}, {}});
  const auto changed = [&](std::size_t at, std::uint32_t value) {
    auto bytes = valid;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  auto longer = valid;
  longer.push_back(std::byte{0});
  struct Case {
    const char *name;
    std::vector<std::byte> bytes;
    std::string error;
  };
  const Case cases[] = {
      {"a job for a report", encode(Job{"x", {}, 0, ""}), "not a report: it does not start as one"},
      {"an exit code of 3", changed(4, 3), "a broken report: exit code 3 is none of 0, 1, 2, 127"},
      {"a carry past the end", changed(12, 1000), "a broken report: a length of 1000 runs past its end"},
      {"a count of notes no worker writes", changed(20, 1u << 30), "a broken report: 1073741824 notes"},
      {"an end of the run neither yes nor no", changed(valid.size() - 4, 2),
       "a broken report: its end of the run is 2, neither 0 nor 1"},
      {"bytes after the end", longer, "a broken report: bytes after its end"},
  };
  for (const Case &broken : cases) {
    SCOPED_TRACE(broken.name);
    const auto report = decodeReport(broken.bytes);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), broken.error);
  }
}

}  // namespace
