#include "updater/app/entry.h"

namespace updater {

bool RefusedAsSecondInstance(const SingleInstance& instance, Desktop& desktop) {
  if (instance.acquired()) return false;
  desktop.Tell(nullptr, QStringLiteral("提示信息"), QStringLiteral("程序已经运行,请稍后！"));
  return true;
}

}  // namespace updater
