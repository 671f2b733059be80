// progresslog.cpp - vqbreed's progress lines read back from a log, each
// field checked against the printf format that wrote it: a field "%9.4f"
// is a number with four decimals right-aligned in nine characters, and
// only a number longer than its width stands without leading spaces.

#include "vqdata/progresslog.h"

#include <charconv>
#include <cstring>

#include "base/interfc.h"

namespace vqdata {

namespace {

// The most digits before the point of a distortion that 32-bit elements
// can give (squared differences below 2^64); longer numbers are no
// distortion of vqbreed's.
constexpr size_t MAX_INTEGER_DIGITS = 20;
// No progress line is longer than this; longer lines are skipped.
constexpr size_t MAX_LINE = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : Text_(text) {}

  bool AtEnd() const { return Pos_ == Text_.size(); }

  bool Literal(std::string_view word) {
    if (Text_.substr(Pos_, word.size()) != word) return false;
    Pos_ += word.size();
    return true;
  }

  // "%Wi" (W = width) of a number 0 .. MAX_GENERATION.
  bool Integer(size_t width, int* value) {
    size_t begin = Pos_, spaces = Spaces();
    size_t digits = Digits(6);
    if (digits == 0 || !Aligned(width, spaces, digits)) return Fail(begin);
    int v = 0;
    for (size_t i = Pos_ - digits; i < Pos_; i++) v = 10 * v + (Text_[i] - '0');
    if (v > MAX_GENERATION) return Fail(begin);
    *value = v;
    return true;
  }

  // "%W.4f" (right-aligned) or, with left, "%-W.4f": a number with four
  // decimals, negative only where allowed.
  bool Fixed(size_t width, bool left, bool negative, double* value) {
    size_t begin = Pos_, spaces = left ? 0 : Spaces();
    size_t start = Pos_;
    if (negative && Pos_ < Text_.size() && Text_[Pos_] == '-') Pos_++;
    size_t whole = Digits(MAX_INTEGER_DIGITS + 1);
    if (whole == 0 || whole > MAX_INTEGER_DIGITS || !Literal(".") || Digits(5) != 4) return Fail(begin);
    size_t length = Pos_ - start;
    if (left) {
      size_t pad = length < width ? width - length : 0;
      if (Spaces(pad) != pad) return Fail(begin);
    } else if (!Aligned(width, spaces, length)) {
      return Fail(begin);
    }
    auto [end, fault] = std::from_chars(Text_.data() + start, Text_.data() + start + length, *value);
    (void)end;
    return fault == std::errc() ? true : Fail(begin);
  }

  // "%li:%02li:%02li" of an elapsed time.
  bool Time() {
    size_t begin = Pos_;
    if (Digits(20) == 0 || !Literal(":") || Digits(3) != 2 || !Literal(":") || Digits(3) != 2) return Fail(begin);
    return true;
  }

 private:
  std::string_view Text_;
  size_t Pos_ = 0;

  bool Fail(size_t begin) {
    Pos_ = begin;
    return false;
  }

  // Takes up to limit spaces; returns how many.
  size_t Spaces(size_t limit = SIZE_MAX) {
    size_t n = 0;
    while (n < limit && Pos_ < Text_.size() && Text_[Pos_] == ' ') Pos_++, n++;
    return n;
  }

  // Takes up to limit digits; returns how many.
  size_t Digits(size_t limit) {
    size_t n = 0;
    while (n < limit && Pos_ < Text_.size() && IsDigit(Text_[Pos_])) Pos_++, n++;
    return n;
  }

  // Whether spaces and a text of length fill a right-aligned field of
  // width exactly as printf pads it.
  static bool Aligned(size_t width, size_t spaces, size_t length) {
    return length >= width ? spaces == 0 : spaces + length == width;
  }
};

// Levels 2 to 4: "%3i: " and the distortions.
bool ReadGenerationLine(Cursor c, int* generation, double* best) {
  if (!c.Integer(3, generation) || !c.Literal(": ")) return false;
  Cursor one = c;  // levels 2 and 3: the best alone, in nine characters
  if (one.Fixed(9, false, false, best)) {
    Cursor timed = one;
    if ((one.Literal(" ") && one.AtEnd()) || (timed.Literal("    ") && timed.Time() && timed.AtEnd())) return true;
  }
  // Level 4: the best six solutions, best first, each as "%.4f ".
  int count = 0;
  double value;
  while (count < 6 && c.Fixed(0, false, false, &value) && c.Literal(" ")) {
    if (count++ == 0) *best = value;
  }
  return count > 0 && c.Literal("  ") && c.Time() && c.AtEnd();
}

// Level 5 and above.
bool ReadIterationLine(Cursor c, int* generation, double* best) {
  double change, temperature;
  if (!c.Literal("Iter=") || !c.Integer(3, generation) || !c.Literal("   Error=") ||
      !c.Fixed(9, false, false, best) || !c.Literal("  Change=") || !c.Fixed(9, true, true, &change) ||
      !c.Literal(" "))
    return false;
  if (c.Literal(" Temp=") && (!c.Fixed(8, false, true, &temperature) || !c.Literal(" "))) return false;
  return c.Literal("Time: ") && c.Time() && c.AtEnd();
}

}  // namespace

bool ReadProgressLine(std::string_view line, int* generation, double* best) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > MAX_LINE) return false;
  return ReadGenerationLine(Cursor(line), generation, best) || ReadIterationLine(Cursor(line), generation, best);
}

std::vector<ProgressRun> ReadProgressLog(FILE* f, const std::string& name, int maxRuns) {
  std::vector<ProgressRun> runs;
  std::string line;
  bool tooLong = false;
  auto take = [&] {
    int g;
    double best;
    if (!tooLong && ReadProgressLine(line, &g, &best)) {
      if (runs.empty() || g <= runs.back().Generation.back()) {
        if (static_cast<int>(runs.size()) == maxRuns) {
          ErrorMessage("ERROR: The logs hold more than %d runs; plot at most %d at a time (%s).\n", maxRuns,
                       maxRuns, PrintableText(name).c_str());
          ExitProcessing(-1);
        }
        runs.emplace_back();
      }
      runs.back().Generation.push_back(g);
      runs.back().Best.push_back(best);
    }
    line.clear();
    tooLong = false;
  };
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) {
    for (const char *p = buffer, *end = buffer + got; p < end;) {
      const char* feed = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = feed != nullptr ? feed : end;
      size_t room = MAX_LINE + 2 > line.size() ? MAX_LINE + 2 - line.size() : 0;
      size_t piece = static_cast<size_t>(stop - p);
      if (piece > room) {
        tooLong = true;
        piece = room;
      }
      line.append(p, piece);
      p = stop;
      if (feed != nullptr) {
        take();
        p++;
      }
    }
  }
  if (ferror(f)) {
    ErrorMessage("ERROR: unable to read from file: %s\n", PrintableText(name).c_str());
    ExitProcessing(-1);
  }
  if (!line.empty()) take();  // a last line without its line feed
  return runs;
}

}  // namespace vqdata
