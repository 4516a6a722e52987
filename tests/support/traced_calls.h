// SPDX-License-Identifier: MIT
// The calls of the system a child made, as strace recorded them, so that a test can
// fault each one of them in turn (strace's -e inject=NAME:...:when=COUNT).
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace nimbo::testing {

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
