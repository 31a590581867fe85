// The table of what the platform provides, in docs/services.md, against the
// rows the platform binds its tables from; and the rows against the tables
// as bound, so that a service that becomes real, or one left a stub, is told
// in the docs too.
#include "Firmware/BlockDevices.h"
#include "Firmware/ConsoleServices.h"
#include "Firmware/GraphicsServices.h"
#include "Firmware/Services.h"
#include "Firmware/UnicodeCollation.h"
#include "Firmware/VolumeDevice.h"
#include "Shell/ShellServices.h"
#include "Tool/ServicesPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Both tests compare what the platform says about its services with something made separately: the
// first with the written page, the second with the tables as bound. Bound serves the second, for
// binders that take nothing but the table: it binds a fresh local table and returns the slot
// states read from it. Tables whose binders need more arguments, or fill two tables in one call,
// are bound in the test body instead.
template <class Table>
std::vector<host::fw::SlotState> Bound(void (*bind)(Table&)) {
  // Value-initialised, so a slot the binder leaves alone reads as zero rather than as an
  // indeterminate value.
  Table table{};
  bind(table);
  return host::fw::slotStates(table);
}

TEST(ProvidedServices, TheDocumentedTableIsWhatTheRowsSay) {
  const auto path = std::filesystem::path(PROJECT_SOURCE_DIR) / "docs" / "services.md";
  std::ifstream file(path);
  // The empty braces make the default iterator that marks the end of the stream.
  const std::string page(std::istreambuf_iterator<char>(file), {});
  // The page is its own template: the table is written anew into the text just read, so an
  // up-to-date page comes back unchanged and any difference is a stale table.
  const std::string written = host::tool::withServicesTable(page);
  ASSERT_FALSE(written.empty()) << path << " lacks the markers of the services table";
  EXPECT_EQ(page, written) << "write it again with: build/bin/uefi-host-pages services docs/services.md";
}

TEST(ProvidedServices, EveryTableIsBoundAsItsRowsSay) {
  EFI_SHELL_PROTOCOL shell{};
  host::shell::bindShellProtocol(shell, host::ShellInstance::Shell);
  EFI_SHELL_ENVIRONMENT2 environment{};
  host::shell::bindEnvironment(environment, host::ShellInstance::Shell);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL textOutput{};
  host::fw::bindTextOutput(textOutput, nullptr);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL textInput{};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL textInputEx{};
  host::fw::bindTextInput(textInput, textInputEx);
  const std::vector<std::pair<host::fw::ServiceListing, std::vector<host::fw::SlotState>>> tables = {
      {host::fw::bootServiceListing(), Bound(host::fw::bindBootServices)},
      {host::fw::runtimeServiceListing(), Bound(host::fw::bindRuntimeServices)},
      {host::fw::textOutputListing(), host::fw::slotStates(textOutput)},
      {host::fw::textInputListing(), host::fw::slotStates(textInput)},
      {host::fw::textInputExListing(), host::fw::slotStates(textInputEx)},
      {host::fw::fileSystemServiceListing(), Bound(host::fw::bindFileSystem)},
      {host::fw::fileServiceListing(), Bound(host::fw::bindFile)},
      {host::fw::blockIoServiceListing(), Bound(host::fw::bindBlockIo)},
      {host::fw::diskIoServiceListing(), Bound(host::fw::bindDiskIo)},
      {host::fw::graphicsOutputListing(), Bound(host::fw::bindGraphicsOutput)},
      {host::fw::unicodeCollationListing(), Bound(host::fw::bindUnicodeCollation)},
      {host::shell::shellServiceListing(), host::shell::slotStates(shell)},
      {host::shell::environmentServiceListing(), host::shell::slotStates(environment)},
  };
  for (const auto& [listing, states] : tables) {
    SCOPED_TRACE(listing.table);
    // Must hold before the loop, which indexes the rows by the states' count. A mismatch ends the
    // whole test, so later tables go unchecked.
    ASSERT_EQ(listing.rows.size(), states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
      // Rows and slots are paired by position, so a row out of order fails here even if its flag
      // happens to match.
      EXPECT_EQ(listing.rows[i].member, states[i].member);
      EXPECT_EQ(listing.rows[i].provided, states[i].provided) << states[i].member;
    }
  }
}

}  // namespace
