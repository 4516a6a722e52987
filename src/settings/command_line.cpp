// SPDX-License-Identifier: MIT
#include "settings/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nimbo::settings {
namespace {

// The options without a short form take values beyond any character.
enum LongOnly { kFullscreen = 256, kWindow, kNoSound, kDataDir, kDaily, kBoard };

constexpr char kShortOptions[] = ":hV";  // ':' first: a missing value is told apart
constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"window", no_argument, nullptr, kWindow},
    {"no-sound", no_argument, nullptr, kNoSound},
    {"data-dir", required_argument, nullptr, kDataDir},
    {"daily", no_argument, nullptr, kDaily},
    {"board", required_argument, nullptr, kBoard},
    {nullptr, 0, nullptr, 0},
};

// --board off: no board for this run, whatever the settings file says.
constexpr char kNoBoard[] = "off";

// Where the descriptions of the options begin in the usage.
constexpr std::size_t kDescriptionColumn = 24;

std::string LongName(int value) {
  for (const option& known : kOptions) {
    if (known.name != nullptr && known.val == value) return std::string("--") + known.name;
  }
  return {};
}

CommandLine Refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::Refuse;
  line.refusal = std::move(why);
  return line;
}

// What getopt_long stumbled on. It names a short option by its character and a long one
// by the value it stands for, or by nothing when the name is unknown; the element it
// came from is then the one just passed.
CommandLine RefusedOption(int result, char* argv[]) {
  if (result == ':' && optopt == kBoard) return Refused("option '--board' needs the board's address: --board URL");
  if (result == ':') return Refused("option '" + LongName(optopt) + "' needs a folder: " + LongName(optopt) + " DIR");
  if (optopt == 0) {
    std::string given = argv[optind - 1];
    given = given.substr(0, given.find('='));
    return Refused("unknown option '" + given + "'");
  }
  // -h and -V are always known, so a known value here is a long option given a value.
  const std::string named = LongName(optopt);
  if (!named.empty()) return Refused("option '" + named + "' takes no value");
  return Refused(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
}

// One option of the usage with its description, whose further lines line up beneath it.
std::string OptionRow(std::string_view flags, std::string_view description) {
  std::string row = "  " + std::string(flags);
  row.resize(std::max(kDescriptionColumn, row.size() + 1), ' ');
  for (const char c : description) {
    row += c;
    if (c == '\n') row.append(kDescriptionColumn, ' ');
  }
  return row + "\n";
}

}  // namespace

CommandLine ReadCommandLine(int argc, char* argv[]) {
  CommandLine line;
  opterr = 0;  // the refusal is ours, in one line
  optind = 0;  // from the start, also when read before
  for (;;) {
    const int result = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
    if (result == -1) break;
    switch (result) {
      case 'h':
        line.action = CommandLine::Action::ShowHelp;
        return line;
      case 'V':
        line.action = CommandLine::Action::ShowVersion;
        return line;
      case kFullscreen:
        line.fullscreen = true;
        break;
      case kWindow:
        line.fullscreen = false;
        break;
      case kNoSound:
        line.no_sound = true;
        break;
      case kDataDir:
        if (optarg[0] == '\0') return Refused("option '--data-dir' needs a folder: --data-dir DIR");
        line.data_dir = optarg;
        break;
      case kDaily:
        line.daily = true;
        break;
      case kBoard:
        line.no_board = std::strcmp(optarg, kNoBoard) == 0;
        if (line.no_board) {
          line.board.reset();
          break;
        }
        if (!IsBoardAddress(optarg)) {
          return Refused(std::string("option '--board' needs an address such as http://127.0.0.1:8023, or off, not '") +
                         optarg + "'");
        }
        line.board = optarg;
        break;
      default:
        return RefusedOption(result, argv);
    }
  }
  if (optind < argc) return Refused(std::string("unexpected argument '") + argv[optind] + "': the game takes only options");
  return line;
}

std::string UsageText(const Program& program) {
  return "Usage: " + std::string(program.name) +
         " [OPTION]...\n"
         "Catch the wandering runner in a walled field: a small arcade game.\n"
         "\n" +
         OptionRow("-h, --help", "show this help and leave") +
         OptionRow("-V, --version", "show the version and the licence and leave") +
         OptionRow("    --fullscreen", "start in full screen, for this run only") +
         OptionRow("    --window", "start in a window, for this run only") +
         OptionRow("    --no-sound", "play no tunes in this run") +
         OptionRow("    --data-dir DIR", program.data_dir_help) +
         OptionRow("    --daily", "play today's runner: the same game for everyone\ntoday") +
         OptionRow("    --board URL", "send this run's daily games to the board at URL;\noff sends nothing") +
         "\n"
         "Full screen, the window's size and the sound are kept in\n"
         "$XDG_CONFIG_HOME/pluck-the-nimbo/settings.ini, by default\n"
         "~/.config/pluck-the-nimbo/settings.ini. In the game F11 or Alt+Enter switches\n"
         "between window and full screen. A board set there as\n"
         "[board] address = URL receives every daily game until the line is removed.\n"
         "See man 6 pluck-the-nimbo.\n";
}

std::string VersionText(const Program& program) {
  return std::string(program.name) + " (Pluck the Nimbo) " NIMBO_VERSION
         "\n"
         "Copyright 2026 The Pluck the Nimbo developers\n"
         "Licence: MIT (Expat) <https://opensource.org/license/mit>\n"
         "This is free software: you are free to change and pass it on.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::optional<int> AnswerWithoutPlaying(const CommandLine& line, const Program& program) {
  const std::string name(program.name);
  std::string text;
  switch (line.action) {
    case CommandLine::Action::Play:
      return std::nullopt;
    case CommandLine::Action::Refuse:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(), line.refusal.c_str(),
                   name.c_str());
      return kRefusedStatus;
    case CommandLine::Action::ShowHelp:
      text = UsageText(program);
      break;
    case CommandLine::Action::ShowVersion:
      text = VersionText(program);
      break;
  }
  // A help that could not be written (a full disk, a closed pipe) is a failure too.
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: the answer could not be written: %s\n", name.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

bool IsBoardAddress(std::string_view address) {
  constexpr std::string_view kScheme = "http://";
  if (address.substr(0, kScheme.size()) != kScheme || address.size() > 2000) return false;
  const std::string_view rest = address.substr(kScheme.size());
  const std::size_t host_end = rest.find_first_of(":/");
  const std::string_view host = rest.substr(0, host_end);
  if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                          std::string_view::npos) {
    return false;
  }
  std::string_view after = host_end == std::string_view::npos ? std::string_view() : rest.substr(host_end);
  if (!after.empty() && after[0] == ':') {
    const std::size_t port_end = after.find('/');
    const std::string_view port = after.substr(1, port_end == std::string_view::npos ? std::string_view::npos : port_end - 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) > 65535) {
      return false;
    }
    after = port_end == std::string_view::npos ? std::string_view() : after.substr(port_end);
  }
  for (const char c : after) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 127) return false;
  }
  return true;
}

std::vector<std::string> OptionsForTheGame(const CommandLine& line) {
  std::vector<std::string> options;
  if (line.fullscreen) options.push_back(*line.fullscreen ? "--fullscreen" : "--window");
  if (line.no_sound) options.push_back("--no-sound");
  if (line.daily) options.push_back("--daily");
  if (line.board) options.insert(options.end(), {"--board", *line.board});
  if (line.no_board) options.insert(options.end(), {"--board", kNoBoard});
  return options;
}

}  // namespace nimbo::settings
