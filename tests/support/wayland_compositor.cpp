/*
 * Starts a headless Sway or the project's bare compositor as a child process, waits until it can
 * take clients, and tears it down with its folder. Both constructors make a private folder, fork,
 * and then wait for a sign of life: socket files for Sway, a line on a pipe for the other. They
 * report trouble through error_ instead of throwing, so a caller asks Started() before using the
 * socket path. The process id and the folder are stored as soon as they exist, which lets the
 * destructors clean up after a start that stopped halfway.
 */
#include "wayland_compositor.h"

#include "requirements.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "programs.h"

namespace test_support {

namespace {

constexpr char kTestUser[] = "pictavo-test";
constexpr auto kStartTimeout = std::chrono::seconds(30);

// The user Sway runs as when this process is root, created when missing.
// Another test creating it at the same moment is no failure: the user is
// there either way.
bool TestUser(uid_t& uid, gid_t& gid, std::string& error) {
  passwd* entry = getpwnam(kTestUser);
  if (entry == nullptr) {
    const std::string useradd =
        FindOnPath("useradd").empty() ? "/usr/sbin/useradd" : FindOnPath("useradd");
    std::string output;
    // The exit status is not looked at: the second lookup decides, and the output only serves the
    // error message.
    RunProgram(useradd,
               {"useradd", "--system", "--user-group", "--no-create-home", "--shell",
                "/usr/sbin/nologin", kTestUser},
               {}, &output);
    entry = getpwnam(kTestUser);
    if (entry == nullptr) {
      error = std::string("Sway refuses to run as root, and the user ") + kTestUser +
              " to run it as could not be created: " + output;
      return false;
    }
  }
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  return true;
}

// The pattern as a binary PPM, which swaybg loads through gdk-pixbuf.
bool WritePattern(const std::string& path) {
  // The header ends with the highest channel value, 255, and one newline; three raw bytes per
  // pixel follow, row by row from the top, 480 * 800 * 3 = 1,152,000 in all. Binary mode keeps
  // them unaltered.
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kPatternWidth << " " << kPatternHeight << "\n255\n";
  for (int y = 0; y < kPatternHeight; ++y) {
    for (int x = 0; x < kPatternWidth; ++x) {
      const Rgb c = ExpectedPatternColor(x, y);
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  }
  return static_cast<bool>(out);
}

// Asks with SIGTERM, polls 500 times at 10 ms, then kills. Each way out for a live child goes
// through waitpid, so no zombie stays behind. The guard on pid matters: kill with -1 would signal
// every process this user may signal, and with 0 the whole process group.
void Stop(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {  // 5 seconds, then no more asking
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A folder of its own in the temporary folder, or empty.
std::string MakeFolder(const char* prefix) {
  std::string folder = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}

void RemoveFolder(const std::string& folder) {
  // Empty means MakeFolder failed or was never reached, so there is nothing to remove.
  if (folder.empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

SwayCompositor::SwayCompositor(int width, int height) { Start(width, height); }

void SwayCompositor::Start(int width, int height) {
  const std::string sway = FindOnPath("sway");
  if (sway.empty() || FindOnPath("swaybg").empty() || FindOnPath("swaymsg").empty()) {
    error_ =
        "Sway is not installed (no sway, swaybg or swaymsg on PATH); install the Debian "
        "packages sway and swaybg: apt-get install -y sway swaybg";
    // Where every requirement must be met, a missing Sway fails.
    unavailable_ = !RequirementsAreMandatory();
    return;
  }
  const bool asRoot = geteuid() == 0;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (asRoot && !TestUser(uid, gid, error_)) {
    unavailable_ = true;
    return;
  }
  const std::string folder = MakeFolder("pictavo-sway");
  if (folder.empty()) {
    error_ = "cannot make a runtime folder for Sway";
    return;
  }
  // Set before anything is written there, so the destructor removes the folder on each early
  // return below.
  folder_ = folder;
  const std::string pattern = folder_ + "/pattern.ppm";
  const std::string config = folder_ + "/config";
  const std::string log = folder_ + "/sway.log";
  {
    std::ofstream out(config);
    out << "xwayland disable\n"
        << "output HEADLESS-1 resolution " << width << "x" << height << " position 0 0 bg "
        << pattern << " center #000000\n";
  }
  // mkdtemp makes the folder with mode 0700, so as root it must be handed over, or the user Sway
  // runs as could neither read its config nor create its sockets.
  if (!WritePattern(pattern) ||
      (asRoot && (chown(folder_.c_str(), uid, gid) != 0 || chown(pattern.c_str(), uid, gid) != 0 ||
                  chown(config.c_str(), uid, gid) != 0))) {
    error_ = "cannot prepare Sway's runtime folder " + folder_;
    return;
  }

  // Everything the child needs is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> environment = {
      "XDG_RUNTIME_DIR=" + folder_,
      "HOME=" + folder_,
      "WLR_BACKENDS=headless",
      "WLR_LIBINPUT_NO_DEVICES=1",
      "WLR_RENDERER=pixman",
      std::string("PATH=") +
          (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin")};
  // This is Sway's whole environment: apart from PATH nothing is inherited, so a desktop session's
  // own display variables do not reach it. The environment and arguments vectors must stay
  // unchanged until execve, since envp and argv point into them.
  std::vector<char*> envp = PointersTo(environment);
  std::vector<std::string> arguments = {"sway", "-c", config};
  std::vector<char*> argv = PointersTo(arguments);
  // Opened by the parent, before the change of user; the child inherits the descriptor and needs
  // no rights on the file.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
    // The user goes last: once setuid has given up root, setgroups and setgid would be refused.
    if (asRoot && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(126);
    }
    // After the change of user, which would clear it: stop Sway when the
    // test process dies without running destructors.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died between fork and prctl sends no signal any more; a changed parent id
    // reveals that case.
    if (getppid() != parent)
      _exit(0);
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    if (chdir(folder.c_str()) != 0)
      _exit(126);
    execve(sway.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (logFd >= 0)
    close(logFd);
  if (pid < 0) {
    error_ = "fork failed";
    return;
  }
  pid_ = pid;
  // On failure the log is read before the folder can go. Stop does nothing if WaitForSockets has
  // already reaped the child and set pid_ to -1. Clearing socketPath_ keeps Started() false even
  // when the Wayland socket appeared but the command socket did not.
  if (!WaitForSockets()) {
    error_ += "; Sway's output:\n" + ReadTextFile(log);
    Stop(pid_);
    pid_ = -1;
    socketPath_.clear();
  }
}

// Sway makes its Wayland socket (wayland-1 and up) and its command socket
// in the runtime folder once it takes clients.
bool SwayCompositor::WaitForSockets() {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    // With an error code given, a folder that cannot be read yields an empty loop, and the next
    // round tries again.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      const std::string name = entry.path().filename().string();
      // Other files can share the prefix, such as the lock file wayland-1.lock beside the socket
      // wayland-1; only real sockets count.
      if (!entry.is_socket(ignored))
        continue;
      if (name.rfind("wayland-", 0) == 0)
        socketPath_ = entry.path().string();
      if (name.rfind("sway-ipc.", 0) == 0)
        ipcSocketPath_ = entry.path().string();
    }
    // Both are needed: clients connect to the first, and Command() talks through the second. They
    // may turn up in different rounds, as the members keep what was found.
    if (!socketPath_.empty() && !ipcSocketPath_.empty())
      return true;
    // This call reaps the child, so its id may be reused; forgetting it keeps Stop from signalling
    // a stranger.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "Sway ended before it took clients";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = "Sway made no sockets within 30 seconds";
  return false;
}

// Sway is stopped first, so that it no longer uses the folder while it is being removed.
SwayCompositor::~SwayCompositor() {
  Stop(pid_);
  RemoveFolder(folder_);
}

std::string SwayCompositor::SocketName() const {
  return std::filesystem::path(socketPath_).filename().string();
}

// A failure replaces error_, and a later success does not clear it, so the text is meaningful only
// right after false.
bool SwayCompositor::Command(const std::string& command) {
  std::string output;
  const int status = RunProgram(FindOnPath("swaymsg"), {"swaymsg", command},
                                {"SWAYSOCK=" + ipcSocketPath_}, &output);
  if (status != 0) {
    error_ = "swaymsg " + command + ": " + output;
    return false;
  }
  return true;
}

Rgb SwayCompositor::ShownColor(int x, int y, int width, int height) {
  // Half the spare space lies on each side. On an 800 x 1000 screen the pattern starts at (160,
  // 100): (200, 150) shows pattern pixel (40, 50), while (100, 150) gives px = -60 and is black.
  // On a screen narrower than the pattern the offset turns negative and the sides are cut off.
  const int px = x - (width - kPatternWidth) / 2;
  const int py = y - (height - kPatternHeight) / 2;
  if (px < 0 || py < 0 || px >= kPatternWidth || py >= kPatternHeight)
    return Rgb{0, 0, 0};
  return ExpectedPatternColor(px, py);
}

BareCompositor::BareCompositor() {
  folder_ = MakeFolder("pictavo-bare");
  if (folder_.empty()) {
    error_ = "cannot make a folder for the bare compositor";
    return;
  }
  // Set before the process exists, so a path here does not mean a running compositor; started_
  // tells that.
  socketPath_ = folder_ + "/wayland-bare";
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    error_ = "pipe2 failed";
    return;
  }
  std::vector<std::string> arguments = {PICTAVO_BARE_COMPOSITOR, socketPath_};
  std::vector<char*> argv = PointersTo(arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(ready[1], STDOUT_FILENO);  // it says "ready" once it listens
    execv(PICTAVO_BARE_COMPOSITOR, argv.data());
    _exit(127);
  }
  // With the parent's copy closed, a child that dies early gives end of file, and the loop below
  // ends without sitting out its timeout.
  close(ready[1]);
  if (pid < 0) {
    close(ready[0]);
    error_ = "fork failed";
    return;
  }
  pid_ = pid;
  std::string said;
  pollfd waiting{ready[0], POLLIN, 0};
  // The line may arrive in pieces, "rea" and then "dy\n", so they are joined until a newline shows
  // up. The 30 seconds apply to each wait, not to the whole loop.
  while (said.find('\n') == std::string::npos && poll(&waiting, 1, 30000) > 0) {
    char buffer[64];
    const ssize_t got = read(ready[0], buffer, sizeof buffer);
    if (got <= 0)
      break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(ready[0]);
  // The match is exact: other text, or more text after the line in what was read, counts as a
  // failed start and is quoted in the error.
  started_ = said == "ready\n";
  if (!started_)
    error_ = "the bare compositor did not start: " + said;
}

// After an early failure pid_ is still -1 and folder_ may be empty; both calls then do nothing.
BareCompositor::~BareCompositor() {
  Stop(pid_);
  RemoveFolder(folder_);
}

}  // namespace test_support
