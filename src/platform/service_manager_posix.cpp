/*
 * Backs the service manager interface with systemd, passing the definition on with default
 * options.
 */
#include "platform/service_manager.h"

#include "platform/systemd.h"

namespace platform {

std::unique_ptr<ServiceManager> systemServiceManager(ServiceDefinition definition) {
  return std::make_unique<SystemdService>(std::move(definition), SystemdService::Options{});
}

}  // namespace platform
