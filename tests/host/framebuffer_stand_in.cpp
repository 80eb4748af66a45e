// Stands in for a framebuffer device in a process started with it in
// LD_PRELOAD, since the machines the tests run on have none: opening
// /dev/fb0 opens the file PICTAVO_TEST_FB_MEMORY instead, and the two
// screen-info ioctls on what that returns answer as a driver would, from
// PICTAVO_TEST_FB_VAR ("xres,yres,xres_virtual,yres_virtual,xoffset,
// yoffset,bits_per_pixel,red offset,red length,green offset,green length,
// blue offset,blue length") and PICTAVO_TEST_FB_FIX ("line_length,smem_len,
// type,visual"). Everything else goes to the C library. At exit, the
// number of stand-in descriptors left open is written to the file
// PICTAVO_TEST_FB_OPEN_AT_EXIT names, if any.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kDevice[] = "/dev/fb0";
constexpr int kMaxFd = 4096;
std::array<std::atomic<bool>, kMaxFd> standingIn{};

// The numbers of variable, comma-separated; false when there are not count.
bool Numbers(const char* variable, unsigned* values, int count) {
  const char* text = std::getenv(variable);
  for (int i = 0; i < count; ++i) {
    if (text == nullptr || *text == '\0')
      return false;
    char* end = nullptr;
    values[i] = static_cast<unsigned>(std::strtoul(text, &end, 10));
    text = *end == ',' ? end + 1 : end;
  }
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Open(const char* name, const char* path, int flags, mode_t mode) {
  using OpenFunction = int (*)(const char*, int, ...);
  const char* memory = std::getenv("PICTAVO_TEST_FB_MEMORY");
  const bool device = std::strcmp(path, kDevice) == 0 && memory != nullptr;
  const int fd = Next<OpenFunction>(name)(device ? memory : path, flags, mode);
  if (fd >= 0 && fd < kMaxFd)
    standingIn[static_cast<size_t>(fd)] = device;
  return fd;
}

// open's mode argument, present only when the flags may create a file.
int OpenWithArguments(const char* name, const char* path, int flags, va_list arguments) {
  const bool creates = (flags & (O_CREAT | O_TMPFILE)) != 0;
  return Open(name, path, flags, creates ? static_cast<mode_t>(va_arg(arguments, int)) : 0);
}

bool VariableInfo(fb_var_screeninfo& screen) {
  unsigned v[13];
  if (!Numbers("PICTAVO_TEST_FB_VAR", v, 13))
    return false;
  screen.xres = v[0];
  screen.yres = v[1];
  screen.xres_virtual = v[2];
  screen.yres_virtual = v[3];
  screen.xoffset = v[4];
  screen.yoffset = v[5];
  screen.bits_per_pixel = v[6];
  screen.red = {v[7], v[8], 0};
  screen.green = {v[9], v[10], 0};
  screen.blue = {v[11], v[12], 0};
  return true;
}

bool FixedInfo(fb_fix_screeninfo& fixed) {
  unsigned f[4];
  if (!Numbers("PICTAVO_TEST_FB_FIX", f, 4))
    return false;
  fixed.line_length = f[0];
  fixed.smem_len = f[1];
  fixed.type = f[2];
  fixed.visual = f[3];
  return true;
}

// What the ioctl writes to its argument, or EINVAL when the environment
// does not say.
template <typename Info>
int Answer(bool (*describe)(Info&), void* argument) {
  Info info{};
  if (!describe(info)) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(argument, &info, sizeof info);
  return 0;
}

__attribute__((destructor)) void SayWhatIsLeftOpen() {
  const char* report = std::getenv("PICTAVO_TEST_FB_OPEN_AT_EXIT");
  if (report == nullptr)
    return;
  int open = 0;
  for (const std::atomic<bool>& flag : standingIn)
    open += flag ? 1 : 0;
  const std::string text = std::to_string(open) + "\n";
  const int fd = ::open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)!write(fd, text.data(), text.size());
    ::close(fd);
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int close(int fd) {
  if (fd >= 0 && fd < kMaxFd)
    standingIn[static_cast<size_t>(fd)] = false;
  using CloseFunction = int (*)(int);
  return Next<CloseFunction>("close")(fd);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = OpenWithArguments("open", path, flags, arguments);
  va_end(arguments);
  return fd;
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int fd = OpenWithArguments("open64", path, flags, arguments);
  va_end(arguments);
  return fd;
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  return Open("open", path, flags, 0);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  return Open("open64", path, flags, 0);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (fd >= 0 && fd < kMaxFd && standingIn[static_cast<size_t>(fd)]) {
    if (request == FBIOGET_VSCREENINFO)
      return Answer(VariableInfo, argument);
    if (request == FBIOGET_FSCREENINFO)
      return Answer(FixedInfo, argument);
  }
  using IoctlFunction = int (*)(int, unsigned long, ...);
  return Next<IoctlFunction>("ioctl")(fd, request, argument);
}

}  // extern "C"
