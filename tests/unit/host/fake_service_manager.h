#pragma once
// A service manager that keeps one service in memory and records every call, so that the host's service
// actions and desktop paths run the same on every system, without a real service manager.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/service.h"
#include "platform/service_manager.h"

namespace fake {

struct ServiceState {
  bool installed = false;
  std::optional<platform::ServiceDefinition> recorded;  // by the last install
  // Successive answers of status() while installed; the last one repeats.
  std::vector<platform::ServiceStatusReport> reports = {{platform::ServiceStatus::stopped, std::nullopt}};
  // The manager refuses the next call of that action with this error.
  std::optional<std::pair<std::string, platform::ServiceError>> refusal;
  std::vector<std::string> calls;
  std::function<void(const std::string& action)> onCall;  // told of each call too, when set
};

class ServiceManager final : public platform::ServiceManager {
public:
  ServiceManager(std::shared_ptr<ServiceState> state, platform::ServiceDefinition definition)
      : state_(std::move(state)), definition_(std::move(definition)) {}

  std::optional<platform::ServiceError> install() override {
    if (auto refused = call("install")) return refused;
    if (state_->installed) return platform::ServiceError{"service " + definition_.name + " is already installed"};
    state_->installed = true;
    state_->recorded = definition_;
    return std::nullopt;
  }
  std::optional<platform::ServiceError> uninstall() override {
    if (auto refused = call("uninstall")) return refused;
    state_->installed = false;
    return std::nullopt;
  }
  std::optional<platform::ServiceError> start() override { return call("start"); }
  std::optional<platform::ServiceError> stop() override { return call("stop"); }
  platform::ServiceStatusReport status() override {
    if (auto refused = call("status")) return {platform::ServiceStatus::stopped, refused};
    auto report = state_->reports.front();
    if (state_->reports.size() > 1) state_->reports.erase(state_->reports.begin());
    return report;
  }

private:
  // Records the call; a refusal planned for it, or the not-installed error, is its answer.
  std::optional<platform::ServiceError> call(const std::string& action) {
    state_->calls.push_back(action);
    if (state_->onCall) state_->onCall(action);
    if (state_->refusal && state_->refusal->first == action) return std::exchange(state_->refusal, {})->second;
    if (!state_->installed && action != "install") return platform::ServiceError{"no such service", true};
    return std::nullopt;
  }

  std::shared_ptr<ServiceState> state_;
  platform::ServiceDefinition definition_;
};

inline host::OpenServiceManager open(std::shared_ptr<ServiceState> state) {
  return [state](platform::ServiceDefinition definition) -> std::unique_ptr<platform::ServiceManager> {
    return std::make_unique<ServiceManager>(state, std::move(definition));
  };
}

inline platform::ServiceStatusReport running() { return {platform::ServiceStatus::running, std::nullopt}; }
inline platform::ServiceStatusReport stopped() { return {platform::ServiceStatus::stopped, std::nullopt}; }

}  // namespace fake
