// Events, timers and notify functions, and the keys of ConIn, as a test image
// sees them on the hosted platform.
#include "Common/AppFixture.h"

namespace {

using apps::ExpectCleanRun;
using apps::MakePlatform;
using apps::ProbeLines;
using apps::TestImageOptions;
using apps::Writes;

// The image's whole output is compared as one ordered list, so a line added, dropped or reworded
// in it must change here at the same position. The number ending the notification lines is a
// running count: it stays 1 while the TPL is raised, becomes 2 once RestoreTPL lets the function
// run, stays 2 at the function's own TPL and ends at 3.
TEST(Events, TimersSignalsAndNotifyFunctionsBehaveAsUefiPrescribes) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Statuses: 0x80000006 EFI_NOT_READY, 0x80000002 EFI_INVALID_PARAMETER,
  // 0x80000003 EFI_UNSUPPORTED; TPLs 4 APPLICATION, 8 CALLBACK, 16 NOTIFY.
  const std::vector<std::u16string> expected = {
      u"CreateEvent(TIMER) 0x0\r\n",
      u"CheckEvent(unset timer) 0x80000006\r\n",
      u"SetTimer(Relative 1 min) 0x0\r\n",
      u"CheckEvent(at once) 0x80000006\r\n",
      u"SetTimer(Relative 20 ms) 0x0\r\n",
      u"WaitForEvent 0x0 Index 0\r\n",
      u"CheckEvent(after the wait) 0x80000006\r\n",
      u"SetTimer(Periodic 5 ms) 0x0\r\n",
      u"  three waits end 3\r\n",
      u"SetTimer(Cancel) 0x0\r\n",
      u"CreateEvent(NOTIFY_SIGNAL, CALLBACK) 0x0\r\n",
      u"SignalEvent 0x0\r\n",
      u"  notified once, at TPL 1 8\r\n",
      u"  back at TPL 4\r\n",
      u"CheckEvent(NOTIFY_SIGNAL) 0x80000002\r\n",
      u"WaitForEvent(NOTIFY_SIGNAL) 0x80000002 Index 0\r\n",
      u"  at TPL_NOTIFY the notification waits 1\r\n",
      u"  RestoreTPL runs it 2\r\n",
      u"  at its own TPL the notification waits 2\r\n",
      u"  a TPL_NOTIFY one runs at once 1 at TPL 16\r\n",
      u"  RestoreTPL runs the waiting one 3 at TPL 8\r\n",
      u"RestoreTPL below TPL_APPLICATION leaves TPL 4\r\n",
      u"a timer's notify function runs during Stall 1 at TPL 16\r\n",
      u"WaitForEvent(NOTIFY_WAIT) 0x0 after 3 checks\r\n",
      u"SignalEvent on a group signals each member 1 1\r\n",
      u"CreateEvent(NOTIFY_SIGNAL, no function) 0x80000002\r\n",
      u"CreateEvent(NOTIFY_SIGNAL, HIGH_LEVEL) 0x80000002\r\n",
      u"CreateEvent(NOTIFY_WAIT|NOTIFY_SIGNAL) 0x80000002\r\n",
      u"CreateEvent(Event NULL) 0x80000002\r\n",
      u"SetTimer(not a timer) 0x80000002\r\n",
      u"WaitForEvent(0 events) 0x80000002\r\n",
      u"WaitForEvent(at TPL_CALLBACK) 0x80000003\r\n",
      u"CloseEvent 0x0\r\n",
      u"CloseEvent(closed) 0x80000002\r\n",
      u"CheckEvent(closed) 0x80000002\r\n",
      u"CloseEvent(WaitForKey) 0x80000002\r\n",
  };
  EXPECT_EQ(ProbeLines(*platform, u"events.efi"), expected);
  ExpectCleanRun(*platform);
}

TEST(Events, KeysComeInOrderWithEnterAsCarriageReturn) {
  host::PlatformOptions options = TestImageOptions();
  // The keys go into the options before MakePlatform takes them. The three characters arrive as
  // three strokes, and the last number of each line is the character: 0x61 for a, 0xD for the
  // newline, 0x71 for q.
  options.keys = host::fw::keysOfText(u"a\nq");
  auto platform = MakePlatform(options);
  ASSERT_TRUE(platform);
  const auto status = platform->runCommandLine(u"events.efi keys");
  // The result has two layers: whether the line could be run at all, and inside it the image's own
  // status. The first is asserted because reading the status of a failed result is not valid.
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, EFI_SUCCESS);
  EXPECT_EQ(Writes(*platform),
            (std::vector<std::u16string>{u"key 0x0 0x0 0x61\r\n", u"key 0x0 0x0 0xD\r\n", u"key 0x0 0x0 0x71\r\n"}));
}

TEST(Events, AWaitNothingCanEndEndsTheImageAndTheNextCommandRuns) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  const auto paused = platform->runCommandLine(u"events.efi pause");
  ASSERT_TRUE(paused) << paused.error();
  // No keys were given, so nothing can end the wait. The run still yields a status, EFI_ABORTED,
  // rather than an error, and the one line written before the wait shows that no key was ready.
  EXPECT_EQ(*paused, EFI_ABORTED);
  EXPECT_EQ(Writes(*platform), std::vector<std::u16string>{u"ReadKeyStroke 0x80000006\r\n"});
  // The second command uses the same platform, which shows that the abort ended the image alone
  // and left the platform able to run another.
  const auto next = platform->runCommandLine(u"bootmisc.efi raised");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, EFI_SUCCESS);
}

// An event's notify function lies in its image's code, which is gone once the
// image ends: the event goes with it, and a timer left armed never fires into it.
TEST(Events, AnImagesEventsEndWithIt) {
  auto platform = MakePlatform(TestImageOptions());
  ASSERT_TRUE(platform);
  // Only that the image ran is asserted, not its status; what matters is what its events do to the
  // next run.
  ASSERT_TRUE(platform->runCommandLine(u"events.efi leave"));
  const auto next = platform->runCommandLine(u"bootmisc.efi");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(*next, EFI_SUCCESS);
  // The runs of both commands are checked. The stop reason is dereferenced only when the
  // expectation fails, which is when there is one.
  for (const host::ImageRun& run : platform->imageRuns()) EXPECT_FALSE(run.stopped) << *run.stopped;
}

}  // namespace
