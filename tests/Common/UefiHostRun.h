// Runs the built uefi-host as a person runs it, in a scratch folder of the
// test's: its exit status and what it wrote on stdout and stderr.
#ifndef TESTS_COMMON_UEFI_HOST_RUN_H_
#define TESTS_COMMON_UEFI_HOST_RUN_H_

#include "Common/ScratchFolder.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

struct UefiHostOutcome {
  int exit;
  std::string out;
  std::string err;
};

inline std::string SlurpFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// `arguments` are shell-quoted; standard input is `input`.
inline UefiHostOutcome RunUefiHostIn(const ScratchFolder& scratch, const std::string& arguments,
                                     const std::string& input = "") {
  const std::filesystem::path& dir = scratch.path();
  std::ofstream(dir / "in", std::ios::binary) << input;
  const std::string command = std::string(UEFI_HOST_BINARY) + " " + arguments + " <" + (dir / "in").string() + " >" +
                              (dir / "out").string() + " 2>" + (dir / "err").string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, SlurpFile(dir / "out"), SlurpFile(dir / "err")};
}

#endif
