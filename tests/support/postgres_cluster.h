// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nimbo {

// A PostgreSQL cluster of the tests' own: made by initdb and started by pg_ctl as the
// postgres user in a temporary folder, listening only on a socket in that folder, and
// stopped after the tests. Where it cannot start, Fault says why.
//
// pg_ctl starts the server in a session of its own, so nothing that ends the test takes
// the server with it. A watchdog of the cluster's own does: a shell in a session of its
// own that waits for the end of a pipe whose other end only the test's process holds.
// When the test stops the cluster, fails, throws, aborts, is killed by ctest's timeout or
// by SIGKILL, the pipe ends, and the watchdog stops the server and removes its folder.
class PostgresCluster {
 public:
  static PostgresCluster& Shared() {
    static PostgresCluster cluster;
    return cluster;
  }
  // A cluster of its own, for the test of the watchdog; the others share one.
  PostgresCluster() { Start(); }
  ~PostgresCluster() { Stop(); }
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& Fault() const { return fault_; }
  // A new empty database of the cluster, as the board's --database takes it; empty when
  // it could not be made.
  std::string NewDatabase() {
    const std::string name = "nimbo" + std::to_string(++databases_);
    if (!AsPostgres(Tool("createdb") + " -h " + folder_.string() + " -p " + kPort + " -U postgres " + name)) return {};
    return "postgresql:///" + name + "?host=" + folder_.string() + "&port=" + kPort + "&user=postgres";
  }
  // Ends the watchdog's pipe and waits while it stops the server and removes the folder.
  void Stop() {
    if (watchdog_ > 0) {
      close(watch_);
      waitpid(watchdog_, nullptr, 0);
    }
    watchdog_ = -1;
    started_ = false;
  }

 private:
  static constexpr const char* kPort = "5439";

  void Start() {
    const passwd* postgres = getpwnam("postgres");
    if (getuid() != 0 || postgres == nullptr) {
      fault_ = "PostgreSQL cannot start here: the tests make their cluster as the postgres user, which needs root";
      return;
    }
    if (Tool("initdb").empty()) {
      fault_ = "PostgreSQL cannot start here: initdb is not installed (Debian's postgresql)";
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "nimbo-postgres-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chown(pattern.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
      fault_ = "PostgreSQL cannot start here: no folder for the cluster";
      return;
    }
    folder_ = pattern;
    if (!StartWatchdog()) {
      fault_ = "PostgreSQL cannot start here: no watchdog to stop it after the tests";
      std::filesystem::remove_all(folder_);
      return;
    }
    const std::string data = (folder_ / "data").string();
    if (!AsPostgres(Tool("initdb") + " -D " + data + " -U postgres -A trust > " + folder_.string() + "/initdb.log 2>&1")) {
      fault_ = "PostgreSQL cannot start here: initdb failed, see " + folder_.string() + "/initdb.log";
      return;
    }
    started_ = AsPostgres(Tool("pg_ctl") + " -D " + data + " -l " + folder_.string() + "/server.log -o \"-c listen_addresses='' -k " +
                          folder_.string() + " -p " + kPort + "\" -w start > /dev/null");
    if (!started_) fault_ = "PostgreSQL cannot start here: pg_ctl start failed, see " + folder_.string() + "/server.log";
  }
  // Started before the cluster is made, so that a test ended at any moment leaves nothing.
  bool StartWatchdog() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const std::string pg_ctl = Tool("pg_ctl");
    const std::string folder = folder_.string();
    const char* script =
        "exec > /dev/null 2>&1; cat; runuser -u postgres -- \"$1\" -D \"$2/data\" -m fast -w stop; rm -rf \"$2\"";
    watchdog_ = fork();
    if (watchdog_ == 0) {
      setsid();
      dup2(ends[0], STDIN_FILENO);
      execl("/bin/sh", "sh", "-c", script, "sh", pg_ctl.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    if (watchdog_ < 0) {
      close(ends[1]);
      return false;
    }
    watch_ = ends[1];
    return true;
  }

  // Debian keeps the server's programs in a folder of their version.
  static std::string Tool(const std::string& name) {
    std::error_code unknown;
    for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", unknown)) {
      const std::filesystem::path tool = version.path() / "bin" / name;
      if (std::filesystem::exists(tool)) return tool.string();
    }
    return {};
  }
  static bool AsPostgres(const std::string& command) { return std::system(("runuser -u postgres -- " + command).c_str()) == 0; }

  std::filesystem::path folder_;
  std::string fault_;
  bool started_ = false;
  int databases_ = 0;
  pid_t watchdog_ = -1;
  int watch_ = -1;
};

}  // namespace nimbo
