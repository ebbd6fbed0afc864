// The wardlight program: everything happens in its start-up function.
#include "GUI.Main.h"

int main(int argc, char** argv)
{
  return WardlightMain(argc, argv);
}
