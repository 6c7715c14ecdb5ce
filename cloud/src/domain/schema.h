// The service's numbered schema migrations, oldest first.
#pragma once
#include <vector>

#include "core/db.h"

namespace zcloud {
const std::vector<Migration>& schemaMigrations();
}
