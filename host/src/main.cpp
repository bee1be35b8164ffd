/*
 * Passes the command line on; run's result becomes the exit code.
 */
#include "shell/app.h"

int main(int argc, char** argv) { return quellin::shell::run(argc, argv); }
