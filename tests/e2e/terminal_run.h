#pragma once
// Running the program with a pseudo-terminal as its standard input, output
// and error, for what it does only on a terminal (progress field, prompt,
// escaped names). The terminal is raw: bytes pass unchanged both ways.
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {

// Runs `argv` (a null-terminated list) in `dir` with a new pseudo-terminal
// of `columns` columns (0: the size left unset) as its standard input,
// output and error; `input` is typed on the terminal first. `out` receives
// all the terminal showed, standard output and standard error together.
inline RunResult runArgvOnTerminal(const std::string& dir, std::vector<char*> argv, const std::string& input,
                                   int columns) {
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, columns > 0 ? &size : nullptr);
  if (pid < 0) return {-1, "", "forkpty failed"};
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (!input.empty() && write(master, input.data(), input.size()) < 0) return {-1, "", "write failed"};
  RunResult r{-1, "", ""};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      r.out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has exited and closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs ./nuvok (copied into `dir` as runNuvok does) with `args` on a
// terminal, as runArgvOnTerminal does.
inline RunResult runOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& input = "", int columns = 0) {
  const std::string local = dir + "/nuvok";
  if (!std::filesystem::exists(local)) std::filesystem::copy_file(NUVOK_BINARY, local);
  std::vector<std::string> words = {"./nuvok"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return runArgvOnTerminal(dir, argv, input, columns);
}

// Runs the shell command `command` in `dir` on a terminal (./nuvok is there).
inline RunResult runShellOnTerminal(const std::string& dir, const std::string& command, int columns = 0) {
  const std::string local = dir + "/nuvok";
  if (!std::filesystem::exists(local)) std::filesystem::copy_file(NUVOK_BINARY, local);
  std::string shell = "/bin/sh", dashC = "-c", text = command;
  return runArgvOnTerminal(dir, {shell.data(), dashC.data(), text.data(), nullptr}, "", columns);
}

}  // namespace nuvok::test
