#include "src/lib/startup.hpp"

int main() { peltovarine::run(); }
