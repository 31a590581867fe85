// The trace as tests read it back and as --trace prints it: each service's
// arguments and results, written the one way the platform writes them.
#include "Firmware/LoudStub.h"
#include "Platform.h"
#include "Support/Describe.h"

#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using host::pointer;

// A GUID the trace has no name for, so it is written out in braces. A known one is written by
// name, as ShellParameters is below.
constexpr EFI_GUID kUnknownGuid = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// The first two bytes of the last array make the fourth group, 0123, and the other six the fifth,
// 456789ABCDEF.
constexpr const char* kUnknownGuidText = "{01234567-89AB-CDEF-0123-456789ABCDEF}";
// Statuses as the trace names them: a UINTN of the host's width.
const std::string kInvalidParameter =
    EFI_BY_WIDTH("Invalid Parameter (0x80000002)", "Invalid Parameter (0x8000000000000002)");
const std::string kUnsupported = EFI_BY_WIDTH("Unsupported (0x80000003)", "Unsupported (0x8000000000000003)");
const std::string kNotReady = EFI_BY_WIDTH("Not Ready (0x80000006)", "Not Ready (0x8000000000000006)");
const std::string kBufferTooSmall =
    EFI_BY_WIDTH("Buffer Too Small (0x80000005)", "Buffer Too Small (0x8000000000000005)");

// What one record must say, compared as whole strings. Arguments of "..." also mark a service the
// platform does not provide, which the boot service test checks against the record's implemented
// flag.
struct Expected {
  std::string service;
  std::string arguments;
  std::string result;
};

struct Fixture {
  Fixture() {
    host::PlatformOptions options;
    options.volume = EFI_IMAGES_DIR;
    options.echoConsole = false;
    platform = std::move(*host::Platform::create(options));
  }
  EFI_BOOT_SERVICES* bs() { return platform->systemTable()->BootServices; }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* conOut() { return platform->systemTable()->ConOut; }
  // Needs at least one record. The loops below first assert that the trace has grown by one, so
  // this is the record of the call just made.
  const host::TraceEntry& last() { return platform->trace().back(); }

  std::unique_ptr<host::Platform> platform;
};

// A slot the host lacks, as the stub in it is defined: without parameters.
template <class Slot>
host::fw::StubFunction AsStub(Slot slot) {
  host::fw::StubFunction stub;
  // The copy below reads as many bytes as a stub pointer has, so both pointer types must be of one
  // size.
  static_assert(sizeof stub == sizeof slot);
  // The bits are copied so that the call goes through the type the stub was defined with, not
  // through the slot's declared type.
  std::memcpy(&stub, &slot, sizeof stub);
  return stub;
}

void ExpectEntry(const host::TraceEntry& entry, const Expected& expected) {
  EXPECT_EQ(entry.service, expected.service);
  EXPECT_EQ(entry.arguments, expected.arguments);
  EXPECT_EQ(entry.result, expected.result);
  // The tests call the services directly, not from inside another traced call, so each record is
  // at the outermost depth and has no calls within it.
  EXPECT_EQ(entry.depth, 0U);
  EXPECT_FALSE(entry.nested);
}

TEST(Trace, WritesEachBootServiceCallWithItsArgumentsAndResults) {
  Fixture f;
  // Held in a variable so that it lasts for the whole test. Being declared after the fixture, it
  // is destroyed before the platform.
  auto active = f.platform->activate();
  EFI_BOOT_SERVICES* bs = f.bs();
  struct Case {
    const char* what;
    // Makes the call and then builds the expected text. It has to be in that order, because
    // addresses such as *Buffer and *Handle are not known until the service has returned.
    std::function<Expected()> call;
  };
  // The cases share these variables and depend on their order: the block allocated first is freed
  // in the third case, and the handle made by the install is used until the protocol is taken off.
  static VOID* buffer = nullptr;
  static EFI_HANDLE handle = nullptr;
  static int interface = 0;
  static VOID* found = nullptr;
  static UINTN size = 0;
  static EFI_HANDLE handles[8] = {};
  static EFI_OPEN_PROTOCOL_INFORMATION_ENTRY* entries = nullptr;
  static EFI_GUID** guids = nullptr;
  static EFI_HANDLE* handleBuffer = nullptr;
  static UINTN count = 0;
  EFI_GUID guid = kUnknownGuid;
  const Case cases[] = {
      {"a pool block",
       [&] {
         // The pool type is written as its number, and EfiBootServicesData is 4. The address of
         // the variable is an argument; the block put in it belongs to the results.
         bs->AllocatePool(EfiBootServicesData, 16, &buffer);
         return Expected{"BootServices.AllocatePool", "PoolType=4, Size=16, Buffer=" + pointer(&buffer),
                         "Success (0x0), *Buffer=" + pointer(buffer)};
       }},
      {"a pool type no pool is of, and nowhere to put the block",
       [&] {
         // EfiConventionalMemory is 7, and the size is written in decimal: 0xFFFFFFFF becomes
         // 4294967295. A failed call gives its status alone, with no *Buffer after it.
         bs->AllocatePool(EfiConventionalMemory, 0xFFFFFFFF, nullptr);
         return Expected{"BootServices.AllocatePool", "PoolType=7, Size=4294967295, Buffer=0x0", kInvalidParameter};
       }},
      {"freeing it",
       [&] {
         // FreePool takes the pointer by value, so buffer still holds the old address and can be
         // used for the expected text.
         bs->FreePool(buffer);
         return Expected{"BootServices.FreePool", "Buffer=" + pointer(buffer), "Success (0x0)"};
       }},
      {"freeing what was never handed out",
       [&] {
         bs->FreePool(reinterpret_cast<VOID*>(0x1234));
         return Expected{"BootServices.FreePool", "Buffer=0x1234", kInvalidParameter};
       }},
      {"a protocol on a new handle",
       [&] {
         // Handle is both input and output. It is null before the call, so the arguments show
         // *Handle=0x0, and the result shows the handle that was made.
         bs->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, &interface);
         return Expected{"BootServices.InstallProtocolInterface",
                         "Handle=" + pointer(&handle) + " (*Handle=0x0), Protocol=" + kUnknownGuidText +
                             ", InterfaceType=0, Interface=" + pointer(&interface),
                         "Success (0x0), *Handle=" + pointer(handle)};
       }},
      {"an interface type that is not native, and no handle",
       [&] {
         // With no pointer to follow, Handle is written as 0x0 without a *Handle part, and a null
         // GUID is written as NULL.
         bs->InstallProtocolInterface(nullptr, nullptr, static_cast<EFI_INTERFACE_TYPE>(1), nullptr);
         return Expected{"BootServices.InstallProtocolInterface",
                         "Handle=0x0, Protocol=NULL, InterfaceType=1, Interface=0x0", kInvalidParameter};
       }},
      {"the protocol asked of its handle",
       [&] {
         bs->HandleProtocol(handle, &guid, &found);
         return Expected{
             "BootServices.HandleProtocol",
             "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText + ", Interface=" + pointer(&found),
             "Success (0x0), *Interface=" + pointer(&interface)};
       }},
      {"a known protocol the handle lacks",
       [&] {
         bs->HandleProtocol(handle, &gEfiShellParametersProtocolGuid, &found);
         return Expected{"BootServices.HandleProtocol",
                         "Handle=" + pointer(handle) + ", Protocol=ShellParameters, Interface=" + pointer(&found),
                         kUnsupported};
       }},
      {"opened by driver, exclusively",
       [&] {
         // Leaves the protocol open with the handle as both agent and controller. The two cases
         // after the next one depend on it: one lists this opening, the other closes it.
         bs->OpenProtocol(handle, &guid, &found, handle, handle,
                          EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE);
         return Expected{"BootServices.OpenProtocol",
                         "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText +
                             ", Interface=" + pointer(&found) + ", AgentHandle=" + pointer(handle) +
                             ", ControllerHandle=" + pointer(handle) + ", Attributes=BY_DRIVER|EXCLUSIVE",
                         "Success (0x0), *Interface=" + pointer(&interface)};
       }},
      {"attributes with no name",
       [&] {
         // 0x40 is outside the defined attribute bits, so the value is written in hexadecimal
         // instead of as names joined by a bar. The refused call must not add an opening to the
         // list read next.
         bs->OpenProtocol(handle, &guid, &found, handle, nullptr, 0x40);
         return Expected{"BootServices.OpenProtocol",
                         "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText +
                             ", Interface=" + pointer(&found) + ", AgentHandle=" + pointer(handle) +
                             ", ControllerHandle=0x0, Attributes=0x40",
                         kInvalidParameter};
       }},
      {"who opened it",
       [&] {
         // The one entry expected is the opening by driver; neither the earlier HandleProtocol
         // call nor the refused open adds another. The array is the caller's to free, which
         // happens after the loop.
         bs->OpenProtocolInformation(handle, &guid, &entries, &count);
         return Expected{"BootServices.OpenProtocolInformation",
                         "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText +
                             ", EntryBuffer=" + pointer(&entries) + ", EntryCount=" + pointer(&count),
                         "Success (0x0), *EntryBuffer=" + pointer(entries) + ", *EntryCount=1"};
       }},
      {"closed again",
       [&] {
         // Agent and controller must be those given when it was opened. The opening has to go
         // before the protocol is taken off, since UEFI lets a driver's hold on an interface stand
         // in the way of uninstalling it.
         bs->CloseProtocol(handle, &guid, handle, handle);
         return Expected{"BootServices.CloseProtocol",
                         "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText +
                             ", AgentHandle=" + pointer(handle) + ", ControllerHandle=" + pointer(handle),
                         "Success (0x0)"};
       }},
      {"the protocols on the handle",
       [&] {
         bs->ProtocolsPerHandle(handle, &guids, &count);
         return Expected{"BootServices.ProtocolsPerHandle",
                         "Handle=" + pointer(handle) + ", ProtocolBuffer=" + pointer(&guids) +
                             ", ProtocolBufferCount=" + pointer(&count),
                         "Success (0x0), *ProtocolBuffer=" + pointer(guids) + ", *ProtocolBufferCount=1"};
       }},
      {"a handle search with no room",
       [&] {
         // With a size of 0 the search fails but reports the room it needs. One handle has the
         // protocol, so that is the size of one handle, 8 bytes on a 64-bit host.
         size = 0;
         bs->LocateHandle(ByProtocol, &guid, nullptr, &size, nullptr);
         return Expected{"BootServices.LocateHandle",
                         "SearchType=ByProtocol, Protocol=" + std::string(kUnknownGuidText) +
                             ", SearchKey=0x0, BufferSize=" + pointer(&size) + " (*BufferSize=0), Buffer=0x0",
                         kBufferTooSmall + ", *BufferSize=" + std::to_string(sizeof(EFI_HANDLE))};
       }},
      {"the search again with room",
       [&] {
         // The size goes in as the room offered and comes out as the room used. On a 64-bit host
         // that is 64 for eight handles, then 8 for the one found.
         size = sizeof handles;
         bs->LocateHandle(ByProtocol, &guid, nullptr, &size, handles);
         return Expected{"BootServices.LocateHandle",
                         "SearchType=ByProtocol, Protocol=" + std::string(kUnknownGuidText) +
                             ", SearchKey=0x0, BufferSize=" + pointer(&size) +
                             " (*BufferSize=" + std::to_string(sizeof handles) + "), Buffer=" + pointer(handles),
                         "Success (0x0), *BufferSize=" + std::to_string(sizeof(EFI_HANDLE))};
       }},
      {"a search type with no name, and no size",
       [&] {
         // The named search types are 0 to 2, so 3 is written as a bare number. BufferSize is
         // null, so no value before the call is shown.
         bs->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(3), nullptr, nullptr, nullptr, nullptr);
         return Expected{"BootServices.LocateHandle",
                         "SearchType=0x3, Protocol=NULL, SearchKey=0x0, BufferSize=0x0, Buffer=0x0", kInvalidParameter};
       }},
      {"a handle buffer",
       [&] {
         // count still holds 1 from the case before, but NoHandles is purely an output, so its old
         // value is not among the arguments.
         bs->LocateHandleBuffer(ByProtocol, &guid, nullptr, &count, &handleBuffer);
         return Expected{"BootServices.LocateHandleBuffer",
                         "SearchType=ByProtocol, Protocol=" + std::string(kUnknownGuidText) +
                             ", SearchKey=0x0, NoHandles=" + pointer(&count) + ", Buffer=" + pointer(&handleBuffer),
                         "Success (0x0), *NoHandles=1, *Buffer=" + pointer(handleBuffer)};
       }},
      {"the first interface of the protocol",
       [&] {
         // The caller gets an interface without its handle; the trace adds the handle it was found
         // on after "on".
         bs->LocateProtocol(&guid, nullptr, &found);
         return Expected{
             "BootServices.LocateProtocol",
             "Protocol=" + std::string(kUnknownGuidText) + ", Registration=0x0, Interface=" + pointer(&found),
             "Success (0x0), *Interface=" + pointer(&interface) + " on " + pointer(handle)};
       }},
      {"the protocol taken off",
       [&] {
         // The interface must be the pointer that was installed. This takes the last protocol off
         // the handle, and UEFI then does away with the handle itself, so no later case may use
         // it.
         bs->UninstallProtocolInterface(handle, &guid, &interface);
         return Expected{
             "BootServices.UninstallProtocolInterface",
             "Handle=" + pointer(handle) + ", Protocol=" + kUnknownGuidText + ", Interface=" + pointer(&interface),
             "Success (0x0)"};
       }},
      // Called as the stubs are defined, so that the sanitizer sees a matching call.
      {"a boot service the platform lacks",
       [&] {
         // The stub takes no parameters and cannot know what it was given, so the record has "..."
         // for its arguments.
         AsStub(bs->Reserved)();
         return Expected{"BootServices.Reserved", "...", kUnsupported + ", not provided by the platform"};
       }},
      {"a runtime service the platform lacks",
       [&] {
         AsStub(f.platform->systemTable()->RuntimeServices->GetWakeupTime)();
         return Expected{"RuntimeServices.GetWakeupTime", "...", kUnsupported + ", not provided by the platform"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the call, so that the check after it proves one call makes exactly one record,
    // whether the call succeeds or fails.
    const std::size_t before = f.platform->trace().size();
    const Expected expected = c.call();
    ASSERT_EQ(f.platform->trace().size(), before + 1);
    ExpectEntry(f.last(), expected);
    // The cases with "..." are the two services the platform lacks, and their records must say so.
    EXPECT_EQ(f.last().implemented, expected.arguments != "...");
  }
  // These three arrays were allocated by the services and handed over to the caller. They are
  // freed after the loop because the expected texts above still needed their addresses, and
  // because each free adds a record of its own.
  bs->FreePool(entries);
  bs->FreePool(guids);
  bs->FreePool(handleBuffer);
  // With the arrays returned and the first case's block freed in the third, nothing may be left. A
  // block a service allocated and kept would show up here.
  EXPECT_TRUE(f.platform->outstandingPool().empty());
}

TEST(Trace, WritesEachConsoleCallWithItsText) {
  Fixture f;
  auto active = f.platform->activate();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = f.conOut();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* err = f.platform->systemTable()->StdErr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = f.platform->systemTable()->ConIn;
  // A zeroed interface that is none of the platform's consoles. What matters is its address,
  // passed as This.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL stranger{};
  const std::string This = "This=" + pointer(out);
  static CHAR16 odd[] = u"a\t\"\\\x01\xE9\x20AC\r\n";
  // Fifty units longer than the 200 the trace shows of a string, so the text is cut and followed
  // by the count 250 - 200 = 50.
  static std::u16string longText(250, u'y');
  // Exactly as many units as the limit and no zero among them. A reader that went one unit past
  // the limit would leave the vector.
  static std::vector<CHAR16> unterminated(host::kImageStringLimit, u'z');
  static UINTN columns = 0;
  static UINTN rows = 0;
  static EFI_INPUT_KEY key;
  struct Case {
    const char* what;
    std::function<Expected()> call;
  };
  const Case cases[] = {
      {"text with every kind of escape",
       [&] {
         out->OutputString(out, odd);
         return Expected{"ConOut.OutputString", This + ", String=u\"a\\t\\\"\\\\\\u0001\\u00E9\\u20AC\\r\\n\"",
                         "Success (0x0)"};
       }},
      {"text cut with a count of the rest",
       [&] {
         err->OutputString(err, longText.data());
         return Expected{"StdErr.OutputString",
                         "This=" + pointer(err) + ", String=u\"" + std::string(200, 'y') + "\"...(50 more code units)",
                         "Success (0x0)"};
       }},
      {"no string",
       [&] {
         out->OutputString(out, nullptr);
         return Expected{"ConOut.OutputString", This + ", String=NULL", kInvalidParameter};
       }},
      {"a string with no end",
       [&] {
         out->OutputString(out, unterminated.data());
         return Expected{"ConOut.OutputString", This + ", String=<unterminated>", kInvalidParameter};
       }},
      {"a This that is no console",
       [&] {
         // The method comes from ConOut but This is the stranger. The record goes by This, so the
         // service is named after the protocol, SimpleTextOut, and not after a console.
         out->TestString(&stranger, odd);
         return Expected{"SimpleTextOut.TestString",
                         "This=" + pointer(&stranger) + ", String=u\"a\\t\\\"\\\\\\u0001\\u00E9\\u20AC\\r\\n\"",
                         kInvalidParameter};
       }},
      {"a mode the console lacks",
       [&] {
         // Columns and Rows are outputs, so their addresses are shown, but a refused call has no
         // values to add to the result.
         out->QueryMode(out, 1, &columns, &rows);
         return Expected{"ConOut.QueryMode",
                         This + ", ModeNumber=1, Columns=" + pointer(&columns) + ", Rows=" + pointer(&rows),
                         kUnsupported};
       }},
      {"setting the one mode",
       [&] {
         out->SetMode(out, 0);
         return Expected{"ConOut.SetMode", This + ", ModeNumber=0", "Success (0x0)"};
       }},
      {"an attribute",
       [&] {
         // The attribute is written in hexadecimal, while mode numbers, columns and rows are in
         // decimal.
         out->SetAttribute(out, 0x1F);
         return Expected{"ConOut.SetAttribute", This + ", Attribute=0x1F", "Success (0x0)"};
       }},
      {"clearing",
       [&] {
         out->ClearScreen(out);
         return Expected{"ConOut.ClearScreen", This, "Success (0x0)"};
       }},
      {"a cursor off the screen",
       [&] {
         // Columns are counted from 0 and the screen is 80 wide, so 79 is the last one and 80 the
         // first past it. Row 3 is on the screen, which leaves the column as the cause.
         out->SetCursorPosition(out, 80, 3);
         return Expected{"ConOut.SetCursorPosition", This + ", Column=80, Row=3", kUnsupported};
       }},
      {"the cursor shown",
       [&] {
         // A BOOLEAN is written as its number, so TRUE is 1 and the FALSE of the reset below is 0.
         out->EnableCursor(out, TRUE);
         return Expected{"ConOut.EnableCursor", This + ", Visible=1", "Success (0x0)"};
       }},
      {"a reset",
       [&] {
         out->Reset(out, FALSE);
         return Expected{"ConOut.Reset", This + ", ExtendedVerification=0", "Success (0x0)"};
       }},
      {"the input reset",
       [&] {
         in->Reset(in, TRUE);
         return Expected{"ConIn.Reset", "This=" + pointer(in) + ", ExtendedVerification=1", "Success (0x0)"};
       }},
      {"no key ever ready",
       [&] {
         // No keys were given to this platform. The call returns at once with Not Ready instead of
         // waiting, and no key is shown in the result.
         in->ReadKeyStroke(in, &key);
         return Expected{"ConIn.ReadKeyStroke", "This=" + pointer(in) + ", Key=" + pointer(&key), kNotReady};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = f.platform->trace().size();
    const Expected expected = c.call();
    ASSERT_EQ(f.platform->trace().size(), before + 1);
    ExpectEntry(f.last(), expected);
  }
}

// What --trace prints is what the records say, nested calls indented under
// the call that ran them.
TEST(Trace, PrintsEveryRecordAsOneLine) {
  host::PlatformOptions options;
  options.volume = EFI_IMAGES_DIR;
  options.echoConsole = false;
  options.printTrace = true;
  auto platform = std::move(*host::Platform::create(options));
  // The capture starts after the platform is made, so it holds what the run prints and nothing
  // from setting up.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(platform->runCommandLine(u"kickoff.efi"));
  const std::string printed = testing::internal::GetCapturedStderr();

  // Built from the records alone, so the comparison below checks the printer against the records
  // and not against itself.
  std::string expected;
  // Calls whose closing line is still to come, outermost first. They point into the copy of the
  // trace, which must stay unchanged while they are in use.
  std::vector<const host::TraceEntry*> open;
  const auto line = [&](unsigned depth, const std::string& text) {
    // Two spaces for each level: a call at depth 3 has six after "trace: ".
    expected += "trace: " + std::string(2 * depth, ' ') + text + "\n";
  };
  // Entries are in the order the calls began; a nested call's end comes
  // before the next entry at its depth or above.
  auto trace = platform->trace();
  for (const host::TraceEntry& entry : trace) {
    // An entry at the same depth or above means the deeper calls have ended. With depths 0, 1 and
    // 2 open, an entry at depth 1 closes 2 and then 1 and leaves 0 open.
    while (!open.empty() && open.back()->depth >= entry.depth) {
      line(open.back()->depth, "} = " + open.back()->result);
      open.pop_back();
    }
    if (entry.nested) {
      // The result of a nested call is not known when its first line is printed, so that line ends
      // in a brace and the result follows on the closing line.
      line(entry.depth, entry.service + "(" + entry.arguments + ") {");
      open.push_back(&entry);
    } else {
      // The calling instruction is added to one-line calls when there is one. The lines of nested
      // calls go without it.
      const std::string caller = entry.caller.empty() ? "" : " [" + entry.caller + "]";
      line(entry.depth, entry.service + "(" + entry.arguments + ") = " + entry.result + caller);
    }
  }
  // No entry follows the last calls to end, so what is still open is closed here, innermost first.
  while (!open.empty()) {
    line(open.back()->depth, "} = " + open.back()->result);
    open.pop_back();
  }
  // An exact match: any other output on stderr during the run would fail it too.
  EXPECT_EQ(printed, expected);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front().service, "Image.Entry");
  // Finding the text at position 0 means the arguments begin with it; the handle after it differs
  // from run to run.
  EXPECT_EQ(trace.front().arguments.rfind("File=kickoff.efi, ImageHandle=", 0), 0U) << trace.front().arguments;
  EXPECT_EQ(trace.front().result, "Success (0x0)");
  // A service with a row names the instruction in the image that called it.
  const auto locate = std::ranges::find(trace, std::string("BootServices.LocateProtocol"), &host::TraceEntry::service);
  ASSERT_NE(locate, trace.end());
  // The offset depends on how the image was built, so the image's name and the start of the offset
  // are all that is checked.
  EXPECT_TRUE(locate->caller.starts_with("kickoff.efi+0x")) << locate->caller;
  const auto execute = std::ranges::find(trace, std::string("Shell.Execute"), &host::TraceEntry::service);
  ASSERT_NE(execute, trace.end());
  // The first image run is kickoff.efi, and its handle is the parent that Shell.Execute must be
  // given.
  const std::string kickoff = pointer(platform->imageRuns()[0].image);
  // The match starts after the address of the handle variable and stops at the 0x of StatusCode,
  // because both are addresses inside the running image that the test cannot know.
  EXPECT_TRUE(execute->arguments.find(" (*ParentImageHandle=" + kickoff +
                                      "), CommandLine=u\"recite.efi a1 b2 c3\", Environment=0x0, StatusCode=0x") !=
              std::string::npos)
      << execute->arguments;
  // The first status is that of Execute itself, the second the one recite.efi ended with.
  EXPECT_EQ(execute->result, "Success (0x0), *StatusCode=Success (0x0)");
  // Records are in the order calls began, and starting the image is the first traced thing Execute
  // does, so its entry comes directly after.
  const auto recite = std::next(execute);
  EXPECT_TRUE(recite->arguments.starts_with("File=recite.efi, ImageHandle=")) << recite->arguments;
  // Argv[0] is FS0:\recite.efi. The trace doubles the backslash and the C++ literal doubles it
  // again, hence four. Argc counts the path along with the three arguments.
  EXPECT_TRUE(recite->arguments.ends_with(
      "ImageSize=0x4000, Argv=[u\"FS0:\\\\recite.efi\", u\"a1\", u\"b2\", u\"c3\"], Argc=4"))
      << recite->arguments;
}

// uefi-host keeps no records: what it prints is made from the values alone.
TEST(Trace, PrintsTheSameLinesWhenNothingIsKept) {
  // Indexed by keep: the run without records goes in element 0, the run with them in element 1.
  std::string printed[2];
  for (const bool keep : {true, false}) {
    host::PlatformOptions options;
    options.volume = EFI_IMAGES_DIR;
    options.echoConsole = false;
    options.printTrace = true;
    options.keepRecords = keep;
    auto platform = std::move(*host::Platform::create(options));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(platform->runCommandLine(u"kickoff.efi"));
    // Two platforms in one process put their handles and blocks at different addresses.
    printed[keep] = std::regex_replace(testing::internal::GetCapturedStderr(), std::regex("0x[0-9A-F]+"), "0x?");
    // Shows that the option took effect; otherwise the comparison below might set two runs that
    // both kept records side by side.
    EXPECT_EQ(platform->trace().empty(), !keep);
  }
  // Every hexadecimal number is masked, statuses included, so this compares the names, text, order
  // and indentation of the lines.
  EXPECT_EQ(printed[false], printed[true]);
  // Two empty outputs would be equal as well, so one line is looked for by its text. It is at
  // depth 3: kickoff.efi, Shell.Execute and recite.efi are open around it.
  EXPECT_NE(printed[false].find(
                "trace:       ConOut.OutputString(This=0x?, String=u\"a1\\r\\n\") = Success (0x?) [recite.efi+0x?]\n"),
            std::string::npos)
      << printed[false];
}

}  // namespace
