// uefi-host-pages: writes what the build installs beside uefi-host and
// derives from its option table: the manual page and the bash completion;
// and, in docs/services.md, the table of services made from the platform's rows.
#include "Tool/Completion.h"
#include "Tool/Manual.h"
#include "Tool/ServicesPage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view what = argc == 3 ? argv[1] : "";
  std::string text;
  if (what == "manual") {
    text = host::tool::manualPage();
  } else if (what == "bash-completion") {
    text = host::tool::bashCompletion();
  } else if (what == "services") {
    std::ifstream page(argv[2]);
    text = host::tool::withServicesTable(std::string(std::istreambuf_iterator<char>(page), {}));
    if (text.empty()) {
      std::fprintf(stderr, "uefi-host-pages: %s lacks the markers of the services table\n", argv[2]);
      return 1;
    }
  }
  if (text.empty()) {
    std::fputs("usage: uefi-host-pages manual|bash-completion|services FILE\n", stderr);
    return 2;
  }
  std::FILE* file = std::fopen(argv[2], "w");
  if (!file) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fputs(text.c_str(), file) >= 0;
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
