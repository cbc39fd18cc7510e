/*
 * Runs the application and exits with 0 if run returns.
 */
#include "src/run.hpp"

int main() {
  peltovarine::run();
}
