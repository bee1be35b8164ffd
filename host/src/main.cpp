#include "shell/app.h"

int main(int argc, char** argv) {
  quellin::shell::run(argc, argv);
  return 0;
}
