// SPDX-License-Identifier: MIT
// What the real window costs on every screen, for the game's framebuffer path and its
// renderer path, optionally another build of the game, beside the plain framebuffer
// programs that mark the limit, all in one run on a private Xvfb.
// Run by hand, not by the test suite (about fifteen minutes for three rounds; needs Xvfb
// and xdotool):
//   window_bench [--rounds N] [--before OTHER_NIMBO] [--limit FRAMEBUFFER_LIMIT]
//                [--sized LIMIT_SIZED] [--no-renderer] [--size WxH] [--screens A,B,...]
// The limit program shows one 104 x 8 line changing 18 times a second; the sized limit
// (run as "W H SECONDS full") draws and pushes the whole picture every time, which is the
// least memory a window of that size that shows the whole picture holds.
// --size measures another window size on an X screen just that large (the game is given
// it in its settings); the limit is then the sized limit run as "W H SECONDS rect", since
// the plain limit knows only 1280 x 960. --screens measures only the screens named
// (intro, title, menu, game, result).
// Every round measures every screen once for each program, the limit first on odd rounds
// and last on even ones, so that a machine busier at one time than at another weighs on
// them alike. For each screen a fresh game is started, led there with xdotool and watched
// for 10 s: processor time of all its threads (/proc/PID/task/*/schedstat, nanoseconds)
// and of the X server meanwhile, which serves no one else, as % of one core; the game's
// wake-ups a second (context switches of all its threads); peak resident memory (VmHWM);
// exec to the first picture in the window; in a game the time from a key to the moved
// hunter in the window. Each figure is the median of its rounds, the range in brackets.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/picture_layout.h"
#include "platform/common/window_size.h"
#include "support/x_server.h"

extern char** environ;

namespace {

using nimbo::Capture;
using nimbo::XLook;
using nimbo::XWindow;
using Clock = std::chrono::steady_clock;

constexpr double kWatchSeconds = 10;
// The field is 29 cells wide; a press lands at a random moment of the pass.
constexpr int kKeyPresses = 25;

struct Variant {
  std::string label;
  bool limit = false;  // a limit program: it has one screen, whatever the game's is
  std::string program;
  std::vector<std::string> environment;  // NAME=VALUE added for the game
  std::vector<std::string> arguments;
  std::string window_title = "Pluck the Nimbo";
};

struct Result {
  double cpu_percent = -1;  // the program's own and the X server's share together
  double own_percent = -1;
  double x_percent = -1;
  double wakeups_per_second = -1;
  double peak_megabytes = -1;
  double first_picture_ms = -1;
  double key_to_picture_ms = -1;
};

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The run time of every thread of the process, in seconds. The scheduler counts it in
// nanoseconds; /proc/PID/stat's ticks of 10 ms would be three ticks at 0.3 % over 10 s.
double CpuSeconds(pid_t pid) {
  long long nanoseconds = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long run = 0;
    if (schedstat >> run) nanoseconds += run;
  }
  return static_cast<double>(nanoseconds) / 1e9;
}

// How often the threads of the process were put to sleep or taken off the processor.
long long ContextSwitches(pid_t pid) {
  long long switches = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        switches += std::stoll(line.substr(line.find(':') + 1));
      }
    }
  }
  return switches;
}

double PeakMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return -1;
}

class Bench {
 public:
  Bench(XLook& x, std::string display, pid_t x_server, std::filesystem::path lists, nimbo::common::WindowSize size)
      : x_(x), display_(std::move(display)), x_server_(x_server), lists_(std::move(lists)), size_(size) {}

  Result Measure(const Variant& variant, const std::string& screen) {
    Result result;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("nimbo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (int field = 0; field < 5; ++field) {
      const std::string name = "highsc" + std::to_string(field) + ".dat";
      std::filesystem::copy_file(lists_ / name, folder / name, std::filesystem::copy_options::overwrite_existing);
    }
    if (size_.width > 0) {
      std::filesystem::create_directories(folder / "config" / "pluck-the-nimbo");
      std::ofstream(folder / "config" / "pluck-the-nimbo" / "settings.ini")
          << "[window]\nwidth = " << size_.width << "\nheight = " << size_.height << "\n";
    }
    const Clock::time_point exec = Clock::now();
    const pid_t pid = Start(variant, folder);
    window_ = 0;
    while (MillisSince(exec) < 10'000 && window_ == 0) {
      const std::vector<XWindow> windows = x_.WindowsNamed(variant.window_title);
      if (windows.size() != 1) continue;
      const Capture capture = x_.Grab(windows.front());
      if (std::any_of(capture.pixels.begin(), capture.pixels.end(), [](std::uint32_t p) { return p != 0; })) {
        window_ = windows.front();
        result.first_picture_ms = MillisSince(exec);
      }
    }
    if (window_ != 0) {
      if (variant.limit) {
        Wait(1);
      } else {
        LeadTo(screen);
        if (screen == "a game at level 9") result.key_to_picture_ms = KeyToPicture();
      }
      const double own = CpuSeconds(pid), x = CpuSeconds(x_server_);
      const long long switches = ContextSwitches(pid);
      const Clock::time_point start = Clock::now();
      Wait(kWatchSeconds);
      const double seconds = MillisSince(start) / 1000;
      result.own_percent = 100 * (CpuSeconds(pid) - own) / seconds;
      result.x_percent = 100 * (CpuSeconds(x_server_) - x) / seconds;
      result.cpu_percent = result.own_percent + result.x_percent;
      result.wakeups_per_second = static_cast<double>(ContextSwitches(pid) - switches) / seconds;
      result.peak_megabytes = PeakMegabytes(pid);
    }
    Stop(pid);
    std::filesystem::remove_all(folder);
    return result;
  }

 private:
  pid_t Start(const Variant& variant, const std::filesystem::path& folder) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_", 0) != 0 && entry.rfind("WAYLAND_", 0) != 0 &&
          entry.rfind("XDG_CONFIG_HOME=", 0) != 0) {
        environment.push_back(entry);
      }
    }
    environment.push_back("DISPLAY=" + display_);
    environment.push_back("SDL_AUDIODRIVER=dummy");
    // Settings of the bench's own: the player's full screen or window size would change
    // what is measured.
    environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    environment.insert(environment.end(), variant.environment.begin(), variant.environment.end());
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
      std::vector<char*> envp;
      for (std::string& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::vector<std::string> args{variant.program};
      args.insert(args.end(), variant.arguments.begin(), variant.arguments.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execve(variant.program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      Wait(0.01);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  void Key(const std::string& key) {
    const std::string window = std::to_string(window_);
    const char* argv[] = {"xdotool", "key", "--window", window.c_str(), key.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
      waitpid(pid, nullptr, 0);
    }
  }

  void Keys(const std::vector<std::string>& keys, double gap_seconds) {
    for (const std::string& key : keys) {
      Key(key);
      Wait(gap_seconds);
    }
  }

  // The keys the player presses to reach the screen, with time for each screen to settle.
  void LeadTo(const std::string& screen) {
    if (screen == "intro ripple") return;
    Keys({"Escape"}, 1.0);
    Keys({"Return"}, 1.0);
    if (screen == "title") return;
    Keys({"Escape"}, 1.0);
    if (screen == "menu") return;
    if (screen == "a game at level 9") {
      Keys({"1", "9", "Return", "0", "Return"}, 0.3);
      Wait(4);
      return;
    }
    // Slowness 2.5 never lets the runner move: it waits in the far corner to be caught.
    Keys({"1", "2", "period", "5", "Return", "0", "Return"}, 0.3);
    Wait(4);
    Keys(std::vector<std::string>(28, "Right"), 0.1);
    Keys(std::vector<std::string>(17, "Down"), 0.1);
    Wait(2);
  }

  // The median time from a key press to the window showing the hunter one cell on.
  double KeyToPicture() {
    const Capture whole = x_.Grab(window_);
    const nimbo::common::PictureLayout layout = nimbo::common::FitPicture(whole.width, whole.height);
    const auto to_window_x = [&](int x) { return layout.destination.x + x * layout.destination.width / 320; };
    const auto to_window_y = [&](int y) { return layout.destination.y + y * layout.destination.height / 200; };
    std::vector<double> times;
    // The hunter starts in the top left corner; each press moves it one cell right.
    for (int step = 0; step < kKeyPresses; ++step) {
      const int left = to_window_x(11 * step), top = to_window_y(0);
      const int width = to_window_x(11 * step + 36) - left, height = to_window_y(36) - top;
      const Capture before = x_.Grab(window_, left, top, width, height);
      const Clock::time_point pressed = Clock::now();
      Key("Right");
      while (MillisSince(pressed) < 1000) {
        if (x_.Grab(window_, left, top, width, height).pixels != before.pixels) {
          times.push_back(MillisSince(pressed));
          break;
        }
      }
      Wait(0.2);
    }
    if (times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  XLook& x_;
  std::string display_;
  pid_t x_server_;
  std::filesystem::path lists_;
  nimbo::common::WindowSize size_;  // the game's window in its settings; 0 x 0: its own choice
  XWindow window_ = 0;
};

std::string Cell(double value, const char* format) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}


double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return -1;
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of the measured values, with their range when there are several.
std::string MedianCell(const std::vector<double>& all, const char* format) {
  std::vector<double> values;
  for (double value : all) {
    if (value >= 0) values.push_back(value);
  }
  if (values.empty()) return "-";
  std::string cell = Cell(Median(values), format);
  if (values.size() > 1) {
    cell += " (" + Cell(*std::min_element(values.begin(), values.end()), format) + "-" +
            Cell(*std::max_element(values.begin(), values.end()), format) + ")";
  }
  return cell;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::filesystem::path here = std::filesystem::absolute(argv[0]).parent_path();
  std::vector<Variant> variants = {
      {"framebuffer", false, (here / "nimbo").string(), {}, {}},
      {"renderer", false, (here / "nimbo").string(), {"SDL_FRAMEBUFFER_ACCELERATION=1"}, {}},
  };
  int rounds = 3;
  nimbo::common::WindowSize size{1280, 960};
  bool other_size = false;
  std::string limit_program, sized_program, only_screens;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--no-renderer") {
      variants.erase(variants.begin() + 1);
    } else if (option == "--rounds" && value != nullptr) {
      rounds = std::max(1, std::atoi(value));
      ++i;
    } else if (option == "--before" && value != nullptr) {
      variants.push_back({"before", false, value, {}, {}});
      ++i;
    } else if (option == "--limit" && value != nullptr) {
      limit_program = value;
      ++i;
    } else if (option == "--sized" && value != nullptr) {
      sized_program = value;
      ++i;
    } else if (option == "--size" && value != nullptr &&
               std::sscanf(value, "%dx%d", &size.width, &size.height) == 2 && size.width > 0 && size.height > 0) {
      other_size = true;
      ++i;
    } else if (option == "--screens" && value != nullptr) {
      only_screens = std::string(",") + value + ",";
      ++i;
    } else {
      std::printf("usage: window_bench [--rounds N] [--before OTHER_NIMBO] [--limit FRAMEBUFFER_LIMIT] "
                  "[--sized LIMIT_SIZED] [--no-renderer] [--size WxH] [--screens intro,title,menu,game,result]\n");
      return 2;
    }
  }
  const std::vector<std::string> sized_arguments = {std::to_string(size.width), std::to_string(size.height), "60"};
  if (other_size && !sized_program.empty()) {
    std::vector<std::string> rect = sized_arguments;
    rect.push_back("rect");
    variants.push_back({"limit", true, sized_program, {"SDL_FRAMEBUFFER_ACCELERATION=0"}, rect, "limit"});
  } else if (!limit_program.empty()) {
    variants.push_back({"limit", true, limit_program, {"SDL_FRAMEBUFFER_ACCELERATION=0"}, {"rect", "60"}, "proto"});
  }
  if (!sized_program.empty()) {
    std::vector<std::string> full = sized_arguments;
    full.push_back("full");
    variants.push_back({"limit full", true, sized_program, {"SDL_FRAMEBUFFER_ACCELERATION=0"}, full, "limit"});
  }
  // On this screen the game opens its window at 1280 x 960, the size the limit programs
  // take, so that all draw the same number of pixels.
  nimbo::PrivateXServer server(other_size ? std::to_string(size.width) + "x" + std::to_string(size.height) + "x24"
                                          : "1600x1200x24");
  if (server.Display().empty()) {
    std::printf("window_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);  // for xdotool
  XLook x(server.Display());
  Bench bench(x, server.Display(), server.Pid(), here.parent_path() / "assets",
              other_size ? size : nimbo::common::WindowSize{});
  std::vector<std::string> screens;
  for (const auto& [screen, short_name] : std::vector<std::pair<std::string, std::string>>{
           {"intro ripple", "intro"}, {"title", "title"}, {"menu", "menu"}, {"a game at level 9", "game"},
           {"result banner", "result"}}) {
    if (only_screens.empty() || only_screens.find("," + short_name + ",") != std::string::npos) screens.push_back(screen);
  }
  std::printf("window %d x %d\n", size.width, size.height);
  std::fflush(stdout);  // not again from the programs started

  // results[variant][screen] holds one result a round.
  std::vector<std::vector<std::vector<Result>>> results(variants.size(), std::vector<std::vector<Result>>(screens.size()));
  std::vector<std::size_t> order;
  for (std::size_t v = 0; v < variants.size(); ++v) order.push_back(v);
  // The limits go first: every other round they go last.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t v) { return variants[v].limit; });
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t s = 0; s < screens.size(); ++s) {
      std::vector<std::size_t> turn = order;
      if (round % 2 == 1) std::reverse(turn.begin(), turn.end());
      for (const std::size_t v : turn) {
        results[v][s].push_back(bench.Measure(variants[v], screens[s]));
        const Result& r = results[v][s].back();
        std::fprintf(stderr, "round %d, %s, %s: %.2f %% (own %.2f, X %.2f), %.0f wake-ups/s, %.1f MB\n", round + 1,
                     variants[v].label.c_str(), screens[s].c_str(), r.cpu_percent, r.own_percent, r.x_percent,
                     r.wakeups_per_second, r.peak_megabytes);
      }
    }
  }

  const auto pick = [&](std::size_t v, std::size_t s, double Result::*field) {
    std::vector<double> values;
    for (const Result& r : results[v][s]) values.push_back(r.*field);
    return values;
  };
  // The limits draw the same on every screen: their figures are those of all screens.
  const auto all_screens = [&](std::size_t v, double Result::*field) {
    std::vector<double> values;
    for (std::size_t s = 0; s < screens.size(); ++s) {
      for (const Result& r : results[v][s]) values.push_back(r.*field);
    }
    return values;
  };
  const auto limit_of = [&](const char* label) -> int {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      if (variants[v].label == label) return static_cast<int>(v);
    }
    return -1;
  };
  const int limit = limit_of("limit");
  const int sized = limit_of("limit full");

  std::printf("%d round%s; each figure is the median of its rounds, the range in brackets\n", rounds, rounds > 1 ? "s" : "");
  const auto table = [&](const char* title, double Result::*field, const char* format, bool ratio) {
    std::printf("\n| %s | ", title);
    for (const Variant& variant : variants) std::printf("%s | ", variant.label.c_str());
    if (ratio && limit >= 0) std::printf("framebuffer / limit | ");
    std::printf("\n|---|");
    for (std::size_t v = 0; v < variants.size() + (ratio && limit >= 0 ? 1 : 0); ++v) std::printf("---|");
    std::printf("\n");
    for (std::size_t s = 0; s < screens.size(); ++s) {
      std::printf("| %s | ", screens[s].c_str());
      for (std::size_t v = 0; v < variants.size(); ++v) std::printf("%s | ", MedianCell(pick(v, s, field), format).c_str());
      if (ratio && limit >= 0) {
        const double game = Median(pick(0, s, field)), bare = Median(pick(static_cast<std::size_t>(limit), s, field));
        std::printf("%s | ", bare > 0 ? Cell(game / bare, "%.2f").c_str() : "-");
      }
      std::printf("\n");
    }
  };
  table("CPU, % of one core, own + X server", &Result::cpu_percent, "%.2f", true);
  table("own process, % of one core", &Result::own_percent, "%.2f", false);
  table("X server's share, % of one core", &Result::x_percent, "%.2f", false);
  table("wake-ups a second", &Result::wakeups_per_second, "%.0f", false);
  table("peak RSS, MB", &Result::peak_megabytes, "%.1f", false);
  if (sized >= 0) {
    std::printf("\n| peak RSS / limit full | framebuffer | renderer |\n|---|---|---|\n");
    const double bare = Median(all_screens(static_cast<std::size_t>(sized), &Result::peak_megabytes));
    for (std::size_t s = 0; s < screens.size(); ++s) {
      std::printf("| %s | %s | %s |\n", screens[s].c_str(), Cell(Median(pick(0, s, &Result::peak_megabytes)) / bare, "%.2f").c_str(),
                  variants[1].label == "renderer" ? Cell(Median(pick(1, s, &Result::peak_megabytes)) / bare, "%.2f").c_str() : "-");
    }
  }
  std::printf("\n| | ");
  for (const Variant& variant : variants) std::printf("%s | ", variant.label.c_str());
  std::printf("\n|---|");
  for (std::size_t v = 0; v < variants.size(); ++v) std::printf("---|");
  std::printf("\n| exec to first picture, ms (median, range of all starts) | ");
  for (std::size_t v = 0; v < variants.size(); ++v) std::printf("%s | ", MedianCell(all_screens(v, &Result::first_picture_ms), "%.0f").c_str());
  std::printf("\n| key to picture, ms (median of each round's median) | ");
  for (std::size_t v = 0; v < variants.size(); ++v) std::printf("%s | ", MedianCell(all_screens(v, &Result::key_to_picture_ms), "%.1f").c_str());
  std::printf("\n");
  return 0;
}
