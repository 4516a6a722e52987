// SPDX-License-Identifier: MIT
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nimbo {

// A PostgreSQL cluster of the tests' own: made by initdb and started by pg_ctl as the
// postgres user in a temporary folder, listening only on a socket in that folder, and
// stopped after the tests. Where it cannot start, Fault says why.
class PostgresCluster {
 public:
  static PostgresCluster& Shared() {
    static PostgresCluster cluster;
    return cluster;
  }
  const std::string& Fault() const { return fault_; }
  // A new empty database of the cluster, as the board's --database takes it; empty when
  // it could not be made.
  std::string NewDatabase() {
    const std::string name = "nimbo" + std::to_string(++databases_);
    if (!AsPostgres(Tool("createdb") + " -h " + folder_.string() + " -p " + kPort + " -U postgres " + name)) return {};
    return "postgresql:///" + name + "?host=" + folder_.string() + "&port=" + kPort + "&user=postgres";
  }
  void Stop() {
    if (started_) AsPostgres(Tool("pg_ctl") + " -D " + (folder_ / "data").string() + " -m fast -w stop > /dev/null");
    started_ = false;
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

 private:
  static constexpr const char* kPort = "5439";

  PostgresCluster() {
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
    const std::string data = (folder_ / "data").string();
    if (!AsPostgres(Tool("initdb") + " -D " + data + " -U postgres -A trust > " + folder_.string() + "/initdb.log 2>&1")) {
      fault_ = "PostgreSQL cannot start here: initdb failed, see " + folder_.string() + "/initdb.log";
      return;
    }
    started_ = AsPostgres(Tool("pg_ctl") + " -D " + data + " -l " + folder_.string() + "/server.log -o \"-c listen_addresses='' -k " +
                          folder_.string() + " -p " + kPort + "\" -w start > /dev/null");
    if (!started_) fault_ = "PostgreSQL cannot start here: pg_ctl start failed, see " + folder_.string() + "/server.log";
  }
  ~PostgresCluster() { Stop(); }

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
};

}  // namespace nimbo
