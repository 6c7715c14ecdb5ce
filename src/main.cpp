// Entry point of the desktop host.
#include "app/run.h"

int main() {
  zuv::app::run();
  return 0;
}
