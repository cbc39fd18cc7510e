#include "src/lib/run.hpp"

int main() {
  peltovarine::run();
}
