// SPDX-License-Identifier: MIT
#include "sending/http_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nimbo {
namespace {

// Answers of a board are small; one larger than this is none.
constexpr std::size_t kLargestAnswer = 1 << 20;
constexpr int kSliceMs = 100;

struct Url {
  std::string host, port = "80", path = "/";
};

bool ParseUrl(const std::string& text, Url& url) {
  constexpr std::string_view kScheme = "http://";
  if (text.rfind(kScheme, 0) != 0) return false;
  const std::string rest = text.substr(kScheme.size());
  const std::size_t path_start = rest.find('/');
  const std::string authority = rest.substr(0, path_start);
  if (path_start != std::string::npos) url.path = rest.substr(path_start);
  const std::size_t colon = authority.find(':');
  url.host = authority.substr(0, colon);
  if (colon != std::string::npos) url.port = authority.substr(colon + 1);
  return !url.host.empty() && !url.port.empty();
}

class Socket {
 public:
  explicit Socket(int descriptor) : descriptor_(descriptor) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

using Clock = std::chrono::steady_clock;

// Waits for the socket in slices, so that a cancel is heard; false at the deadline.
bool WaitFor(int descriptor, short events, Clock::time_point deadline, const std::atomic<bool>* cancel) {
  for (;;) {
    if (cancel != nullptr && cancel->load()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd look{descriptor, events, 0};
    const int ready = poll(&look, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::string Connect(const HttpRequest& request, const Url& url, Clock::time_point deadline, int& descriptor) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found); error != 0) {
    return "the board's address \"" + url.host + "\" is not known: " + gai_strerror(error);
  }
  std::string fault = "the board could not be reached";
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int candidate = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (candidate < 0) continue;
    bool bound = true;
    if (!request.source_address.empty() && at->ai_family == AF_INET) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      bound = inet_pton(AF_INET, request.source_address.c_str(), &source.sin_addr) == 1 &&
              bind(candidate, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
    }
    if (bound && (connect(candidate, at->ai_addr, at->ai_addrlen) == 0 ||
                  (errno == EINPROGRESS && WaitFor(candidate, POLLOUT, deadline, request.cancel)))) {
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        descriptor = candidate;
        freeaddrinfo(found);
        return {};
      }
      fault = std::string("the board could not be reached: ") + std::strerror(error);
    }
    close(candidate);
  }
  freeaddrinfo(found);
  return fault;
}

void ReadAnswer(const std::string& bytes, HttpAnswer& answer) {
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (bytes.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos || bytes.size() < 12) {
    answer.fault = "the board's answer is not HTTP";
    return;
  }
  answer.status = std::atoi(bytes.c_str() + 9);
  answer.body = bytes.substr(head_end + 4);
}

}  // namespace

HttpAnswer Exchange(const HttpRequest& request) {
  HttpAnswer answer;
  Url url;
  if (!ParseUrl(request.url, url)) {
    answer.fault = "\"" + request.url + "\" is not an http:// address";
    return answer;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
  int descriptor = -1;
  if (std::string fault = Connect(request, url, deadline, descriptor); !fault.empty()) {
    answer.fault = fault;
    return answer;
  }
  const Socket socket(descriptor);
  std::string out = request.method + " " + url.path + " HTTP/1.1\r\nHost: " + url.host + ":" + url.port +
                    "\r\nConnection: close\r\n";
  for (const std::string& header : request.headers) out += header + "\r\n";
  if (!request.body.empty() || request.method == "POST") {
    out += "Content-Type: " + request.content_type + "\r\nContent-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  out += "\r\n" + request.body;
  for (std::size_t sent = 0; sent < out.size();) {
    if (!WaitFor(descriptor, POLLOUT, deadline, request.cancel)) {
      answer.fault = "the board took too long to take the request";
      return answer;
    }
    const ssize_t count = send(descriptor, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
      // The board may answer and close before taking all of a request it refuses.
      break;
    }
    if (count > 0) sent += static_cast<std::size_t>(count);
  }
  std::string in;
  char buffer[4096];
  for (;;) {
    if (!WaitFor(descriptor, POLLIN, deadline, request.cancel)) {
      answer.fault = "the board took too long to answer";
      return answer;
    }
    const ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      if (!in.empty()) break;
      answer.fault = std::string("the board's answer broke off: ") + std::strerror(errno);
      return answer;
    }
    in.append(buffer, static_cast<std::size_t>(count));
    if (in.size() > kLargestAnswer) break;
  }
  ReadAnswer(in, answer);
  return answer;
}

std::string JsonString(const std::string& utf8) {
  std::string text = "\"";
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

long long JsonNumberOf(const std::string& json, const std::string& key) {
  const std::string mark = "\"" + key + "\":";
  const std::size_t at = json.find(mark);
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const long long value = std::strtoll(json.c_str() + at + mark.size(), &end, 10);
  return end == json.c_str() + at + mark.size() ? -1 : value;
}

std::string JsonStringOf(const std::string& json, const std::string& key) {
  const std::string mark = "\"" + key + "\":\"";
  std::size_t at = json.find(mark);
  if (at == std::string::npos) return {};
  std::string value;
  for (at += mark.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] == '\\' && at + 1 < json.size()) ++at;
    value += json[at];
  }
  return value;
}

}  // namespace nimbo
