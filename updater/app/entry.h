// The first thing the updater does at its start: only one updater may work in
// an installation at a time.
#pragma once

#include "updater/core/process/single_instance.h"
#include "widgets/desktop.h"

namespace updater {

// Returns true when another updater holds `instance`'s lock; the user has then
// been told "程序已经运行,请稍后！" (titled "提示信息") and the program must
// end. The running updater is left alone.
bool RefusedAsSecondInstance(const SingleInstance& instance, widgets::Desktop& desktop);

}  // namespace updater
