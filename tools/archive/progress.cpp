// The overall progress line of PKZIP and PKUNZIP.
#include "tools/archive/progress.h"

#include <chrono>
#include <cstdio>

#include "tools/archive/archive_common.h"

namespace archive {

namespace {

// Redraws on a terminal are at least this far apart; totals wait until the
// run has lasted the delay.
constexpr std::uint64_t RedrawMillis = 250;
constexpr std::uint64_t TotalsDelayMillis = 1000;

void WriteOut(const std::string& text, void*) {
  OutText(text);
}
void WriteBuffered(const std::string& text, void*) {
  OutBuffered(text);
}

std::uint64_t SteadyMillis(void*) {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Columns a text takes: one a byte in code page 437, one a character in
// UTF-8.
std::size_t Columns(const std::string& s, bool singleByte) {
  if (singleByte) return s.size();
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The text cut to at most width columns, never inside a UTF-8 character.
std::string CutToColumns(const std::string& s, std::size_t width, bool singleByte) {
  if (singleByte) return s.size() > width ? s.substr(0, width) : s;
  std::size_t cols = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) {
      if (cols == width) return s.substr(0, i);
      ++cols;
    }
  }
  return s;
}

// Bytes in the unit that suits the total: "120 of 300 MB".
std::string BytesOf(std::uint64_t done, std::uint64_t total) {
  static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
  int u = 0;
  std::uint64_t scale = 1;
  while (u < 4 && total / scale >= 10000) {
    scale *= 1000;
    ++u;
  }
  return std::to_string(done / scale) + " of " + std::to_string(total / scale) + " " + units[u];
}

}  // namespace

Progress::Progress(bool terminal, int width)
    : Progress(terminal, width, WriteOut, SteadyMillis, nullptr) {
  singleByte_ = OutputIsCp437();
  lineSink_ = WriteBuffered;
}

Progress::Progress(bool terminal, int width, Sink sink, Clock clock, void* context)
    : terminal_(terminal),
      width_(width > 10 ? width : 10),
      lineEnd_(LineEnd()),
      sink_(sink),
      lineSink_(sink),
      clock_(clock),
      context_(context) {}

std::uint64_t Progress::Now() {
  return clock_(context_);
}

void Progress::Emit(const std::string& text) {
  sink_(text, context_);
}

void Progress::Start(std::uint64_t members, std::uint64_t bytes) {
  members_ = members;
  bytes_ = bytes;
  start_ = Now();
}

int Progress::Percent() const {
  if (bytes_ == 0) return members_ == 0 ? 100 : static_cast<int>(membersDone_ * 100 / members_);
  std::uint64_t done = bytesDone_ < bytes_ ? bytesDone_ : bytes_;
  return static_cast<int>(static_cast<long double>(done) * 100.0L /
                          static_cast<long double>(bytes_));
}

std::string Progress::Totals() const {
  return std::to_string(membersDone_) + " of " + std::to_string(members_) + " members, " +
         BytesOf(bytesDone_, bytes_) + ", " + std::to_string(Percent()) + "%";
}

void Progress::SetCurrent(const std::string& text) {
  if (text == current_) return;
  current_ = text;
  Update(false);
}

void Progress::Advance(std::uint64_t bytes) {
  bytesDone_ += bytes;
  Update(false);
}

void Progress::MemberDone(const std::string& line) {
  ++membersDone_;
  current_.clear();
  Line(line);
}

void Progress::MemberDone() {
  ++membersDone_;
  current_.clear();
  Update(false);
}

void Progress::Line(const std::string& line) {
  if (!terminal_) {
    lineSink_(line + lineEnd_, context_);
    Update(false);
    return;
  }
  // The line takes the status line's place; the status comes back below it.
  std::string text = shown_.empty() ? line : "\r" + line;
  std::size_t cols = Columns(line, singleByte_), shownCols = Columns(shown_, singleByte_);
  if (cols < shownCols) text.append(shownCols - cols, ' ');
  Emit(text + "\n");
  shown_.clear();
  Update(false);
}

void Progress::Clear() {
  if (terminal_) Erase();
}

void Progress::Finish() {
  if (finished_) return;
  finished_ = true;
  if (terminal_) {
    Erase();
    return;
  }
  if (plainWritten_ && lastTenth_ < 10 && Percent() == 100)
    Emit("   Total: " + Totals() + lineEnd_);
}

// Draws the status line when it is due (or at once when forced).
void Progress::Update(bool force) {
  if (finished_) return;
  std::uint64_t now = Now();
  bool totalsDue = now - start_ >= TotalsDelayMillis;
  if (!terminal_) {
    // A line at each tenth passed, from one second into the run on.
    int tenth = Percent() / 10;
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    if (!totalsDue) return;
    plainWritten_ = true;
    Emit("   Total: " + Totals() + lineEnd_);
    return;
  }
  if (!force && drawnOnce_ && now - lastDraw_ < RedrawMillis) return;
  std::string text;
  if (!current_.empty()) text = current_;
  if (totalsDue && members_ > 1)
    text += current_.empty() ? "   Total: " + Totals() : "  [" + Totals() + "]";
  text = CutToColumns(text, static_cast<std::size_t>(width_), singleByte_);
  if (text == shown_) return;
  Draw(text);
  lastDraw_ = now;
  drawnOnce_ = true;
}

void Progress::Draw(const std::string& text) {
  std::size_t cols = Columns(text, singleByte_), shownCols = Columns(shown_, singleByte_);
  std::string out = "\r" + text;
  if (cols < shownCols) {
    // Blank the rest of the longer old line, then come back to its end.
    out.append(shownCols - cols, ' ');
    out += "\r" + text;
  }
  Emit(out);
  shown_ = text;
}

void Progress::Erase() {
  if (shown_.empty()) return;
  Emit("\r" + std::string(Columns(shown_, singleByte_), ' ') + "\r");
  shown_.clear();
}

}  // namespace archive
