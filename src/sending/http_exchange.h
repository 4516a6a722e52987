// SPDX-License-Identifier: MIT
// One HTTP/1.1 request over a plain TCP connection and its answer, with a deadline, for
// the few small exchanges the game has with a board: no library of the board's reaches
// the game. Addresses are http:// only; a board on the internet stands behind a TLS proxy
// that a player reaches through a local one, or on the player's own network.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace nimbo {

struct HttpAnswer {
  int status = 0;  // 0 when no answer came
  std::string body;
  std::string fault;  // why no answer came
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http://host[:port]/path
  std::string body;
  std::string content_type = "application/json";
  // Further header lines, "Name: value" each.
  std::vector<std::string> headers;
  int timeout_ms = 3000;
  // The local address to send from (a test's second player on 127.0.0.2); any by default.
  std::string source_address;
  // Set by another thread to give up at once.
  const std::atomic<bool>* cancel = nullptr;
};

HttpAnswer Exchange(const HttpRequest& request);

// The text as a JSON string, quotes included.
std::string JsonString(const std::string& utf8);
// The whole number or the string value of a key in a flat JSON object as the board
// writes it ("place":3, "error":"..."); nothing found gives -1 or an empty text.
long long JsonNumberOf(const std::string& json, const std::string& key);
std::string JsonStringOf(const std::string& json, const std::string& key);

}  // namespace nimbo
