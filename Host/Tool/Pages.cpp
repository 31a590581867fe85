// uefi-host-pages: writes what the build installs beside uefi-host and
// derives from its option table: the manual page and the bash completion.
#include "Tool/Completion.h"
#include "Tool/Manual.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view what = argc == 3 ? argv[1] : "";
  const std::string text = what == "manual"            ? host::tool::manualPage()
                           : what == "bash-completion" ? host::tool::bashCompletion()
                                                       : std::string();
  if (text.empty()) {
    std::fputs("usage: uefi-host-pages manual|bash-completion FILE\n", stderr);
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
