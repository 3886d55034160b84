// The overall progress of an archiver run, beside its per-member lines:
// members and bytes done of the total and a percentage.
//
// On a terminal one status line sits under the member lines and is redrawn
// in place, at most four times a second: the member under way (when the
// caller names one, e.g. "  Adding: BIG.BIN  Deflating  42%") followed by
// the totals once the run has lasted a second. A finished member's line is
// written over the status line, which is drawn again below it. When the
// output is not a terminal nothing is redrawn: a plain totals line is
// written each time another tenth of the bytes is done (from one second
// into the run on), and a last one at the end when any was written, each
// ended as the tool's lines are (LineEnd). Runs
// shorter than a second therefore print only their member lines.
//
// Used by one thread (the one that writes the archive, or extracts);
// Start before anything else, Finish once at the end.
#pragma once

#include <cstdint>
#include <string>

namespace archive {

class Progress {
 public:
  // Where the text goes and what time it is (milliseconds of a steady
  // clock); both are given for tests, the tools use the defaults.
  using Sink = void (*)(const std::string& text, void* context);
  using Clock = std::uint64_t (*)(void* context);

  // terminal: redraw in place; width: columns the status line may use.
  explicit Progress(bool terminal, int width = 79);
  Progress(bool terminal, int width, Sink sink, Clock clock, void* context);

  // The totals of the run.
  void Start(std::uint64_t members, std::uint64_t bytes);
  // The member under way, shown in place on a terminal; "" for none.
  void SetCurrent(const std::string& text);
  // Bytes of the total that are done.
  void Advance(std::uint64_t bytes);
  // Writes a finished member's line and counts the member.
  void MemberDone(const std::string& line);
  // Counts a finished member that wrote no line through this object.
  void MemberDone();
  // Writes a line that is no member's (a word about a skipped file) above
  // the status line.
  void Line(const std::string& line);
  // Takes the status line off the terminal so that a message of another
  // kind (on standard error) can be written; it comes back at the next
  // update.
  void Clear();
  // Clears the status line (terminal) or writes the last totals line.
  void Finish();

  // "3 of 10 members, 120 of 300 MB, 40%".
  std::string Totals() const;
  int Percent() const;

 private:
  void Update(bool force);
  void Draw(const std::string& text);
  void Erase();
  void Emit(const std::string& text);
  std::uint64_t Now();

  bool terminal_;
  int width_;
  bool singleByte_ = false;  // texts in code page 437 (else UTF-8)
  const char* lineEnd_;      // of plain lines: the tool's LineEnd()
  Sink sink_;
  Sink lineSink_;  // member lines when not on a terminal
  Clock clock_;
  void* context_;
  std::uint64_t start_ = 0;
  std::uint64_t lastDraw_ = 0;
  bool drawnOnce_ = false;
  std::uint64_t members_ = 0, bytes_ = 0;
  std::uint64_t membersDone_ = 0, bytesDone_ = 0;
  std::string current_;
  std::string shown_;  // the status line as it stands on the terminal
  int lastTenth_ = 0;
  bool plainWritten_ = false;
  bool finished_ = false;
};

}  // namespace archive
