/*
 * Start launches the tasks on their own threads around opening the HTTP listener, the scheduler
 * only once listening has succeeded. Stop signals the tasks and gives the server a ten-second
 * deadline; the threads are joined later, on destruction.
 */
#include "host/application.h"

#include <chrono>

#include "host/environment.h"
#include "util/log.h"

namespace host {

Application::~Application() {
  // The tasks watch this source's tokens, not their jthread's own, so without this request the
  // joins when tasks_ is destroyed could wait forever.
  if (stop_) stop_->request_stop();
}

util::Status Application::Start() {
  stop_ = std::make_unique<std::stop_source>();
  if (!isLoopbackAddress(address) && startDiscovery) stopDisc_ = startDiscovery(address);
  auto launch = [this](const BackgroundTask& task) {
    if (task) {
      tasks_.emplace_back([task, token = stop_->get_token()] {
        util::runLoggingFailures("background task", [&] { task(token); });
      });
    }
  };
  if (!backupDir.empty()) launch(backups);
  if (auto listening = server->listen(); !listening) {
    return listening.error().wrap(fmt::format("listen on {}", address));
  }
  launch(scheduler);
  server->serveInBackground([](const util::Error& e) { util::logf("HTTP server stopped unexpectedly: {}", e.text()); });
  return {};
}

util::Status Application::Stop() {
  if (stop_) stop_->request_stop();
  if (stopRequests) stopRequests();
  if (stopDisc_) std::exchange(stopDisc_, nullptr)();
  return server->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

}  // namespace host
