#include "wlr_screencopy.h"

namespace device_platform {

namespace {

// The interfaces each message's arguments refer to, in argument order;
// plain numbers refer to none. Filled in once by DescribeScreencopy, since
// wl_output and wl_buffer live in the library loaded at run time.
const wl_interface* captureOutputTypes[3] = {};  // frame, -, output
const wl_interface* captureRegionTypes[7] = {};  // frame, -, output, x, y, w, h
const wl_interface* copyTypes[1] = {};           // buffer
const wl_interface* noTypes[4] = {};

const wl_message managerRequests[] = {
    {"capture_output", "nio", captureOutputTypes},
    {"capture_output_region", "nioiiii", captureRegionTypes},
    {"destroy", "", noTypes},
};

// A digit before the arguments is the version a message came with.
const wl_message frameRequests[] = {
    {"copy", "o", copyTypes},
    {"destroy", "", noTypes},
    {"copy_with_damage", "2o", copyTypes},
};

const wl_message frameEvents[] = {
    {"buffer", "uuuu", noTypes},   {"flags", "u", noTypes},      {"ready", "uuu", noTypes},
    {"failed", "", noTypes},       {"damage", "2uuuu", noTypes}, {"linux_dmabuf", "3uuu", noTypes},
    {"buffer_done", "3", noTypes},
};

const wl_interface frameInterface = {
    "zwlr_screencopy_frame_v1",
    static_cast<int>(kScreencopyVersion),
    3,
    frameRequests,
    7,
    frameEvents,
};

const wl_interface managerInterface = {
    "zwlr_screencopy_manager_v1",
    static_cast<int>(kScreencopyVersion),
    3,
    managerRequests,
    0,
    nullptr,
};

}  // namespace

ScreencopyInterfaces DescribeScreencopy(const wl_interface* output,
                                        const wl_interface* buffer) noexcept {
  captureOutputTypes[0] = &frameInterface;
  captureOutputTypes[2] = output;
  captureRegionTypes[0] = &frameInterface;
  captureRegionTypes[2] = output;
  copyTypes[0] = buffer;
  return ScreencopyInterfaces{&managerInterface, &frameInterface};
}

}  // namespace device_platform
