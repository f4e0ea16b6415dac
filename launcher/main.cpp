// The program entry: finds out that there is a display, then runs the
// launcher in its window.
#include "launcher/application.h"
#include "launcher/window.h"

int main() {
  morvane::Text problem;
  morvane::NativeProgram program = morvane::OpenNativeProgram(problem);
  if (!program.window) morvane::EndWithoutDisplay(problem);
  return morvane::RunApplication(*program.system, *program.window);
}
