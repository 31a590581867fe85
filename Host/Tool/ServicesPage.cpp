/*
 * Turns the service listings of the firmware and the shell into Markdown and splices it into a
 * page. servicesTable writes one table row for each listing, then the notes; withServicesTable
 * puts that text between two markers and keeps the rest of the page as it was.
 */
#include "Tool/ServicesPage.h"

#include "Firmware/ConsoleServices.h"
#include "Firmware/GraphicsServices.h"
#include "Firmware/Services.h"
#include "Firmware/UnicodeCollation.h"
#include "Shell/ShellServices.h"

#include <array>

namespace host::tool {
namespace {

// The members as a list, `A`, `B`, ..., or a dash for none.
std::string listed(const fw::ServiceListing& listing, bool provided) {
  std::string text;
  for (const auto& row : listing.rows) {
    if (row.provided != provided) continue;
    text += (text.empty() ? "`" : ", `") + std::string(row.member) + "`";
  }
  return text.empty() ? "-" : text;
}

}  // namespace

std::string servicesTable() {
  // This order is the order of the table's rows and of the notes below them.
  const std::array listings = {
      fw::bootServiceListing(),    fw::runtimeServiceListing(),  fw::textOutputListing(),
      fw::textInputListing(),      fw::textInputExListing(),     fw::fileSystemServiceListing(),
      fw::fileServiceListing(),    fw::blockIoServiceListing(),  fw::diskIoServiceListing(),
      fw::graphicsOutputListing(), fw::unicodeCollationListing(), shell::shellServiceListing(),
      shell::environmentServiceListing()};
  std::string text = "| Table | Provided | Not provided |\n|---|---|---|\n";
  for (const auto& listing : listings) {
    text += "| " + std::string(listing.table) + " | " + listed(listing, true) + " | " + listed(listing, false) + " |\n";
  }
  text += "\nWhat a provided service leaves out:\n\n";
  for (const auto& listing : listings) {
    for (const auto& row : listing.rows) {
      // A row without a note gets no bullet. The full stop is added here, so a note's own text
      // goes without one.
      if (row.note.empty()) continue;
      text +=
          "- `" + std::string(listing.table) + "." + std::string(row.member) + "`: " + std::string(row.note) + ".\n";
    }
  }
  return text;
}

std::string withServicesTable(std::string_view page) {
  const std::size_t begins = page.find(kServicesTableBegins);
  if (begins == std::string_view::npos) return {};
  const std::size_t inside = begins + kServicesTableBegins.size();
  // The search starts behind the first marker, so an end marker that stands earlier in the page is
  // not taken for the closing one.
  const std::size_t ends = page.find(kServicesTableEnds, inside);
  if (ends == std::string_view::npos) return {};
  // Both markers stay in the result, so a later run finds them and replaces the table instead of
  // adding a second.
  return std::string(page.substr(0, inside)) + servicesTable() + std::string(page.substr(ends));
}

}  // namespace host::tool
