// SPDX-License-Identifier: MIT
// strace around the tests' children: the command that runs a child under it, and the
// calls of the system a child made as strace recorded them, so that a test can fault
// each one of them in turn (strace's -e inject=NAME:...:when=COUNT).
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nimbo::testing {

// The command that runs a child under strace with these filters and injections, the
// child's own command to follow. strace runs as the child's grandchild (-D), so that the
// child keeps its process id (which names its temporary files) and takes the signals sent
// to it itself; it follows the child's threads and children (-f), says nothing of
// attaching (-qq) and writes its trace to the given file, or, without one, on the
// child's standard error.
inline std::vector<std::string> StraceAround(const std::vector<std::string>& filters, const std::string& trace_file = "") {
  std::vector<std::string> command = {"strace", "-D", "-f", "-qq"};
  if (!trace_file.empty()) command.insert(command.end(), {"-o", trace_file});
  command.insert(command.end(), filters.begin(), filters.end());
  command.push_back("--");
  return command;
}

// strace around the copy that stops it right before its first call of the given kind:
// the call is failed as interrupted and the copy stopped, so that once it is let go on
// (SIGCONT) it makes the call again. strace says so on the copy's standard error.
inline std::vector<std::string> StoppedAt(const std::string& call) {
  return StraceAround({"-e", "trace=" + call, "-e", "signal=SIGSTOP", "-e",
                       "inject=" + call + ":signal=SIGSTOP:error=EINTR:when=1"});
}

// One call of the system: its name and how many calls of that name come before it and
// it, counted from the child's start as strace counts them.
struct TracedCall {
  std::string name;
  int count;
};

// The calls after the one that names the mark (a path the child looks at right before
// the work under test), from a trace of the whole child.
inline std::vector<TracedCall> CallsAfterMark(const std::string& trace, const std::string& mark) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  bool after_mark = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of("0123456789 "));
    const std::size_t open = line.find('(');
    if (open == std::string::npos || line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;
    const std::string name = line.substr(0, open);
    const int count = ++counts[name];
    if (after_mark) calls.push_back({name, count});
    if (line.find(mark) != std::string::npos) after_mark = true;
  }
  return calls;
}

}  // namespace nimbo::testing
