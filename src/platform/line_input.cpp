// SPDX-License-Identifier: MIT
// Line input: the prompt, the typed line with its echo, and the answer formed from it.
#include "platform/line_input.h"

#include <vector>

#include "platform/decimal_text.h"
#include "platform/keyboard.h"
#include "platform/services.h"

namespace nimbo {

namespace platform {

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool OnlyBlanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Sign, digits and at most one decimal point, with a digit somewhere: "7", "-3", "+0.5",
// ".5", "2." Players answer with a level or a field number, so an exponent ("1E3") is not
// a number here but a typing slip, and the line is asked again.
bool IsNumberText(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digit_seen = false;
  bool point_seen = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digit_seen = true;
    } else if (text[i] == '.' && !point_seen) {
      point_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen;
}

}  // namespace

std::optional<LineAnswer> AnswerOfLine(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsBlankOrTab(line[start])) ++start;
  const std::string_view rest = line.substr(start);
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t closing = rest.find('"', 1);
    if (closing == std::string_view::npos) return LineAnswer{std::string(rest.substr(1)), true};
    if (!OnlyBlanks(rest.substr(closing + 1))) return std::nullopt;
    return LineAnswer{std::string(rest.substr(1, closing - 1)), true};
  }
  // A comma would start a second answer, and only one is asked for.
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t last = rest.find_last_not_of(' ');
  return LineAnswer{std::string(last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1)),
                    false};
}

std::optional<double> NumberOfAnswer(const LineAnswer& answer) {
  // An empty line gives 0, as a machine's line input always has: Enter alone is the
  // quickest answer, and the game asks again when 0 is out of range.
  if (answer.text.empty() && !answer.quoted) return 0.0;
  // A quoted answer is a text, however it reads.
  if (answer.quoted || !IsNumberText(answer.text)) return std::nullopt;
  return DecimalValue(answer.text);
}

}  // namespace platform

namespace {

// The answer stops at the end of the screen row it started on: the player sees the whole
// line at once, and the game's answers (a digit, a name of ten letters) fit with room.
// Keys past that are ignored. On the bottom row the last column stays free, since a
// character there would scroll the screen under the line.
int RoomFrom(int row, int column) { return kTextColumns - column + (row < kTextRows ? 1 : 0); }

struct TypedLine {
  int row = 1;
  int first_column = 1;
  std::string text;
};

std::string EchoOf(char c) { return c == '\t' ? std::string(" ") : std::string(1, c); }

void TypeCharacter(TypedLine& line, char c) {
  if (static_cast<int>(line.text.size()) >= RoomFrom(line.row, line.first_column)) return;
  PlaceCursor(line.row, line.first_column + static_cast<int>(line.text.size()));
  PrintText(EchoOf(c), false);
  line.text.push_back(c);
}

void EraseCharacter(TypedLine& line) {
  if (line.text.empty()) return;
  line.text.pop_back();
  const int column = line.first_column + static_cast<int>(line.text.size());
  PlaceCursor(line.row, column);
  PrintText(" ", false);
  PlaceCursor(line.row, column);
}

// Keys without a character (arrows), Esc and other control keys do nothing in a line.
bool IsTypedCharacter(const std::string& key) {
  if (key.size() != 1) return false;
  const auto c = static_cast<unsigned char>(key[0]);
  return c >= 0x20 || key[0] == '\t';
}

std::string TypeLine() {
  // A prompt that leaves no room on its row has the line start on the next.
  if (RoomFrom(CursorRow(), CursorColumn()) == 0) PrintText("", true);
  TypedLine line{CursorRow(), CursorColumn(), {}};
  for (;;) {
    const std::string key = platform::WaitForKeyText();
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace) {
      EraseCharacter(line);
    } else if (IsTypedCharacter(key)) {
      TypeCharacter(line, key[0]);
    }
  }
  PlaceCursor(line.row, line.first_column + static_cast<int>(line.text.size()));
  PrintText("", true);
  return line.text;
}

void ShowPrompt(std::string_view prompt, bool question_mark) {
  PrintText(prompt, false);
  if (question_mark) PrintText("? ", false);
}

// Asks until a line is accepted. After a refusal the message stands at the start of the
// row below the line, and the prompt again at the start of the row below the message.
std::string AcceptedLine(std::string_view prompt, bool question_mark, bool (*accepts)(const std::string& line)) {
  ShowPrompt(prompt, question_mark);
  for (;;) {
    std::string line = TypeLine();
    if (accepts(line)) return line;
    PrintText(platform::kRefusal, true);
    ShowPrompt(prompt, question_mark);
  }
}

bool HasAnswer(const std::string& line) { return platform::AnswerOfLine(line).has_value(); }

bool HasNumber(const std::string& line) {
  const std::optional<platform::LineAnswer> answer = platform::AnswerOfLine(line);
  return answer && platform::NumberOfAnswer(*answer);
}

}  // namespace

std::string ReadLine(std::string_view prompt, bool question_mark) {
  return platform::AnswerOfLine(AcceptedLine(prompt, question_mark, HasAnswer))->text;
}

double ReadNumber(std::string_view prompt, bool question_mark) {
  const std::optional<platform::LineAnswer> answer = platform::AnswerOfLine(AcceptedLine(prompt, question_mark, HasNumber));
  return *platform::NumberOfAnswer(*answer);
}

}  // namespace nimbo
