#include "updater/app/entry.h"

namespace updater {

bool RefusedAsSecondInstance(const SingleInstance& instance, widgets::Desktop& desktop) {
  if (instance.Acquired()) return false;
  desktop.Tell(nullptr, QStringLiteral("提示信息"), QString::fromUtf8(kAlreadyRunningMessage));
  return true;
}

}  // namespace updater
