// SPDX-License-Identifier: MIT
// What the real window costs on every screen, for the game's framebuffer path and its
// renderer path side by side, and optionally for another build of the game and for the
// plain framebuffer program that marks the limit, all in one run on a private Xvfb.
// Run by hand, not by the test suite (about seven minutes; needs Xvfb and xdotool):
//   window_bench [--before OTHER_NIMBO] [--limit FRAMEBUFFER_LIMIT]
// The limit program shows one 104 x 8 line changing 18 times a second; it has one row.
// For each screen a fresh game is started, led there with xdotool and watched for 10 s:
// processor time of all its threads (/proc/PID/stat) as % of one core, peak resident
// memory (VmHWM), exec to the first picture in the window, and in a game the time from a
// key to the moved hunter in the window. Goals: <= 1 % on every screen, <= 20 MB, <= 100 ms.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/picture_layout.h"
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
  std::string program;
  std::vector<std::string> environment;  // NAME=VALUE added for the game
  std::vector<std::string> arguments;
  std::string window_title = "Pluck the Nimbo";
};

struct Result {
  double cpu_percent = -1;
  double peak_megabytes = -1;
  double first_picture_ms = -1;
  double key_to_picture_ms = -1;
};

void Wait(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// utime + stime of every thread of the process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
  Bench(XLook& x, std::string display, std::filesystem::path lists)
      : x_(x), display_(std::move(display)), lists_(std::move(lists)) {}

  Result Measure(const Variant& variant, const std::string& screen) {
    Result result;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("nimbo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (int field = 0; field < 5; ++field) {
      const std::string name = "highsc" + std::to_string(field) + ".dat";
      std::filesystem::copy_file(lists_ / name, folder / name, std::filesystem::copy_options::overwrite_existing);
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
      LeadTo(screen);
      if (screen == "a game at level 9") result.key_to_picture_ms = KeyToPicture();
      const double cpu = CpuSeconds(pid);
      const Clock::time_point start = Clock::now();
      Wait(variant.window_title == "Pluck the Nimbo" ? kWatchSeconds : kWatchSeconds - 2);
      result.cpu_percent = 100 * (CpuSeconds(pid) - cpu) / (MillisSince(start) / 1000);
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
  std::filesystem::path lists_;
  XWindow window_ = 0;
};

std::string Cell(double value, const char* format) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::filesystem::path here = std::filesystem::absolute(argv[0]).parent_path();
  std::vector<Variant> variants = {
      {"framebuffer", (here / "nimbo").string(), {}, {}},
      {"renderer", (here / "nimbo").string(), {"SDL_FRAMEBUFFER_ACCELERATION=1"}, {}},
  };
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--before") variants.push_back({"before", argv[i + 1], {}, {}});
    if (option == "--limit") {
      variants.push_back({"limit", argv[i + 1], {"SDL_FRAMEBUFFER_ACCELERATION=0"}, {"rect", "10"}, "proto"});
    }
  }
  // On this screen the game opens its window at 1280 x 960, the size the limit program
  // always takes, so that both draw the same number of pixels.
  nimbo::PrivateXServer server("1600x1200x24");
  if (server.Display().empty()) {
    std::printf("window_bench: Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", server.Display().c_str(), 1);  // for xdotool
  XLook x(server.Display());
  Bench bench(x, server.Display(), here.parent_path() / "assets");
  const std::vector<std::string> screens = {"intro ripple", "title", "menu", "a game at level 9", "result banner"};

  std::vector<std::vector<Result>> results(variants.size());
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const bool limit = variants[v].label == "limit";
    for (const std::string& screen : screens) {
      results[v].push_back(limit && screen != screens.front() ? Result{} : bench.Measure(variants[v], screen));
      std::fprintf(stderr, "%s, %s: %.2f %%\n", variants[v].label.c_str(), screen.c_str(), results[v].back().cpu_percent);
    }
  }

  std::printf("\n| CPU, %% of one core | ");
  for (const Variant& variant : variants) std::printf("%s | ", variant.label.c_str());
  std::printf("\n|---|");
  for (std::size_t v = 0; v < variants.size(); ++v) std::printf("---|");
  std::printf("\n");
  for (std::size_t s = 0; s < screens.size(); ++s) {
    std::printf("| %s | ", screens[s].c_str());
    for (std::size_t v = 0; v < variants.size(); ++v) std::printf("%s | ", Cell(results[v][s].cpu_percent, "%.2f").c_str());
    std::printf("\n");
  }
  const auto summary = [&](const char* what, auto pick, const char* format) {
    std::printf("| %s | ", what);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      double value = -1;
      for (const Result& result : results[v]) value = std::max(value, pick(result));
      std::printf("%s | ", Cell(value, format).c_str());
    }
    std::printf("\n");
  };
  summary("peak RSS, MB (largest)", [](const Result& r) { return r.peak_megabytes; }, "%.1f");
  summary("exec to first picture, ms (slowest of 5 starts)", [](const Result& r) { return r.first_picture_ms; }, "%.0f");
  std::printf("| exec to first picture, ms (median of 5 starts) | ");
  for (std::size_t v = 0; v < variants.size(); ++v) {
    std::vector<double> starts;
    for (const Result& result : results[v]) {
      if (result.first_picture_ms >= 0) starts.push_back(result.first_picture_ms);
    }
    std::sort(starts.begin(), starts.end());
    std::printf("%s | ", starts.empty() ? "-" : Cell(starts[starts.size() / 2], "%.0f").c_str());
  }
  std::printf("\n");
  summary("key to picture, ms (median)", [](const Result& r) { return r.key_to_picture_ms; }, "%.1f");
  return 0;
}
