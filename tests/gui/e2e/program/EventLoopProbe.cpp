// Loaded into the program under test (LD_PRELOAD) to tell how long its GUI thread takes to
// answer: each byte a test writes to the Unix socket named by WARDLIGHT_EVENT_LOOP_PROBE is
// written back from a call queued on the application's thread, so the time between the two is
// the time the event loop needed to come round. Nothing happens without the variable.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Serve(std::string path)
{
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  unlink(path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0)
    return;
  while (QCoreApplication::instance() == nullptr)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (;;) {
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
      continue;
    char byte = 0;
    while (read(client, &byte, 1) == 1) {
      QCoreApplication* app = QCoreApplication::instance();
      if (app == nullptr)
        break;
      QMetaObject::invokeMethod(
          app, [client, byte] { (void)!write(client, &byte, 1); }, Qt::QueuedConnection);
    }
    close(client);
  }
}

__attribute__((constructor)) void StartProbe()
{
  const char* path = std::getenv("WARDLIGHT_EVENT_LOOP_PROBE");
  if (path != nullptr && *path != '\0')
    std::thread(Serve, std::string(path)).detach();
}

}  // namespace
