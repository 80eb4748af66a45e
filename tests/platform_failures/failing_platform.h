#pragma once
// A stand-in for the device platform library that can be told to fail and
// writes down every call made to it, for tests of what the exports and the
// start-up do when the platform lets them down. It is built under the real
// library's file name (libDevicePlatform.so.1.0.0.1), so that a copy of
// libPictavo linked against it finds it as the real one finds the real one.

#include <string>

#include "platform/afx.h"
#include "platform/coredll.h"

namespace failing_platform {

// What to fail, any combination.
enum Failure : unsigned {
    kNoDisplay = 1u << 0,          // CreateDCW gives null
    kNoMemoryContext = 1u << 1,    // CreateCompatibleDC gives null
    kNoBitmap = 1u << 2,           // CreateDIBSection gives null, and no pixel memory
    kNoExtensionModule = 1u << 3,  // AfxInitExtensionModule answers 0
    kNoFrameworkObject = 1u << 4,  // the framework's operator new gives null
};

DEVICE_PLATFORM_API void Fail(unsigned failures);

// The calls made since the last time this was asked, one a line, in order:
// "CreateDCW = display", "DeleteDC(memory)". Handles are named for what
// they are; a null handle is "null".
DEVICE_PLATFORM_API std::string TakeCalls();

// What a successful block transfer writes into every byte of the bitmap.
constexpr unsigned char kScreenByte = 0x5A;

}  // namespace failing_platform
