// main.cpp -- the process entry: the SDL back end, then the program.
#include "app/app.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  sdl_backend_install();
  return kestrail_main(argc, argv);
}
