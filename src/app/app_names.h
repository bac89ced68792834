#pragma once
// The names of this build's app, from the fennic.json read when the project
// was configured. The layers below the app are given the ones they need.
#include "common/app_names.h"

namespace fennic::app {

const AppNames& app_names();

}  // namespace fennic::app
