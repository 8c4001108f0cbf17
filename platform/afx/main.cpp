// The framework's entry point for programs written on the class library.
#include "afx/app.h"

int main(int argc, char **argv) { return AfxWinMain(argc, argv); }
