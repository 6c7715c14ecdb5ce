// The product's print and PDF windows: windows of the host framework.
#pragma once

#include "print/print_windows.h"

namespace zuv::print {

std::unique_ptr<WindowFactory> make_framework_window_factory();

}  // namespace zuv::print
