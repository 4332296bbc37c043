#include "updater/core/transfer/system_proxy.h"

namespace updater {

// POSIX systems keep their proxy in the environment, which curl reads.
std::optional<SystemProxy> CurrentUserProxy() { return std::nullopt; }

}  // namespace updater
