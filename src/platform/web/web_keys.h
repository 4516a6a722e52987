// SPDX-License-Identifier: MIT
// Turns the browser's keydown and keyup events into the keyboard's InputEvents. Kept
// apart from the page so that the mapping can be checked with made-up events.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace nimbo::web {

// What the page passes on of a KeyboardEvent.
struct BrowserKey {
  std::string code;  // the physical key: "KeyA", "ArrowUp", "Numpad8" ...
  std::string key;   // what it means now, in UTF-8: "a", "\xC3\xBC", "ArrowUp", "Home" ...
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool alt_graph = false;  // AltGr, which types characters and is no shortcut
  bool repeat = false;     // the browser's own repeat of a held key
};

// One translator lives as long as the page.
class KeyTranslator {
 public:
  // A press: a KeyDown, and a Text when the key types a character of its own.
  void Down(const BrowserKey& key, std::vector<InputEvent>& events);
  void Up(const BrowserKey& key, std::vector<InputEvent>& events);
  // The page lost the keyboard (another tab or window took it): the keys held now will
  // never report their release here, so they are let go.
  void LetGoOfAll(std::vector<InputEvent>& events);

 private:
  // A number of its own for each physical key, so that a release stops its own repeat.
  int KeyNumber(const BrowserKey& key);

  std::map<std::string, int> numbers_;
  std::set<int> held_;
};

}  // namespace nimbo::web
