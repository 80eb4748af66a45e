// Reading the display through the graphics stand-in exactly as the capture
// does, and saying where a result parts from what a correct read gives.
// Shared by the tests of every display backend.
#ifndef TESTS_PLATFORM_DISPLAY_TESTING_H
#define TESTS_PLATFORM_DISPLAY_TESTING_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/coredll.h"
#include "xvfb_server.h"

namespace display_test {

using Bytes = std::vector<std::uint8_t>;
using ColorAt = std::function<test_support::Rgb(int x, int y)>;

// A transfer into a fresh width x height DIB section: BitBlt(memory, x, y,
// cx, cy, display, x1, y1), with the steps and release order of the
// capture.
struct Transfer {
  LONG width;
  LONG height;
  int x, y, cx, cy, x1, y1;
};

// The capture's band of rows rows: 240 columns from display row 26.
Transfer Band(LONG rows);

// The bitmap's bytes after the transfer, or empty with why set when a step
// failed. Safe in a forked child: it records nothing with the test
// framework.
Bytes TransferBytes(const Transfer& transfer, std::string& why);

// The same, recording a failed step as a test failure.
Bytes Capture(const Transfer& transfer);

// What a correct transfer leaves in the bitmap, worked out pixel by pixel:
// a bitmap pixel gets the screen's colour when it lies in the requested
// rectangle and its source pixel lies on the width x height screen; all
// else stays zero.
Bytes Expected(const Transfer& transfer, int screenWidth, int screenHeight, const ColorAt& colorAt);

// The first differing byte, said as a position in the bitmap; empty when the
// two are the same.
std::string FirstDifference(const Bytes& have, const Bytes& want, const Transfer& transfer);

// What GetDisplayBackend answers now, about this thread's last call.
struct BackendAnswer {
  bool answered;
  std::string backend;
  std::string description;
};
BackendAnswer AskDisplayBackend();

}  // namespace display_test

#endif  // TESTS_PLATFORM_DISPLAY_TESTING_H
