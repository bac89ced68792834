/*
 * Hands the exit status of the program's start to the system.
 */
#include "app/boot.h"

int main() { return fennic::app::run(); }
