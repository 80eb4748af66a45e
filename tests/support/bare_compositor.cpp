// A Wayland compositor with one output and shared memory but no screen
// copies, as GNOME's and KDE's look to a client: its registry lists wl_shm
// and one wl_output of 480 x 800 and nothing else.
//
//   pictavo-test-bare-compositor SOCKET_PATH
//
// Listens at SOCKET_PATH, writes "ready" and a newline to stdout once it
// does, and serves until it is killed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-server.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void ReleaseOutput(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct wl_output_interface kOutputRequests = {ReleaseOutput};

void BindOutput(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  if (resource == nullptr) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(resource, &kOutputRequests, nullptr, nullptr);
  wl_output_send_geometry(resource, 0, 0, 50, 80, WL_OUTPUT_SUBPIXEL_UNKNOWN, "pictavo", "bare",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, 480, 800, 60000);
  if (version >= 2) {
    wl_output_send_scale(resource, 1);
    wl_output_send_done(resource);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SOCKET_PATH\n", argv[0]);
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path)
    return 2;
  std::strcpy(address.sun_path, argv[1]);
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listening < 0 ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 16) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  wl_display* display = wl_display_create();
  if (display == nullptr || wl_display_init_shm(display) != 0 ||
      wl_global_create(display, &wl_output_interface, 3, nullptr, BindOutput) == nullptr ||
      wl_display_add_socket_fd(display, listening) != 0) {
    std::fprintf(stderr, "cannot set up the compositor\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
