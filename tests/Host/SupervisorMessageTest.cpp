// The bytes between the supervisor and a worker: what one side writes the
// other reads back whole, bytes a broken worker wrote are refused, and of what
// a worker wrote the supervisor believes only what image code could not have.
#include "Supervisor/ImageRequest.h"
#include "Supervisor/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::supervisor::Captured;
using host::supervisor::Carry;
using host::supervisor::decodeJob;
using host::supervisor::decodePreface;
using host::supervisor::decodeReport;
using host::supervisor::encode;
using host::supervisor::findImageRequest;
using host::supervisor::ImageAnswer;
using host::supervisor::ImageJob;
using host::supervisor::ImageRequest;
using host::supervisor::Job;
using host::supervisor::kImageCodeStarted;
using host::supervisor::Preface;
using host::supervisor::readWorkerWords;
using host::supervisor::Report;

TEST(SupervisorMessage, WhatIsWrittenIsReadBack) {
  // The carry's state gets its length, 10, by hand, since a string built from the bare literal
  // would end at the NUL after "state". The eight bytes of the token all differ and its top bit is
  // set, so a half lost, swapped or sign-extended on the way shows in the comparison.
  const Job job{"recite.efi \"a b\" \xC3\xA9",
                Carry{std::string("state\0kept", 10), "shell"},
                3,
                0x8877665544332211,
                "line 7 of standard input",
                std::nullopt};
  const auto readJob = decodeJob(encode(job));
  ASSERT_TRUE(readJob) << readJob.error();
  EXPECT_EQ(readJob->commandLine, job.commandLine);
  EXPECT_EQ(readJob->carry, job.carry);
  EXPECT_EQ(readJob->keysRead, 3u);
  EXPECT_EQ(readJob->where, job.where);
  EXPECT_EQ(readJob->token, job.token);

  // An empty note is still a note: it has to come back as a second entry, not vanish.
  const Preface preface{{"Landlock is not available here", ""}};
  const auto readPreface = decodePreface(encode(preface));
  ASSERT_TRUE(readPreface) << readPreface.error();
  EXPECT_EQ(readPreface->notes, preface.notes);

  // The run has to end here for the 42 to be readable at all: the decoder refuses an exit status
  // in a report whose end-of-run mark is 0.
  const Report report{1, 0x8000000E, Carry{"", "next"}, 5, true, 0x0102030405060708, 42, Captured{}};
  const auto readReport = decodeReport(encode(report));
  ASSERT_TRUE(readReport) << readReport.error();
  EXPECT_EQ(readReport->exitCode, 1);
  EXPECT_EQ(readReport->commandStatus, 0x8000000Eu);
  EXPECT_EQ(readReport->carry, report.carry);
  EXPECT_EQ(readReport->keysRead, 5u);
  EXPECT_TRUE(readReport->endsRun);
  EXPECT_EQ(readReport->token, report.token);
  EXPECT_EQ(readReport->exitStatus, 42);
}

TEST(SupervisorMessage, EveryCutShortMessageIsRefused) {
  // Both strings of the carry have text, so the cuts fall inside lengths and inside characters as
  // well as between fields. The loop stops one short of the full size, the only length that may
  // decode.
  const auto report = encode(Report{0, 0, Carry{"variables", "shell"}, 1, true, 7, 3, Captured{}});
  for (std::size_t size = 0; size < report.size(); ++size) {
    EXPECT_FALSE(decodeReport(std::span(report).first(size))) << size << " of " << report.size() << " bytes";
  }
  const auto preface = encode(Preface{{"a note", "another"}});
  for (std::size_t size = 0; size < preface.size(); ++size) {
    EXPECT_FALSE(decodePreface(std::span(preface).first(size))) << size << " of " << preface.size() << " bytes";
  }
}

TEST(SupervisorMessage, ABrokenReportIsNamed) {
  // With an empty carry the fields lie at fixed places: the exit code at 4, after the four bytes
  // that mark a report, and the length of the carry's first string at 12. Longer strings here
  // would move what lies behind them, though not the places counted from the end.
  const auto valid = encode(Report{2, 0, {}, 0, false, 0, std::nullopt, {}});
  // Overwrites exactly four bytes in a copy, so each case breaks one field and the next starts
  // from the valid report again. memcpy also spares the offset from having to be aligned.
  const auto changed = [&](std::size_t at, std::uint32_t value) {
    auto bytes = valid;
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
  };
  // The exit status is the last four bytes. This report ends the run, unlike the valid one above,
  // because otherwise 256 would be refused for standing in a line that does not end it, before its
  // range mattered.
  const auto encodedEndingWith = [](std::uint32_t status) {
    auto bytes = encode(Report{0, 0, {}, 0, true, 0, std::nullopt, {}});
    std::memcpy(bytes.data() + bytes.size() - sizeof status, &status, sizeof status);
    return bytes;
  };
  auto longer = valid;
  longer.push_back(std::byte{0});
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    std::string error;
  };
  // The end-of-run mark starts 16 bytes from the end: four of its own, eight of the token and four
  // of the exit status. Each error is compared as a whole, so rewording a message in the decoder
  // means changing it here too.
  const Case cases[] = {
      {"a job for a report", encode(Job{"x", {}, 0, 0, "", std::nullopt}), "not a report: it does not start as one"},
      {"an exit code of 3", changed(4, 3), "a broken report: exit code 3 is none of 0, 1, 2, 127"},
      {"a carry past the end", changed(12, 1000), "a broken report: a length of 1000 runs past its end"},
      {"an end of the run neither yes nor no", changed(valid.size() - 16, 2),
       "a broken report: its end of the run is 2, neither 0 nor 1"},
      {"an exit status of a line that does not end the run", changed(valid.size() - 4, 5),
       "a broken report: an exit status of 5 that does not end the run"},
      {"an exit status past 255", encodedEndingWith(256), "a broken report: an exit status of 256"},
      {"bytes after the end", longer, "a broken report: bytes after its end"},
  };
  for (const Case& broken : cases) {
    SCOPED_TRACE(broken.name);
    const auto report = decodeReport(broken.bytes);
    // ASSERT rather than EXPECT, since a report that decoded after all has no error to ask for on
    // the next line.
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), broken.error);
  }
  // The count of notes follows the four-byte start. It is set to 2 to the 30th, 1073741824, with
  // not one note behind it, so the decoder must refuse the number itself rather than make room for
  // that many.
  auto notes = encode(Preface{});
  const std::uint32_t many = 1u << 30;
  std::memcpy(notes.data() + 4, &many, sizeof many);
  const auto preface = decodePreface(notes);
  ASSERT_FALSE(preface);
  EXPECT_EQ(preface.error(), "a broken preface: 1073741824 notes");
}

// The notes count from the preface alone, written before any image
// instruction; a report counts only with the job's token, and one that the
// line could not run only from before image code ran.
TEST(SupervisorMessage, OnlyWhatTheWorkerWroteItselfIsBelieved) {
  // The token must not be 0, because the forged report below carries 0 and would otherwise match.
  const Job job{"hostile.efi", {}, 0, 0xC0FFEE, "", std::nullopt};
  const std::vector<std::string> notes{"Landlock is not available"};
  // Builds a worker's stream in its fixed order: the preface, one byte if image code started, then
  // the report. The place of that byte is what tells a report written before image code from one
  // written after.
  const auto bytesOf = [&](bool imageCodeRan, std::optional<Report> report, bool preface = true) {
    std::vector<std::byte> bytes = preface ? encode(Preface{notes}) : std::vector<std::byte>{};
    if (imageCodeRan) bytes.push_back(kImageCodeStarted);
    if (report) {
      const auto more = encode(*report);
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
  };
  const Report ended{0, 0, Carry{"v", "s"}, 2, true, job.token, std::nullopt, {}};
  Report forged = ended;
  forged.token = 0;
  // Exit code 2 stands for a line that could not be run. It is the sole difference from the
  // believed report, so the cases with it turn on whether image code had started.
  Report cannotRun = ended;
  cannotRun.exitCode = 2;
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    bool imageCodeRan;
    bool reportWritten;
    std::string error;  // empty: the report is believed
    std::vector<std::string> notes;
  };
  // Notes survive a refused report, as the preface came before it, but without a readable preface
  // there are none. The fourth column is true for a refused report too: it says that one was
  // written, not that it is believed.
  const Case cases[] = {
      {"the worker's own report after image code", bytesOf(true, ended), true, true, "", notes},
      {"the worker's own report with no image code", bytesOf(false, ended), false, true, "", notes},
      {"a report without the job's token", bytesOf(true, forged), true, true,
       "sent a report without its job's token, one that image code wrote", notes},
      {"without the token, before image code too", bytesOf(false, forged), false, true,
       "sent a report without its job's token, one that image code wrote", notes},
      {"a line that could not run, after image code", bytesOf(true, cannotRun), true, true,
       "said its line could not run after image code had run", notes},
      {"a line that could not run, before it", bytesOf(false, cannotRun), false, true, "", notes},
      {"a worker that died as image code ran", bytesOf(true, std::nullopt), true, false, "sent no report", notes},
      {"a report with no preface",
       bytesOf(false, ended, false),
       false,
       true,
       "sent not a preface: it does not start as one",
       {}},
      {"nothing at all", {}, false, false, "sent not a preface: it ends inside a number", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = readWorkerWords(c.bytes, job);
    EXPECT_EQ(words.notes, c.notes);
    EXPECT_EQ(words.imageCodeRan, c.imageCodeRan);
    EXPECT_EQ(words.reportWritten, c.reportWritten);
    if (c.error.empty()) {
      ASSERT_TRUE(words.report) << words.report.error();
      // Of the believed cases just one has exit code 2, and it is picked out by its bytes. Another
      // such case added to the table would need its own expected code here.
      EXPECT_EQ(words.report->exitCode, c.bytes == bytesOf(false, cannotRun) ? 2 : 0);
      EXPECT_EQ(words.report->carry, ended.carry);
    } else {
      ASSERT_FALSE(words.report);
      EXPECT_EQ(words.report.error(), c.error);
    }
  }
}

// An image of another width: the job a line worker asks for and the answer
// it gets come back whole, UTF-16 as it was (an unpaired surrogate too).
TEST(SupervisorMessage, AnImageJobAndItsAnswerAreReadBack) {
  // The input has a NUL inside and so an explicit length of 6, and one argument is empty, which
  // must not be dropped from the vector.
  const ImageJob image{"\\sub\\recite.efi",
                       {u"FS0:\\sub\\recite.efi", u"a b", u"", std::u16string(1, u'\xD800')},
                       u"recite a \"b\" \"\"",
                       std::string("in\0put", 6),
                       host::supervisor::kCapturedStreamOut};
  const Job job{"sub\\recite.efi", Carry{"v", "s"}, 4, 0, "", image};
  const auto readJob = decodeJob(encode(job));
  ASSERT_TRUE(readJob) << readJob.error();
  EXPECT_EQ(readJob->image, image);

  const auto request = encode(ImageRequest{0xABCDEF, 0x8664, job});
  const auto found = findImageRequest(request);
  // Two layers of result: an empty outer one means no whole request is there, while an inner error
  // means a whole one was there but was broken.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size, request.size());
  ASSERT_TRUE(found->request) << found->request.error();
  EXPECT_EQ(found->request->token, 0xABCDEFu);
  EXPECT_EQ(found->request->machine, 0x8664u);
  EXPECT_EQ(found->request->job.image, image);
  EXPECT_EQ(found->request->job.carry, job.carry);
  // Not yet whole: not yet a request.
  for (std::size_t size = 0; size < request.size(); ++size)
    EXPECT_FALSE(findImageRequest(std::span(request).first(size)));

  // Here the captured output is compared, which the plain report's test leaves out. Its third
  // stream is the bytes FF FE, not valid UTF-8, so it must pass as raw bytes.
  Report report{0,     0x80000006, Carry{"v2", "s2"}, 5,
                false, 9,          std::nullopt,      Captured{u"out\r\n", u"err", std::string("\xFF\xFE", 2), ""}};
  const auto answer = host::supervisor::decodeImageAnswer(encode(ImageAnswer{"", report}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->refusal, "");
  ASSERT_TRUE(answer->report);
  EXPECT_EQ(answer->report->captured, report.captured);
  EXPECT_EQ(answer->report->commandStatus, 0x80000006u);
  // An answer holds either a refusal or a report: with the refusal's text set, no report may come
  // back.
  const auto refused = host::supervisor::decodeImageAnswer(encode(ImageAnswer{"no worker of that width", {}}));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->refusal, "no worker of that width");
  EXPECT_FALSE(refused->report);
}

// What a worker writes as a request is read as strictly as a report: what is
// not one is named, and bytes that do not start as one are no request at all.
TEST(SupervisorMessage, ABrokenRequestIsNamed) {
  // The one argument is ten UTF-16 units, 20 bytes, and the offsets counted from the end below
  // rely on that. Changing this text means changing them.
  const ImageJob image{"\\x.efi", {u"FS0:\\x.efi"}, std::nullopt, std::nullopt, 0};
  // Decodes the job first and takes the result unchecked, so it serves only for jobs that do
  // decode. Broken ones go through the next helper.
  const auto requestOf = [](std::vector<std::byte> job) { return encode(ImageRequest{1, 0x8664, *decodeJob(job)}); };
  // A request around any job's bytes, which need not decode.
  const auto around = [](const std::vector<std::byte>& job) {
    // Starts from a valid request and keeps only its first 24 bytes: start, length, token, machine
    // and the job's length. The given job's bytes then take the place of the old job.
    auto bytes = encode(ImageRequest{1, 0x8664, Job{"x", {}, 0, 0, "", ImageJob{"\\x.efi", {u"x"}, {}, {}, 0}}});
    const std::size_t jobAt = 4 + 4 + 8 + 4 + 4;
    bytes.resize(jobAt);
    // Counts everything after itself: eight bytes of token, four of machine, four of the job's
    // length, and the job. Both lengths have to fit the new job, or the request would look
    // unfinished or be refused for its frame instead of for the job inside.
    const auto length = static_cast<std::uint32_t>(8 + 4 + 4 + job.size());
    std::memcpy(bytes.data() + 4, &length, sizeof length);
    const auto jobLength = static_cast<std::uint32_t>(job.size());
    std::memcpy(bytes.data() + jobAt - 4, &jobLength, sizeof jobLength);
    bytes.insert(bytes.end(), job.begin(), job.end());
    return bytes;
  };
  // Counts from the end because the image is the last part of the job: 4 reaches the capture bits,
  // 40 the count of arguments, and 36 the length of the single argument.
  const auto imageJobWith = [&](std::size_t fromEnd, std::uint32_t value) {
    auto bytes = encode(Job{"x", {}, 0, 0, "", image});
    std::memcpy(bytes.data() + bytes.size() - fromEnd, &value, sizeof value);
    return bytes;
  };
  // The count, its one argument (a length and 20 bytes), the two marks and the bits.
  const std::size_t argumentCountFromEnd = 4 + 4 + 20 + 4 + 4 + 4;
  struct Case {
    const char* name;
    std::vector<std::byte> bytes;
    std::string error;
  };
  // The first job decodes and is refused only for having no image, so its message lacks "a broken
  // job". The length of 3 is odd, and no number of two-byte units fills it.
  const Case cases[] = {
      {"a job that is no image's", requestOf(encode(Job{"x", {}, 0, 0, "", std::nullopt})),
       "a broken request for an image: a job that is no image's"},
      {"capture bits it does not know", around(imageJobWith(4, 16)),
       "a broken request for an image: a broken job: capture bits 16"},
      {"a count of arguments past its end", around(imageJobWith(argumentCountFromEnd, 1000)),
       "a broken request for an image: a broken job: a count of 1000 runs past its end"},
      {"an argument of an odd length", around(imageJobWith(argumentCountFromEnd - 4, 3)),
       "a broken request for an image: a broken job: an odd length of UTF-16 text"},
      {"an image job without an argument vector", around(imageJobWith(argumentCountFromEnd, 0)),
       "a broken request for an image: a broken job: an image without its argument vector"},
  };
  for (const Case& broken : cases) {
    SCOPED_TRACE(broken.name);
    const auto found = findImageRequest(broken.bytes);
    ASSERT_TRUE(found);
    // The size is still the whole request's when its content is refused, so it has to come from
    // the frame and not from how far the job could be read.
    EXPECT_EQ(found->size, broken.bytes.size());
    ASSERT_FALSE(found->request);
    EXPECT_EQ(found->request.error(), broken.error);
  }
  // A report starts with another mark, so the outer result is empty and there is no error to name.
  EXPECT_FALSE(findImageRequest(encode(Report{})));
}

}  // namespace
