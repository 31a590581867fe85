// The table of what the platform provides (docs/services.md) against the tables as the
// platform binds them: a service that becomes real, or one left a stub, is
// told there too.
#include "Firmware/Services.h"
#include "Firmware/VolumeDevice.h"
#include "Shell/ShellServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string provided;
  std::string unprovided;
};

// The table's rows "| Table | `A`, `B` | `C` |" by their table's name.
std::map<std::string, Row> ReadmeRows() {
  std::ifstream file(std::filesystem::path(PROJECT_SOURCE_DIR) / "docs" / "services.md");
  std::map<std::string, Row> rows;
  const std::regex row(R"(^\| ([A-Za-z0-9]+) \| (.*) \| (.*) \|$)");
  for (std::string line; std::getline(file, line);) {
    if (std::smatch match; std::regex_match(line, match, row)) rows[match[1]] = {match[2], match[3]};
  }
  return rows;
}

// The members as the table lists them: `A`, `B`, ... or a dash for none.
std::string Listed(const std::vector<host::fw::SlotState>& states, bool provided) {
  std::string text;
  for (const auto& state : states) {
    if (state.provided != provided) continue;
    const std::string_view member = state.name.substr(state.name.find('.') + 1);
    text += (text.empty() ? "`" : ", `") + std::string(member) + "`";
  }
  return text.empty() ? "-" : text;
}

template <class Table>
std::vector<host::fw::SlotState> Bound(void (*bind)(Table&)) {
  Table table{};
  bind(table);
  return host::fw::slotStates(table);
}

TEST(ProvidedServices, TheDocumentedTableIsWhatThePlatformBinds) {
  EFI_SHELL_PROTOCOL shell{};
  host::shell::bindShellProtocol(shell, host::ShellInstance::Shell);
  EFI_SHELL_ENVIRONMENT2 environment{};
  host::shell::bindEnvironment(environment, host::ShellInstance::Shell);
  const std::map<std::string, std::vector<host::fw::SlotState>> tables = {
      {"BootServices", Bound(host::fw::bindBootServices)},
      {"RuntimeServices", Bound(host::fw::bindRuntimeServices)},
      {"File", Bound(host::fw::bindFile)},
      {"Shell", host::shell::slotStates(shell)},
      {"ShellEnvironment2", host::shell::slotStates(environment)},
  };
  const auto rows = ReadmeRows();
  for (const auto& [name, states] : tables) {
    SCOPED_TRACE(name);
    const auto row = rows.find(name);
    const Row expected{Listed(states, true), Listed(states, false)};
    if (row == rows.end()) {
      ADD_FAILURE() << "docs/services.md lacks the row:\n| " << name << " | " << expected.provided << " | "
                    << expected.unprovided << " |";
      continue;
    }
    EXPECT_EQ(row->second.provided, expected.provided);
    EXPECT_EQ(row->second.unprovided, expected.unprovided);
  }
}

}  // namespace
