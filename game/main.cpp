#include "game/program.h"
#include "platform/desktop.h"

int main() { return kk::RunDesktop(kk::Kipinakisa); }
